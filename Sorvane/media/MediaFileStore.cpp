#include "media/MediaFileStore.h"

#include "conversion/ConversionRequest.h"
#include "conversion/OutputName.h"
#include "conversion/OutputRemoval.h"
#include "conversion/OwnedOutputDirectory.h"
#include "media/MediaConverter.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/ErrorDescription.h"
#include "platform/NumberFormat.h"
#include "platform/PosixError.h"
#include "platform/UniqueFd.h"
#include "platform/Uuid.h"


#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace sorvane::MediaFileStore {

namespace {

constexpr std::int64_t smallestNeed = 33554432;
constexpr std::int64_t margin = 16777216;
const char outputName[] = "output";

[[noreturn]] void refuse(const QString& message)
{
    throw ConversionError(message);
}

struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const Identity&, const Identity&) = default;
};

Identity identityOf(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

std::optional<Identity> identityAt(int folder, const char* name)
{
    struct stat status {};
    if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return identityOf(status);
}

// The hidden folder of one file and the "output" inside it. Whatever happens, it takes away what it made:
// the output while "output" still names it, then the folder while its name still names it and it is
// empty. Something another party put in their place is left alone.
class TemporaryOutput {
public:
    explicit TemporaryOutput(const OwnedOutputDirectory& target)
        : m_target(target)
        , m_name(encodeFileName(QStringLiteral(".sorvane-") + Uuid::random().toString()))
    {
        if (::mkdirat(m_target.descriptor(), m_name.constData(), 0700) != 0)
            throwPosixError();
        m_folder.reset(::openat(m_target.descriptor(), m_name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!m_folder) {
            const int error = errno;
            ::unlinkat(m_target.descriptor(), m_name.constData(), AT_REMOVEDIR);
            throw posixError(error);
        }
        struct stat status {};
        if (::fstat(m_folder.get(), &status) != 0) {
            // The empty folder stays: without its identity nothing tells it from one put in its place.
            const int error = errno;
            m_folder.reset();
            throw posixError(error);
        }
        m_folderIdentity = identityOf(status);
        m_output.reset(::openat(m_folder.get(), outputName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!m_output || ::fstat(m_output.get(), &status) != 0) {
            // A destructor does not run for a half-made object; the folder goes here (it stays when an
            // output without a known identity is left inside).
            const int error = errno;
            m_output.reset();
            removeFolder();
            throw posixError(error);
        }
        m_outputIdentity = identityOf(status);
    }

    ~TemporaryOutput()
    {
        if (m_output && m_outputIdentity && identityAt(m_folder.get(), outputName) == m_outputIdentity)
            ::unlinkat(m_folder.get(), outputName, 0);
        m_output.reset();
        removeFolder();
    }

    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;

    int folder() const noexcept { return m_folder.get(); }
    int output() const noexcept { return m_output.get(); }
    Identity outputIdentity() const noexcept { return *m_outputIdentity; }

private:
    // removeTemporaryFolder: only while the name still holds the folder that was made, and only when it is
    // empty (AT_REMOVEDIR removes nothing else).
    void removeFolder() noexcept
    {
        if (m_folder && identityAt(m_target.descriptor(), m_name.constData()) == m_folderIdentity)
            ::unlinkat(m_target.descriptor(), m_name.constData(), AT_REMOVEDIR);
        m_folder.reset();
    }

    const OwnedOutputDirectory& m_target;
    QByteArray m_name;
    UniqueFd m_folder;
    std::optional<Identity> m_folderIdentity;
    UniqueFd m_output;
    std::optional<Identity> m_outputIdentity;
};

// Moves "output" to the name unless the name exists; false when it does. Where the file system has no
// exclusive rename (EINVAL), a hard link makes the new name exclusively and the old one is then removed:
// never a plain rename, which would replace what another party created meanwhile.
bool publishExclusively(int fromFolder, int toFolder, const QByteArray& name)
{
    if (::renameat2(fromFolder, outputName, toFolder, name.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    if (errno != EINVAL)
        throwPosixError();
    if (::linkat(fromFolder, outputName, toFolder, name.constData(), 0) != 0) {
        if (errno == EEXIST)
            return false;
        throwPosixError();
    }
    // Published under its name already; should the old name stay, the temporary output's own clean-up
    // removes it, since it still names the same file.
    ::unlinkat(fromFolder, outputName, 0);
    return true;
}

// One file of the batch, from the check of its original to its published output.
void convertOne(const DetectedFile& file, const SourceVersion& version, std::size_t index, std::size_t count,
    OutputFormat format, const ConversionOptions& options, const std::optional<FileUrl>& folder,
    const Progress& progress, std::vector<OwnedConversionOutput>& published)
{
    const QString name = file.url.lastPathComponent();
    const double total = static_cast<double>(count);
    const QString ordinal = formatIntegerText(static_cast<std::int64_t>(index) + 1) + QStringLiteral(" of ")
                            + formatIntegerText(static_cast<std::int64_t>(count));
    checkCancellation();
    if (SourceVersion::of(file.url) != version)
        refuse(name + QStringLiteral(" changed. Drop the current file again."));
    if (progress)
        progress(QStringLiteral("Preparing output folder \u00B7 Allow folder access if the system asks"),
            static_cast<double>(index) / total);
    // Held with the links in its path resolved, as the coordinator holds the folders it publishes into.
    const std::shared_ptr<const OwnedOutputDirectory> target
        = OwnedOutputDirectory::openResolved(folder ? *folder : file.url.deletingLastPathComponent());
    const FileUrl& targetUrl = target->url();
    checkSpace(targetUrl, MediaConverter::estimatedSize(file, format, options.media));

    TemporaryOutput temporary(*target);
    const ConversionRequest request{file, format, options};
    MediaConverter::convert(request, temporary.output(), std::nullopt, [&](const MediaProgress& report) {
        double fraction = report.fraction;
        if (!std::isfinite(fraction) || fraction < 0)
            fraction = 0;
        fraction = std::min(fraction, 1.0);
        if (progress)
            progress(QStringLiteral("Converting ") + ordinal + QStringLiteral(" \u00B7 ") + name,
                (static_cast<double>(index) + fraction) / total);
    });
    checkCancellation();
    if (SourceVersion::of(file.url) != version)
        refuse(name + QStringLiteral(" changed during conversion. Its output was discarded."));
    struct stat status {};
    if (::fstat(temporary.output(), &status) != 0 || status.st_size <= 0 || ::fsync(temporary.output()) != 0)
        refuse(QStringLiteral("The output could not be finished. Check the destination\u2019s available space."));
    if (identityAt(temporary.folder(), outputName) != temporary.outputIdentity())
        refuse(QStringLiteral("The temporary output changed unexpectedly. No file was published."));

    OutputName::claimFree(file.url.stem(), fileExtension(format), [&](const QString& candidate) {
        checkCancellation();
        if (!target->isUnchanged())
            refuse(QStringLiteral(
                "The output folder moved or changed during conversion. Choose it again; the new output was discarded."));
        // Recorded from the descriptor before the rename, so that the output belongs to the rollback from
        // the moment it has its name.
        OwnedConversionOutput output
            = OwnedConversionOutput::record(targetUrl.appendingPathComponent(candidate), temporary.output(), target);
        if (!publishExclusively(temporary.folder(), target->descriptor(), encodeFileName(candidate)))
            return false;
        published.push_back(std::move(output));
        return true;
    });
    // The rename made durable where the folder may be read; a folder one may only write into keeps the output.
    target->syncEntries();
    if (!published.back().isUnchanged())
        refuse(QStringLiteral("The output location changed during conversion. The new output was discarded."));
    if (progress)
        progress(QStringLiteral("Finished ") + ordinal, static_cast<double>(index + 1) / total);
}

} // namespace

void checkSpace(const FileUrl& folder, std::optional<std::int64_t> estimate, std::optional<std::uint64_t> availableBytes)
{
    if (!availableBytes)
        return;
    std::int64_t needed = smallestNeed;
    if (estimate && *estimate >= 1 && *estimate <= (std::int64_t{1} << 62) - 2)
        needed = std::max(*estimate + *estimate / 5 + margin, smallestNeed);
    if (*availableBytes < static_cast<std::uint64_t>(needed))
        refuse(QStringLiteral("There may not be enough space in ") + folder.lastPathComponent()
               + QStringLiteral(". Choose another output folder or smaller output settings."));
}

void checkSpace(const FileUrl& folder, std::optional<std::int64_t> estimate)
{
    struct statvfs volume {};
    if (::statvfs(folder.nativePath().constData(), &volume) != 0)
        throwPosixError();
    // The blocks available to this (unprivileged) process, not the superuser's reserve.
    checkSpace(folder, estimate, static_cast<std::uint64_t>(volume.f_bavail) * static_cast<std::uint64_t>(volume.f_frsize));
}

std::vector<OwnedConversionOutput> convert(const std::vector<DetectedFile>& batch,
    const std::vector<SourceVersion>& versions, OutputFormat format, const ConversionOptions& options,
    const std::optional<FileUrl>& folder, const Progress& progress)
{
    const bool shared = !batch.empty() && versions.size() == batch.size()
                        && std::all_of(batch.begin(), batch.end(), [format](const DetectedFile& file) {
                               return file.media
                                      && std::find(file.formats.begin(), file.formats.end(), format) != file.formats.end();
                           });
    if (!shared)
        refuse(QStringLiteral("These files do not share the selected audio or video output."));

    std::vector<OwnedConversionOutput> published;
    try {
        for (std::size_t index = 0; index < batch.size(); ++index)
            convertOne(batch[index], versions[index], index, batch.size(), format, options, folder, progress, published);
        if (!std::all_of(published.begin(), published.end(),
                [](const OwnedConversionOutput& output) { return output.isUnchanged(); }))
            refuse(QStringLiteral("An output location changed during the batch. The new outputs were discarded."));
    } catch (...) {
        OutputRemoval::removeAndThrow(published, std::current_exception(),
                                      QStringLiteral(" Some output files could not be removed: "));
    }
    return published;
}

} // namespace sorvane::MediaFileStore
