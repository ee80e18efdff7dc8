/*
 * Tries the environment variable first, then the running program's location, and returns a folder
 * only if it exists at the time of the call.
 */
#include "platform/Resources.h"

#include <QFile>
#include <QFileInfo>

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace sorvane {

namespace {

std::optional<QString> runningProgramPath()
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink() cuts a long path short without an error, so a completely filled buffer counts as
    // failure.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer)
        return std::nullopt;
    return QFile::decodeName(QByteArray(buffer, static_cast<qsizetype>(length)));
}

} // namespace

std::optional<FileUrl> resourcesFolder()
{
    if (const char* overridden = std::getenv("SORVANE_RESOURCES"); overridden && *overridden) {
        const QString path = QFile::decodeName(overridden);
        if (QFileInfo(path).isDir())
            return FileUrl::fromPath(path);
        // An override that names no folder does not fall back to the program's location.
        return std::nullopt;
    }
    const std::optional<QString> program = runningProgramPath();
    if (!program)
        return std::nullopt;
    // /opt/x/bin/app is cut to /opt/x, which gives /opt/x/share/sorvane.
    const FileUrl folder = FileUrl::fromPath(*program)
                               .deletingLastPathComponent()
                               .deletingLastPathComponent()
                               .appendingPathComponent(QStringLiteral("share"))
                               .appendingPathComponent(QStringLiteral("sorvane"));
    if (QFileInfo(folder.path()).isDir())
        return folder;
    return std::nullopt;
}

} // namespace sorvane
