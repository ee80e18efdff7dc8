/*
 * Checks how a command line becomes a LaunchRequest and how that request travels to an already
 * running instance. parseLaunchArguments yields either a request or an error text;
 * encodeLaunchRequest writes the request as lines of text, and decodeLaunchRequest must give back
 * an equal request or nothing. File names are made absolute before encoding, and the decoder
 * refuses relative ones. Names have to survive the whole path byte for byte, including those that
 * are not valid UTF-8.
 */
#include "ui/LaunchRequest.h"

#include "platform/FileUrl.h"

#include <gtest/gtest.h>

using namespace sorvane;

namespace {

using Action = LaunchRequest::Action;

} // namespace

TEST(LaunchRequestTest, ReadsTheActionsAndMakesPathsAbsolute)
{
    struct Row {
        const char* name;
        QStringList arguments;
        LaunchRequest expected;
    };
    // Relative names are joined to the working directory without being tidied, so ../up.txt stays
    // /home/ana/../up.txt. The double dash ends the options and is itself dropped, which turns the
    // --choose-files after it into a file name.
    const Row rows[] = {
        {"nothing", {}, {Action::none, {}}},
        {"files in order", {"b.pdf", "/data/a.png", "../up.txt"},
            {Action::none, {"/home/ana/b.pdf", "/data/a.png", "/home/ana/../up.txt"}}},
        {"choose files", {"--choose-files"}, {Action::chooseFiles, {}}},
        {"open converter", {"--open-converter"}, {Action::openConverter, {}}},
        {"both, choosing wins", {"--open-converter", "--choose-files"}, {Action::chooseFiles, {}}},
        {"both the other way", {"--choose-files", "--open-converter"}, {Action::chooseFiles, {}}},
        {"options end at --", {"--", "--choose-files", "-x.png"},
            {Action::none, {"/home/ana/--choose-files", "/home/ana/-x.png"}}},
        {"a lone dash is a file", {"-"}, {Action::none, {"/home/ana/-"}}},
        {"empty arguments are skipped", {"", "a.png"}, {Action::none, {"/home/ana/a.png"}}},
        {"spaces and unicode", {"Fotos 2024/Ünïcode ✓.heic"},
            {Action::none, {"/home/ana/Fotos 2024/Ünïcode ✓.heic"}}},
    };
    for (const Row& row : rows) {
        const LaunchArguments parsed = parseLaunchArguments(row.arguments, QStringLiteral("/home/ana"));
        ASSERT_TRUE(parsed.request.has_value()) << row.name;
        EXPECT_EQ(parsed.request->action, row.expected.action) << row.name;
        EXPECT_EQ(parsed.request->files, row.expected.files) << row.name;
        EXPECT_TRUE(parsed.error.isEmpty()) << row.name;
    }
}

TEST(LaunchRequestTest, RefusesUnknownOptions)
{
    // Options must match in full and in exact case, and the valid a.png in front of them does not
    // save the request.
    for (const char* option : {"--help", "-c", "--choose-file", "--CHOOSE-FILES"}) {
        const LaunchArguments parsed =
            parseLaunchArguments({QStringLiteral("a.png"), QString::fromLatin1(option)}, QStringLiteral("/tmp"));
        EXPECT_FALSE(parsed.request.has_value()) << option;
        EXPECT_EQ(parsed.error, QStringLiteral("unknown option ") + QString::fromLatin1(option));
    }
}

TEST(LaunchRequestTest, EveryRequestSurvivesTheTripToTheRunningInstance)
{
    // The last request holds names that could break a line-based message: a raw newline, a %41
    // that would come back as the letter A if its percent sign were not escaped, and a name with
    // the word "file" and a space in it.
    const LaunchRequest requests[] = {
        {Action::none, {}},
        {Action::chooseFiles, {}},
        {Action::openConverter, {"/tmp/a.png"}},
        {Action::none, {"/tmp/line\nbreak.txt", "/tmp/percent %41.pdf", "/tmp/ü ✓.heic", "/tmp/file a.png"}},
    };
    for (const LaunchRequest& request : requests) {
        const QByteArray message = encodeLaunchRequest(request);
        // One header line, one action line and one line per file. A newline inside a name has to
        // be escaped, or this count would rise.
        EXPECT_EQ(message.count('\n'), 2 + request.files.size());
        EXPECT_EQ(decodeLaunchRequest(message), request);
    }
    EXPECT_EQ(encodeLaunchRequest({Action::chooseFiles, {"/tmp/a b.png"}}),
        QByteArray("sorvane-launch 1\naction choose-files\nfile %2Ftmp%2Fa%20b.png\n"));
}

// A name that is not UTF-8 travels as its bytes from the command line to the running instance, and never
// turns into its misreading, which may name another file.
TEST(LaunchRequestTest, ANameThatIsNotUtf8ArrivesAsItsBytes)
{
    // The byte E9 followed by a dot is not valid UTF-8. The second name holds EF BF BD, the UTF-8
    // form of the replacement character U+FFFD, which a lossy decoder would put in place of E9,
    // making both names equal.
    const QString name = decodeFileName("caf\xe9.mp4");
    const QString misreading = decodeFileName("caf\xef\xbf\xbd.mp4");
    const LaunchArguments parsed = parseLaunchArguments({name, misreading}, decodeFileName("/home/\xe9"));
    ASSERT_TRUE(parsed.request.has_value());
    const LaunchRequest& request = *parsed.request;
    ASSERT_EQ(request.files.size(), 2);
    EXPECT_EQ(encodeFileName(request.files.at(0)), QByteArray("/home/\xe9/caf\xe9.mp4"));
    EXPECT_EQ(encodeFileName(request.files.at(1)), QByteArray("/home/\xe9/caf\xef\xbf\xbd.mp4"));
    const QByteArray message = encodeLaunchRequest(request);
    EXPECT_TRUE(message.contains("file %2Fhome%2F%E9%2Fcaf%E9.mp4\n")) << message.toStdString();
    EXPECT_EQ(decodeLaunchRequest(message), request);
}

TEST(LaunchRequestTest, RefusesAnyOtherMessageWhole)
{
    // In order: no text, no action line, no final newline, another number in the header, an
    // unknown action, a file before the action, a relative path, an unknown line, an empty line,
    // and an encoded zero byte inside a name. One bad line refuses the message even when the lines
    // before it are good.
    const char* messages[] = {
        "",
        "sorvane-launch 1\n",
        "sorvane-launch 1\naction none",
        "sorvane-launch 2\naction none\n",
        "sorvane-launch 1\naction show\n",
        "sorvane-launch 1\nfile %2Ftmp%2Fa.png\naction none\n",
        "sorvane-launch 1\naction none\nfile relative.png\n",
        "sorvane-launch 1\naction none\nfile %2Ftmp%2Fa.png\nrun rm\n",
        "sorvane-launch 1\naction none\n\n",
        "sorvane-launch 1\naction none\nfile %2Ftmp%2Fa.png%00.txt\n",
    };
    for (const char* message : messages)
        EXPECT_EQ(decodeLaunchRequest(QByteArrayView(message)), std::nullopt) << message;

    QByteArray oversized = encodeLaunchRequest({Action::none, {}});
    const QByteArray line = "file %2Ftmp%2F" + QByteArray(4000, 'a') + '\n';
    // Every appended line is a well-formed file line of 4,015 bytes, so the size is what has to
    // get this message refused.
    while (oversized.size() <= maximumEncodedLaunchRequestSize)
        oversized.append(line);
    EXPECT_EQ(decodeLaunchRequest(oversized), std::nullopt);
}
