#include "conversion/OwnedOutputDirectory.h"

#include "platform/ConversionError.h"
#include "platform/NumberFormat.h"
#include "platform/PosixError.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane {

namespace {

QString notAccessible()
{
    return QStringLiteral("The output folder is not accessible. Allow access if the system asks, or choose another folder.");
}

} // namespace

std::shared_ptr<const OwnedOutputDirectory> OwnedOutputDirectory::open(const FileUrl& url)
{
    // A path-only descriptor searches nothing by itself; O_DIRECTORY with O_NOFOLLOW turns a symbolic link
    // in the last place into ENOTDIR rather than following it.
    UniqueFd descriptor(::open(url.nativePath().constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!descriptor) {
        if (errno == EACCES || errno == EPERM)
            throw ConversionError(notAccessible());
        throwPosixError();
    }
    // A path-only open succeeds on a folder that may not be searched; ask for search access explicitly,
    // through the descriptor so that it is the opened folder that is asked about.
    const QByteArray self = "/proc/self/fd/" + QByteArray::fromStdString(formatInteger(descriptor.get()));
    if (::access(self.constData(), X_OK) != 0) {
        if (errno == EACCES || errno == EPERM)
            throw ConversionError(notAccessible());
        throwPosixError();
    }
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0)
        throwPosixError();
    return std::shared_ptr<const OwnedOutputDirectory>(new OwnedOutputDirectory(std::move(descriptor), url,
        static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)));
}

std::shared_ptr<const OwnedOutputDirectory> OwnedOutputDirectory::openResolved(const FileUrl& url)
{
    char buffer[PATH_MAX];
    if (::realpath(url.nativePath().constData(), buffer) == nullptr)
        return open(url);
    return open(FileUrl::fromNativePath(QByteArrayView(buffer)));
}

bool OwnedOutputDirectory::isUnchanged() const noexcept
{
    struct stat status {};
    if (::lstat(m_url.nativePath().constData(), &status) != 0)
        return false;
    return static_cast<std::uint64_t>(status.st_dev) == m_device && static_cast<std::uint64_t>(status.st_ino) == m_inode;
}

std::optional<UniqueFd> OwnedOutputDirectory::createFile(const QString& name) const
{
    UniqueFd file(::openat(m_descriptor.get(), encodeFileName(name).constData(),
        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file)
        return file;
    if (errno == EEXIST)
        return std::nullopt;
    throwPosixError();
}

void OwnedOutputDirectory::syncEntries() const noexcept
{
    // The held descriptor is for paths only; fsync needs the folder opened for reading, through it.
    const UniqueFd folder(::openat(m_descriptor.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder)
        ::fsync(folder.get());
}

} // namespace sorvane
