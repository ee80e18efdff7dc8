#include "workflow/ConversionCoordinator.h"

#include "conversion/OutputName.h"
#include "conversion/OutputRemoval.h"
#include "conversion/OwnedOutputDirectory.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/PosixError.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane::ConversionCoordinator {

namespace {

[[noreturn]] void refuseMissingFolder()
{
    throw ConversionError(QStringLiteral("The output folder is no longer available. Choose another folder."));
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

// The folders of one call, each opened once and held by descriptor, in the order they were first needed.
class HeldFolders {
public:
    std::shared_ptr<const OwnedOutputDirectory> folder(const FileUrl& url)
    {
        for (const auto& [path, held] : m_folders) {
            if (path == url)
                return held;
        }
        return m_folders.emplace_back(url, open(url)).second;
    }

    const std::vector<std::pair<FileUrl, std::shared_ptr<const OwnedOutputDirectory>>>& all() const { return m_folders; }

private:
    // The path must lead to a folder (a symbolic link to one counts: the folder it leads to is held).
    static std::shared_ptr<const OwnedOutputDirectory> open(const FileUrl& url)
    {
        try {
            return OwnedOutputDirectory::openResolved(url);
        } catch (const std::system_error& error) {
            if (error.code() == std::errc::no_such_file_or_directory || error.code() == std::errc::not_a_directory)
                refuseMissingFolder();
            throw;
        }
    }

    std::vector<std::pair<FileUrl, std::shared_ptr<const OwnedOutputDirectory>>> m_folders;
};

// Publishes one artifact into the held folder under a free name. It is created in the folder itself while
// the folder's path still names it: a folder moved or swapped for a link meanwhile gets nothing more, and
// what it already got is removed through the same descriptor.
void publishArtifact(const std::shared_ptr<const OwnedOutputDirectory>& folder, const ConversionArtifact& artifact,
    std::vector<OwnedConversionOutput>& created)
{
    checkCancellation();
    const NameParts parts = splitFileName(outputName(artifact));
    if (!folder->isUnchanged())
        refuseMissingFolder();
    UniqueFd descriptor;
    const QString name = OutputName::claimFree(parts.stem, parts.extension, [&](const QString& candidate) {
        std::optional<UniqueFd> file = folder->createFile(candidate);
        if (file)
            descriptor = std::move(*file);
        return file.has_value();
    });
    // Recorded before the first byte, so that a failure from here on removes this file too.
    created.push_back(
        OwnedConversionOutput::record(folder->url().appendingPathComponent(name), descriptor.get(), folder));
    writeInPieces(descriptor.get(), artifact.data);
    if (::fsync(descriptor.get()) != 0)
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
        HeldFolders folders;
        for (std::size_t index = 0; index < files.size(); ++index) {
            const std::shared_ptr<const OwnedOutputDirectory> folder
                = folders.folder(outputFolder ? *outputFolder : files[index].url.deletingLastPathComponent());
            for (const ConversionArtifact& artifact : artifacts[index])
                publishArtifact(folder, artifact, created);
        }
        // A folder moved or swapped while its last output was written is caught here, before the batch counts.
        for (const OwnedConversionOutput& output : created) {
            if (!output.isUnchanged())
                refuseMissingFolder();
        }
        for (const auto& [url, folder] : folders.all())
            folder->syncEntries();
    } catch (...) {
        // The descriptor of the file being written was closed as the error left its scope.
        removeAndThrow(created, std::current_exception());
    }
    return created;
}

} // namespace sorvane::ConversionCoordinator
