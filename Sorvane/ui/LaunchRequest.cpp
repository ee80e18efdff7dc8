/*
 * Turns the command line into a request, and a request into a line-based message and back. One
 * table ties each action to its word in the message, so encoding and decoding cannot disagree. The
 * message is the header line, one action line, then one line per file, each ended by a newline;
 * the decoder refuses the whole message at the first line that does not fit.
 */
#include "ui/LaunchRequest.h"

#include "platform/FileUrl.h"

#include <array>

namespace sorvane {

namespace {

constexpr QByteArrayView header = "sorvane-launch 1";
constexpr QByteArrayView actionPrefix = "action ";
constexpr QByteArrayView filePrefix = "file ";

struct ActionRow {
    LaunchRequest::Action action;
    QByteArrayView wireName;
};

constexpr std::array<ActionRow, 3> actionRows{{
    {LaunchRequest::Action::none, "none"},
    {LaunchRequest::Action::chooseFiles, "choose-files"},
    {LaunchRequest::Action::openConverter, "open-converter"},
}};

QByteArrayView wireName(LaunchRequest::Action action)
{
    for (const ActionRow& row : actionRows) {
        if (row.action == action)
            return row.wireName;
    }
    return actionRows.front().wireName;
}

std::optional<LaunchRequest::Action> actionNamed(QByteArrayView name)
{
    for (const ActionRow& row : actionRows) {
        if (row.wireName == name)
            return row.action;
    }
    return std::nullopt;
}

LaunchRequest::Action strongerOf(LaunchRequest::Action current, LaunchRequest::Action given)
{
    // Choosing files sticks once given; otherwise the later action replaces the earlier, so the
    // order of the two options does not matter.
    if (current == LaunchRequest::Action::chooseFiles)
        return current;
    return given;
}

} // namespace

LaunchArguments parseLaunchArguments(const QStringList& arguments, const QString& workingDirectory)
{
    LaunchRequest request;
    const FileUrl base = FileUrl::fromPath(workingDirectory);
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        // A lone "-" is too short to be an option and is taken as a file name. After "--" this
        // test is skipped, so "-- -a.txt" lists the file "-a.txt", while "-a.txt" alone ends in an
        // error.
        if (!optionsEnded && argument.startsWith(u'-') && argument.size() > 1) {
            if (argument == u"--")
                optionsEnded = true;
            else if (argument == u"--choose-files")
                request.action = strongerOf(request.action, LaunchRequest::Action::chooseFiles);
            else if (argument == u"--open-converter")
                request.action = strongerOf(request.action, LaunchRequest::Action::openConverter);
            else
                return {std::nullopt, QStringLiteral("unknown option ") + argument};
            continue;
        }
        if (argument.isEmpty())
            continue;
        // Joined as it stands: a path tidied as text ("lnk/../x" to "x") names another file than the kernel's
        // wherever a linked folder lies before the "..".
        request.files.append(FileUrl::fromPath(argument).absolute(base).path());
    }
    return {request, QString()};
}

QByteArray encodeLaunchRequest(const LaunchRequest& request)
{
    QByteArray message;
    message.append(header).append('\n');
    message.append(actionPrefix).append(wireName(request.action)).append('\n');
    // Encoding leaves no raw newline or space in a path, so splitting on newlines stays exact: "/a
    // b" is sent as "file %2Fa%20b".
    for (const QString& file : request.files)
        message.append(filePrefix).append(encodeFileName(file).toPercentEncoding()).append('\n');
    return message;
}

std::optional<LaunchRequest> decodeLaunchRequest(QByteArrayView message)
{
    // The size is checked before the message is copied and split. The last newline is cut off
    // first, as splitting would otherwise give an empty last line, which the file loop refuses.
    if (message.size() > maximumEncodedLaunchRequestSize || !message.endsWith('\n'))
        return std::nullopt;
    const QList<QByteArray> lines = message.first(message.size() - 1).toByteArray().split('\n');
    if (lines.size() < 2 || lines.at(0) != header || !lines.at(1).startsWith(actionPrefix))
        return std::nullopt;
    LaunchRequest request;
    const std::optional<LaunchRequest::Action> action =
        actionNamed(QByteArrayView(lines.at(1)).sliced(actionPrefix.size()));
    if (!action)
        return std::nullopt;
    request.action = *action;
    for (qsizetype index = 2; index < lines.size(); ++index) {
        const QByteArray& line = lines.at(index);
        if (!line.startsWith(filePrefix))
            return std::nullopt;
        const QByteArray bytes = QByteArray::fromPercentEncoding(line.sliced(filePrefix.size()));
        // A path with a NUL byte would name a shorter path to every system call that later opens it.
        if (!bytes.startsWith('/') || bytes.contains('\0'))
            return std::nullopt;
        request.files.append(decodeFileName(bytes));
    }
    return request;
}

} // namespace sorvane
