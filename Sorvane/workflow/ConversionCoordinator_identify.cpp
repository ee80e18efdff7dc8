#include "workflow/ConversionCoordinator.h"

#include "documents/DocumentConverter.h"
#include "media/MediaConverter.h"
#include "pictures/ImageConverter.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/PosixError.h"

#include <sys/stat.h>
#include <unistd.h>

namespace sorvane::ConversionCoordinator {

namespace {

// Whether the item at the path is a regular file this process may read. A symbolic link counts as what it
// points to, so that a linked original is taken for what the user meant. A missing item passes the POSIX
// error on.
bool isReadableRegularFile(const FileUrl& url)
{
    const QByteArray path = url.nativePath();
    struct stat status {};
    if (::stat(path.constData(), &status) != 0)
        throwPosixError();
    return S_ISREG(status.st_mode) && ::access(path.constData(), R_OK) == 0;
}

} // namespace

Readers Readers::system()
{
    return Readers{
        [](const FileUrl& url) { return ImageConverter::identify(url); },
        [](const FileUrl& url) { return DocumentConverter::identify(url); },
        // No tool set: the inspector locates the bundled tools itself.
        [](const FileUrl& url) { return MediaConverter::inspect(url, std::nullopt); },
    };
}

IdentifiedFile identify(const FileUrl& url)
{
    return identify(url, Readers::system());
}

IdentifiedFile identify(const FileUrl& url, const Readers& readers)
{
    const QString name = url.lastPathComponent();
    checkCancellation();
    const SourceVersion before = SourceVersion::of(url);
    if (!isReadableRegularFile(url))
        throw ConversionError(QStringLiteral("Choose a readable file rather than a folder: ") + name + u'.');

    std::optional<DetectedFile> detected;
    for (const Readers::Reader* reader : {&readers.picture, &readers.document, &readers.media}) {
        detected = (*reader)(url);
        if (detected)
            break;
    }
    if (!detected)
        throw ConversionError(name
                              + QStringLiteral(" is not a supported image, document, audio, or video file. Its "
                                               "contents could not be identified safely."));

    checkCancellation();
    if (SourceVersion::of(url) != before)
        throw ConversionError(name + QStringLiteral(" changed while it was being identified. Drop it again."));
    return IdentifiedFile{std::move(*detected), before};
}

} // namespace sorvane::ConversionCoordinator
