#include "workflow/ConversionCoordinator.h"

#include "conversion/OutputName.h"
#include "conversion/OutputRemoval.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/PosixError.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane::ConversionCoordinator {

namespace {

QByteArray nativePath(const FileUrl& url)
{
    return url.nativePath();
}

// The name an artifact is published under: the last component of its suggested name. A name that would
// leave the folder or could not be passed to the system whole (a slash, a NUL) is refused.
QString outputName(const ConversionArtifact& artifact)
{
    const QString name = FileUrl::fromPath(artifact.suggestedName).lastPathComponent();
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/') || name.contains(QChar(u'\0')))
        throw ConversionError(QStringLiteral("An output filename is invalid."));
    return name;
}

// The folder's path must name a folder (a symbolic link to one counts).
void requireFolder(const FileUrl& folder)
{
    struct stat status {};
    if (::stat(nativePath(folder).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        throw ConversionError(QStringLiteral("The output folder is no longer available. Choose another folder."));
}

struct CreatedFile {
    FileUrl url;
    UniqueFd descriptor;
};

// Creates a new file under the first free candidate name. Exclusive creation without following a link is
// what guarantees that an existing file, or a link planted under a candidate name, is never opened.
CreatedFile createUnderFreeName(const FileUrl& folder, const QString& name)
{
    const NameParts parts = splitFileName(name);
    UniqueFd descriptor;
    const QString chosen = OutputName::claimFree(parts.stem, parts.extension, [&](const QString& candidate) {
        const FileUrl url = folder.appendingPathComponent(candidate);
        const int fd = ::open(nativePath(url).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            descriptor = UniqueFd(fd);
            return true;
        }
        if (errno != EEXIST)
            throwPosixError();
        return false;
    });
    return CreatedFile{folder.appendingPathComponent(chosen), std::move(descriptor)};
}

// Writes the data in pieces, checking for cancellation before every write (also before a retry after an
// interruption).
void writeInPieces(int fd, const QByteArray& data)
{
    qsizetype offset = 0;
    while (offset < data.size()) {
        checkCancellation();
        const qsizetype piece = std::min<qsizetype>(data.size() - offset, writePieceSize);
        const ssize_t written = ::write(fd, data.constData() + offset, static_cast<size_t>(piece));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            throwPosixError();
        // A write that makes no progress sets no errno; reporting a stale one would name the wrong cause.
        if (written == 0)
            throw posixError(EIO);
        offset += written;
    }
}

// Makes the new names themselves durable: a file's own fsync does not cover the folder entry that names it.
// A file system that cannot sync folders says so with EINVAL; its entries are as durable as it allows.
void syncFolder(const FileUrl& folder)
{
    const UniqueFd fd(::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        throwPosixError();
    if (::fsync(fd.get()) != 0 && errno != EINVAL)
        throwPosixError();
}

} // namespace

void removeAndThrow(const std::vector<OwnedConversionOutput>& created, std::exception_ptr error)
{
    OutputRemoval::removeAndThrow(created, std::move(error),
                                  QStringLiteral(" Some incomplete output files could not be removed: "));
}

std::vector<OwnedConversionOutput> publish(const std::vector<std::vector<ConversionArtifact>>& artifacts,
    const std::vector<DetectedFile>& files, const std::optional<FileUrl>& outputFolder)
{
    if (artifacts.size() != files.size())
        throw ConversionError(QStringLiteral("The prepared batch no longer matches the selected files."));
    std::vector<OwnedConversionOutput> created;
    if (files.empty())
        return created;
    try {
        std::vector<FileUrl> folders;
        for (std::size_t index = 0; index < files.size(); ++index) {
            const FileUrl folder = outputFolder ? *outputFolder : files[index].url.deletingLastPathComponent();
            requireFolder(folder);
            for (const ConversionArtifact& artifact : artifacts[index]) {
                checkCancellation();
                CreatedFile output = createUnderFreeName(folder, outputName(artifact));
                // Recorded before the first byte, so that a failure from here on removes this file too.
                created.push_back(OwnedConversionOutput::record(output.url, output.descriptor.get()));
                writeInPieces(output.descriptor.get(), artifact.data);
                if (::fsync(output.descriptor.get()) != 0)
                    throwPosixError();
            }
            if (!artifacts[index].empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
                folders.push_back(folder);
        }
        for (const FileUrl& folder : folders)
            syncFolder(folder);
    } catch (...) {
        // The descriptor of the file being written was closed as the error left its scope.
        removeAndThrow(created, std::current_exception());
    }
    return created;
}

} // namespace sorvane::ConversionCoordinator
