/*
 * Runs MediaConverter::runTool against real child processes, mostly short /bin/sh scripts, and
 * checks what it returns, throws and hands to its callbacks. The tests set one or two fields of a
 * ToolRun at a time: output limits, descriptors, a time limit, a line handler or a stop check. A
 * parameterized suite feeds error text straight to failureMessage, which builds the message for a
 * failed child. Scripts that sleep for 30 seconds serve as children that only the runner can end
 * in time, and the /proc paths tie the suite to Linux.
 */
#include "media/MediaConverter.h"

#include "platform/Cancellation.h"
#include "platform/TemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <exception>
#include <stop_token>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace sorvane {
namespace {

// Opens each message about a failed child, followed by a space and the detail when there is one.
// The overflow text below stands alone.
const QString failed = QStringLiteral("This media conversion could not be completed.");
const QString overflow = QStringLiteral("The media metadata exceeds the safe inspection limit.");

// A run of /bin/sh with the script; the tools the script uses come from the child's own PATH.
MediaConverter::ToolRun shellRun(const QString& script)
{
    // Fields not named here keep their defaults until a test sets them. An argument appended after
    // the script reaches the shell as $0, which is how tests pass a path without quoting it into
    // the script.
    return MediaConverter::ToolRun{
        .executable = FileUrl::fromPath(QStringLiteral("/bin/sh")),
        .arguments = {QStringLiteral("-c"), script},
    };
}

// Runs and answers the ConversionError's text; fails the test when the run succeeds or throws otherwise.
QString failureOf(const MediaConverter::ToolRun& run)
{
    try {
        MediaConverter::runTool(run);
    } catch (const ConversionError& error) {
        return error.message();
    }
    // ADD_FAILURE does not end the function, so an empty text is returned and the caller's
    // comparison fails as well.
    ADD_FAILURE() << "the run did not fail with a ConversionError";
    return {};
}

// A file of the given bytes in a folder the test owns.
QString writeFile(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = folder.filePath(name);
    // The file is closed, and so flushed, when this object goes out of scope, before a child is
    // given the path.
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

TEST(MediaConverterRunToolTest, aChildThatExitsAtOnceIsCollectedByTheFinalDrain)
{
    const MediaConverter::ToolOutput output
        = MediaConverter::runTool(shellRun(QStringLiteral("printf 'out'; printf 'err' >&2")));
    // The two streams are kept apart, and bytes still in the pipes when the child has ended are
    // not lost.
    EXPECT_EQ(output.standardOutput, QByteArray("out"));
    EXPECT_EQ(output.standardError, QByteArray("err"));
}

TEST(MediaConverterRunToolTest, outputAtTheLimitIsReturnedAndOneByteMoreFails)
{
    // 100000 bytes are more than a Linux pipe holds by default (65536), so the child can finish
    // only if the runner reads while it is still running.
    MediaConverter::ToolRun atLimit = shellRun(QStringLiteral("head -c 100000 /dev/zero"));
    atLimit.outputLimit = 100000;
    EXPECT_EQ(MediaConverter::runTool(atLimit).standardOutput, QByteArray(100000, '\0'));

    // The child is long gone before the next cycle; the overflow still decides the outcome.
    MediaConverter::ToolRun overLimit = shellRun(QStringLiteral("head -c 100001 /dev/zero"));
    overLimit.outputLimit = 100000;
    // Output that is too long is an error and is not returned cut short as if it were complete.
    EXPECT_EQ(failureOf(overLimit), overflow);
}

TEST(MediaConverterRunToolTest, aChildStillWritingPastTheLimitIsStopped)
{
    // This script never ends by itself, so the test returns only if the runner ends the child once
    // the limit is passed.
    MediaConverter::ToolRun run = shellRun(QStringLiteral("cat /dev/zero"));
    run.outputLimit = 4096;
    EXPECT_EQ(failureOf(run), overflow);
}

TEST(MediaConverterRunToolTest, anOutputDescriptorTakesEverythingWithoutLimit)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("out"));
    // O_CLOEXEC keeps this descriptor from being inherited by accident, so the child gets the file
    // only as its standard output. O_EXCL makes sure the size checked below starts from a new
    // file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    MediaConverter::ToolRun run = shellRun(QStringLiteral("head -c 50000 /dev/zero"));
    run.standardOutput = fd;
    // Far below the 50000 bytes written, to show that the limit does not apply to output that goes
    // to the caller's descriptor. Nothing is collected in memory either, hence the empty result.
    run.outputLimit = 10;
    EXPECT_TRUE(MediaConverter::runTool(run).standardOutput.isEmpty());
    // The runner leaves the caller's descriptor open.
    EXPECT_EQ(::fcntl(fd, F_GETFD) >= 0, true);
    ::close(fd);
    EXPECT_EQ(QFileInfo(path).size(), 50000);
}

