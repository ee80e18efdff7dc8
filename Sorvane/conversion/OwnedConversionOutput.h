#pragma once

#include "conversion/OwnedOutputDirectory.h"
#include "platform/FileUrl.h"

#include <cstdint>
#include <memory>

namespace sorvane {

// An output file this system created, known by the device and inode it had at creation; those are never
// refreshed. Only a file that still matches is ever removed, and a media output counts as saved only while
// it matches.
class OwnedConversionOutput {
public:
    // Records the file just created at the URL from its still open descriptor (which stays the caller's),
    // optionally relative to the held folder it was created in. Throws the POSIX error when fstat fails.
    static OwnedConversionOutput record(
        const FileUrl& url, int descriptor, std::shared_ptr<const OwnedOutputDirectory> directory = nullptr);

    const FileUrl& url() const noexcept { return m_url; }
    std::uint64_t device() const noexcept { return m_device; }
    std::uint64_t inode() const noexcept { return m_inode; }
    const std::shared_ptr<const OwnedOutputDirectory>& directory() const noexcept { return m_directory; }

    // Whether the output's name still holds the recorded file (and, with a held folder, the folder's path
    // still names that folder). Symbolic links are never followed; never throws.
    bool isUnchanged() const noexcept;

    // Removes the output while its name still holds the recorded file. True when it is gone or the name now
    // holds something else (left alone); false when the removal failed. Never throws.
    bool remove() const noexcept;

private:
    OwnedConversionOutput(FileUrl url, std::uint64_t device, std::uint64_t inode,
        std::shared_ptr<const OwnedOutputDirectory> directory)
        : m_url(std::move(url)), m_device(device), m_inode(inode), m_directory(std::move(directory))
    {
    }

    bool matches(std::uint64_t device, std::uint64_t inode) const noexcept
    {
        return device == m_device && inode == m_inode;
    }

    FileUrl m_url;
    std::uint64_t m_device;
    std::uint64_t m_inode;
    std::shared_ptr<const OwnedOutputDirectory> m_directory;
};

} // namespace sorvane
