/*
 * Ties an output to the device and inode its open descriptor reported, and compares that pair with
 * what the name holds now before calling it unchanged or removing it. With a held folder, lookups
 * use the folder's descriptor and the last path component; without one, they use the full path.
 */
#include "conversion/OwnedConversionOutput.h"

#include "platform/PosixError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane {

OwnedConversionOutput OwnedConversionOutput::record(
    const FileUrl& url, int descriptor, std::shared_ptr<const OwnedOutputDirectory> directory)
{
    // fstat asks the open file itself, so renaming or replacing the path meanwhile cannot change
    // which file is recorded.
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        throwPosixError();
    return OwnedConversionOutput(url, static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
        std::move(directory));
}

bool OwnedConversionOutput::isUnchanged() const noexcept
{
    struct stat status {};
    if (m_directory) {
        // The descriptor keeps working after the folder is moved, so the folder's path needs its
        // own check.
        if (!m_directory->isUnchanged())
            return false;
        const QByteArray name = encodeFileName(m_url.lastPathComponent());
        if (::fstatat(m_directory->descriptor(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
    } else if (::lstat(m_url.nativePath().constData(), &status) != 0) {
        return false;
    }
    return matches(static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino));
}

bool OwnedConversionOutput::remove() const noexcept
{
    struct stat status {};
    if (m_directory) {
        const QByteArray name = encodeFileName(m_url.lastPathComponent());
        // Unlike isUnchanged, this does not require the folder's path to match, so an output in a
        // moved folder is still found and removed.
        if (::fstatat(m_directory->descriptor(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT;
        if (!matches(static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)))
            return true;
        if (::unlinkat(m_directory->descriptor(), name.constData(), 0) == 0)
            return true;
        // ENOENT here means the name vanished after the lookup, which is the wanted result.
        return errno == ENOENT;
    }
    // Linux has no file coordination between applications; the identity test right before the unlink is
    // what keeps this removal to the file the system created.
    const QByteArray path = m_url.nativePath();
    if (::lstat(path.constData(), &status) != 0)
        return errno == ENOENT;
    if (!matches(static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)))
        return true;
    return ::unlink(path.constData()) == 0 || errno == ENOENT;
}

} // namespace sorvane