TEST(MediaConverterRunToolTest, theStandardInputDescriptorReachesTheChild)
{
    QTemporaryDir folder;
    const QString path = writeFile(folder, QStringLiteral("in"), "given input");
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    MediaConverter::ToolRun run = shellRun(QStringLiteral("cat"));
    // The child reads from the descriptor's current position, which is the start of the freshly
    // opened file.
    run.standardInput = fd;
    EXPECT_EQ(MediaConverter::runTool(run).standardOutput, QByteArray("given input"));
    ::close(fd);
    // Without one the child reads the null device and sees its end at once.
    EXPECT_TRUE(MediaConverter::runTool(shellRun(QStringLiteral("cat"))).standardOutput.isEmpty());
}

TEST(MediaConverterRunToolTest, theStandardErrorTailKeepsTheLastBytes)
{
    MediaConverter::ToolRun run = shellRun(QStringLiteral("printf 'abcdefghij' >&2"));
    // The same limit treats standard error differently: older bytes are dropped and the run still
    // succeeds. Of ten letters the last four, ghij, remain.
    run.outputLimit = 4;
    EXPECT_EQ(MediaConverter::runTool(run).standardError, QByteArray("ghij"));
}

TEST(MediaConverterRunToolTest, theEnvironmentIsExactlyTheFixedThree)
{
    // Started directly and not through the shell, because a shell may add variables of its own to
    // what env prints.
    MediaConverter::ToolRun run{.executable = FileUrl::fromPath(QStringLiteral("/usr/bin/env"))};
    // The whole output is compared, so a fourth variable or another order fails too. HOME points
    // to the user's temporary directory, not to the real home.
    const QByteArray expected = "PATH=/usr/bin:/bin\nLC_ALL=C\nHOME=" + QFile::encodeName(userTemporaryDirectory())
                                + "\n";
    EXPECT_EQ(MediaConverter::runTool(run).standardOutput, expected);
}

TEST(MediaConverterRunToolTest, noDescriptorOfTheParentReachesTheChild)
{
    // A descriptor opened without close-on-exec, as careless library code might.
    const int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 0);
    const MediaConverter::ToolOutput output
        = MediaConverter::runTool(shellRun(QStringLiteral("ls /proc/$$/fd")));
    ::close(leaky);
    // $$ is the process id of the started child, so the listing shows what that process holds. An
    // inherited descriptor would appear as one more number after the three standard streams.
    EXPECT_EQ(output.standardOutput, QByteArray("0\n1\n2\n"));
}

TEST(MediaConverterRunToolTest, aProgramThatCannotStartIsReportedWithoutTheSystemsReason)
{
    QTemporaryDir folder;
    // The file is written without execute permission, so the start is refused for another reason
    // than for the missing path below; both must end in the same message.
    const QString notExecutable = writeFile(folder, QStringLiteral("tool"), "#!/bin/sh\n");
    const QString message = QStringLiteral("The included media tools could not start. Reinstall the app if this continues.");
    EXPECT_EQ(failureOf({.executable = FileUrl::fromPath(notExecutable)}), message);
    EXPECT_EQ(failureOf({.executable = FileUrl::fromPath(folder.filePath(QStringLiteral("missing")))}), message);
}

struct FailureCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // or underscores.
    const char* name;
    QByteArray standardError;
    QString expected;
};

