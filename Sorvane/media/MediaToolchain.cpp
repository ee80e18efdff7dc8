#include "media/MediaToolchain.h"

#include "platform/ConversionError.h"
#include "platform/Resources.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace sorvane {

namespace {

// A program the system can start: a regular file (after symbolic links, since the build and the
// installation link the system's own programs into the folder) that this process may execute.
bool isExecutableFile(const FileUrl& url)
{
    const QByteArray path = QFile::encodeName(url.path());
    struct stat status {};
    if (::stat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    return ::access(path.constData(), X_OK) == 0;
}

} // namespace

MediaToolchain::MediaToolchain(const FileUrl& directory)
    : ffmpeg(directory.appendingPathComponent(QStringLiteral("ffmpeg")))
    , ffprobe(directory.appendingPathComponent(QStringLiteral("ffprobe")))
{
}

MediaToolchain MediaToolchain::fromResources()
{
    const std::optional<FileUrl> resources = resourcesFolder();
    if (!resources)
        throw ConversionError(
            QStringLiteral("The bundled media tools are missing. Reinstall the app from your protected download."));
    MediaToolchain toolchain(resources->appendingPathComponent(QStringLiteral("MediaTools")));
    if (!isExecutableFile(toolchain.ffmpeg) || !isExecutableFile(toolchain.ffprobe))
        throw ConversionError(QStringLiteral(
            "The bundled media tools are missing or cannot run. Reinstall the app from your protected download."));
    return toolchain;
}

} // namespace sorvane