// Each "e" with a combining acute accent is one user-perceived character of two code units.
QString accented(int count)
{
    // 401 of these are 802 code units, yet count as 401 characters against the limit.
    QString text;
    for (int index = 0; index < count; ++index)
        text += QStringLiteral("e\u0301");
    return text;
}

class MediaConverterFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(MediaConverterFailureTest, theDetailComesFromTheKeptLines)
{
    // Works on the bytes alone, so ffmpeg's wording can be tested without running it.
    EXPECT_EQ(MediaConverter::failureMessage(GetParam().standardError), GetParam().expected);
}

// Progress lines such as frame=10 and blank lines are left out before the choice is made. Up to
// three lines are shown whole; of more, the first two and the last, so five lines give "one two
// five", joined by spaces. Control and format characters vanish without leaving a space, while
// invalid UTF-8 turns into U+FFFD. The detail ends after 400 user-perceived characters, so an
// accent is not cut from its letter. ffmpeg's standing remarks are skipped so that they don't use
// up the three places.
INSTANTIATE_TEST_SUITE_P(Tails, MediaConverterFailureTest,
    testing::Values(FailureCase{"nothing", "", failed},
        FailureCase{"onlyProgress", "frame=10\nout_time_us=5\nprogress=end\n", failed},
        FailureCase{"oneLineShownOnce", "frame=1\nInvalid data found\n", failed + QStringLiteral(" Invalid data found")},
        FailureCase{"threeLines", "a\nb\n\n\nc\n", failed + QStringLiteral(" a b c")},
        FailureCase{"fiveLinesShowFirstTwoAndLast", "one\ntwo\nthree\nfour\nfive\n", failed + QStringLiteral(" one two five")},
        FailureCase{"carriageReturnAndControlsRemoved", "bad\r\x01\x7f input\n", failed + QStringLiteral(" bad input")},
        FailureCase{"formatCharactersRemoved", "zero\xe2\x80\x8bwidth \xe2\x80\xaeright\n",
            failed + QStringLiteral(" zerowidth right")},
        FailureCase{"invalidUtf8Replaced", "bad \xff byte\n", failed + QStringLiteral(" bad \uFFFD byte")},
        FailureCase{"fourHundredCharacters", QByteArray(500, 'x'), failed + u' ' + QString(400, u'x')},
        FailureCase{"graphemesCountedNotCodeUnits", accented(401).toUtf8(), failed + u' ' + accented(400)},
        // What ffmpeg says whatever happens, about how it was called, leaves the places to the cause.
        FailureCase{"descriptorOutputRemarkLeftOut",
            "[ipod @ 0x55] Warning, extension is not .m4a nor .m4v Quicktime/Ipod might not play the file\n"
            "    Last message repeated 1 times\n[h264 @ 0x56] error while decoding MB 32 18, bytestream -8\n"
            "file:/media/cut.ts: corrupt decoded frame in stream 0\n[aac @ 0x57] 2 frames left in the queue on closing\n",
            failed
                + QStringLiteral(" [h264 @ 0x56] error while decoding MB 32 18, bytestream -8 file:/media/cut.ts: corrupt "
                                 "decoded frame in stream 0 [aac @ 0x57] 2 frames left in the queue on closing")},
        FailureCase{"mpegBufferRemarkLeftOut",
            "[mpeg @ 0x55] VBV buffer size not set, using default size of 230KB\nIf you want the mpeg file to be "
            "compliant to some specification\nLike DVD, VCD or others, make sure you set the correct buffer size\n"
            "file:/media/cut.ts: corrupt decoded frame in stream 0\n",
            failed + QStringLiteral(" file:/media/cut.ts: corrupt decoded frame in stream 0")},
        FailureCase{"secondCodecSettingRemarkLeftOut",
            "Multiple -c, -codec, -acodec, -vcodec, -scodec or -dcodec options specified for stream 0, only the last "
            "option '-c:a pcm_s24le' will be used.\n[wav @ 0x55] Invalid data found\nError writing trailer\n",
            failed + QStringLiteral(" [wav @ 0x55] Invalid data found Error writing trailer")}),
    [](const testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

TEST(MediaConverterRunToolTest, aFailedChildThrowsItsDetail)
{
    // Exit status 3 makes the run fail. The progress line is on the same stream but does not enter
    // the detail.
    EXPECT_EQ(failureOf(shellRun(QStringLiteral("echo 'out_time_us=1' >&2; echo 'No such stream' >&2; exit 3"))),
        failed + QStringLiteral(" No such stream"));
}

TEST(MediaConverterRunToolTest, aChildEndedBySignalFails)
{
    // The shell kills itself, so there is no exit status to judge by; what it wrote before the
    // signal still becomes the detail.
    EXPECT_EQ(failureOf(shellRun(QStringLiteral("echo killed >&2; kill -KILL $$"))), failed + QStringLiteral(" killed"));
}

TEST(MediaConverterRunToolTest, linesReachTheHandlerUpTo4095Bytes)
{
    QTemporaryDir folder;
    // The longest line that is handed over; one byte more and the line is dropped.
    const QByteArray fits(4095, 'a');
    const QByteArray tooLong(4096, 'b');
    const QString path = writeFile(folder, QStringLiteral("lines"), "first\n\n" + fits + "\n" + tooLong + "\nlast\r\n");
    QStringList lines;
    MediaConverter::ToolRun run = shellRun(QStringLiteral("cat \"$0\" >&2"));
    run.arguments.append(path);
    run.outputLimit = 131072;
    run.onLine = [&lines](const QString& line) { lines.append(line); };
    MediaConverter::runTool(run);
    // The 4096-byte line is missing without an error and the lines after it still arrive. Empty
    // lines are passed on, and since lines end at the line feed alone, the carriage return stays
    // on "last".
    EXPECT_EQ(lines, (QStringList{QStringLiteral("first"), QString(), QString::fromLatin1(fits), QStringLiteral("last\r")}));
}

TEST(MediaConverterRunToolTest, pendingBytesPast8192AreDiscarded)
{
    QTemporaryDir folder;
    // 8192 bytes without a line feed stay pending: when the line feed comes, the whole line is too long to
    // be handed over, rather than an empty line after a discard.
    const QString stays = writeFile(folder, QStringLiteral("stays"), QByteArray(8192, 'a'));
    QStringList lines;
    // The pause lets the runner take in the long part before the line feed arrives; sent together,
    // the bytes might never be pending by themselves.
    MediaConverter::ToolRun run = shellRun(QStringLiteral("cat \"$0\" >&2; sleep 0.3; printf '\\nnext\\n' >&2"));
    run.arguments.append(stays);
    run.onLine = [&lines](const QString& line) { lines.append(line); };
    MediaConverter::runTool(run);
    // An empty line in front of "next" would mean that the 8192 bytes had been discarded early.
    EXPECT_EQ(lines, QStringList{QStringLiteral("next")});

    // 8193 bytes without a line feed go; the rest of the long line, up to its line feed, is a line of its own.
    const QString discarded = writeFile(folder, QStringLiteral("discarded"), QByteArray(8193, 'a'));
    // The first run's handler filled the same list, so it is emptied before the second run.
    lines.clear();
    MediaConverter::ToolRun longLine = shellRun(QStringLiteral("cat \"$0\" >&2; sleep 0.3; printf 'tail\\nnext\\n' >&2"));
    longLine.arguments.append(discarded);
    longLine.onLine = [&lines](const QString& line) { lines.append(line); };
    MediaConverter::runTool(longLine);
    // Had the 8193 bytes been kept, "tail" would have ended an overlong line and been dropped with
    // it.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("tail"), QStringLiteral("next")}));
}

TEST(MediaConverterRunToolTest, aTimeLimitStopsTheChild)
{
    MediaConverter::ToolRun run = shellRun(QStringLiteral("sleep 30"));
    // Given in seconds and far shorter than the sleep, so the run can end in time only through the
    // limit.
    run.timeLimit = 0.2;
    EXPECT_EQ(failureOf(run), QStringLiteral("The media inspection took too long. Try a local, complete file."));
}

TEST(MediaConverterRunToolTest, aChildIgnoringTerminateIsKilled)
{
    // The child announces that the polite stop reached it and carries on; only SIGKILL ends it.
    MediaConverter::ToolRun run = shellRun(
        QStringLiteral("trap 'echo terminated >&2' TERM; echo ready >&2; while :; do sleep 0.05; done"));
    QStringList lines;
    run.onLine = [&lines](const QString& line) { lines.append(line); };
    // Waits for "ready" because the trap is set by then; an earlier stop would end the shell
    // before it could answer. The check depends on the line handler, which fills the list while
    // the child runs.
    run.shouldStop = [&lines]() -> std::optional<ConversionError> {
        if (lines.contains(QStringLiteral("ready")))
            return ConversionError(QStringLiteral("Stopped by the caller."));
        return std::nullopt;
    };
    EXPECT_EQ(failureOf(run), QStringLiteral("Stopped by the caller."));
    // This line is written after the stop was decided, so it also shows that lines still reach the
    // handler while the child is being ended.
    EXPECT_TRUE(lines.contains(QStringLiteral("terminated")));
}

TEST(MediaConverterRunToolTest, aStopCheckIsAskedWhileTheChildRuns)
{
    int asked = 0;
    MediaConverter::ToolRun run = shellRun(QStringLiteral("sleep 30"));
    run.shouldStop = [&asked]() -> std::optional<ConversionError> {
        // Two empty answers let the child go on; the third carries the error that runTool throws.
        if (++asked < 3)
            return std::nullopt;
        return ConversionError(QStringLiteral("Third time."));
    };
    EXPECT_EQ(failureOf(run), QStringLiteral("Third time."));
    // Exactly three, so the check is not asked again once it has given an error.
    EXPECT_EQ(asked, 3);
}

TEST(MediaConverterRunToolTest, aChildThatClosedItsStreamsNeverSpinsTheLoop)
{
    // Half a second without any stream to watch: the stop check runs once per cycle, so a loop that woke
    // at once for the finished pipes would ask it thousands of times.
    int cycles = 0;
    MediaConverter::ToolRun run = shellRun(QStringLiteral("exec >&- 2>&-; sleep 0.5"));
    run.shouldStop = [&cycles]() -> std::optional<ConversionError> {
        ++cycles;
        return std::nullopt;
    };
    MediaConverter::runTool(run);
    // At least one call shows that the check runs; fewer than 40 in half a second means that a
    // cycle takes more than about 12 milliseconds on average.
    EXPECT_GE(cycles, 1);
    EXPECT_LT(cycles, 40);
}

TEST(MediaConverterRunToolTest, aCancelledTaskStartsNothing)
{
    QTemporaryDir folder;
    const QString marker = folder.filePath(QStringLiteral("started"));
    std::stop_source source;
    // Requested before the run begins. runTool takes no token, so it learns of the cancellation
    // through the scope below.
    source.request_stop();
    CancellationScope scope(source.get_token());
    MediaConverter::ToolRun run = shellRun(QStringLiteral("touch \"$0\""));
    run.arguments.append(marker);
    EXPECT_THROW(MediaConverter::runTool(run), CancellationError);
    // The script would create the marker as its first act, so its absence shows that the child did
    // not get to run.
    EXPECT_FALSE(QFile::exists(marker));
}

TEST(MediaConverterRunToolTest, cancellationWinsOverTheStopCheck)
{
    std::stop_source source;
    CancellationScope scope(source.get_token());
    MediaConverter::ToolRun run = shellRun(QStringLiteral("echo ready >&2; sleep 30"));
    bool ready = false;
    // Sets both reasons to stop in one step, so the runner finds them together and the type of the
    // exception tells which one it honours.
    run.onLine = [&](const QString&) {
        ready = true;
        source.request_stop();
    };
    run.shouldStop = [&ready]() -> std::optional<ConversionError> {
        if (ready)
            return ConversionError(QStringLiteral("The stop check would stop it too."));
        return std::nullopt;
    };
    // A ConversionError here would mean that the stop check had been put before the cancellation.
    EXPECT_THROW(MediaConverter::runTool(run), CancellationError);
}

} // namespace
} // namespace sorvane
