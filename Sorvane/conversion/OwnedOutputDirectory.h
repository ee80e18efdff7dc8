#pragma once

#include "platform/FileUrl.h"
#include "platform/UniqueFd.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace sorvane {

// An output folder held open by descriptor, so that outputs are created and removed relative to that very
// folder, and a folder whose path meanwhile names something else is noticed. Shared by every output made
// in it; the descriptor closes when the last holder lets go.
class OwnedOutputDirectory {
public:
    // Opens the folder itself for path operations only: a symbolic link as the last component and anything
    // that is not a folder are refused with the POSIX error. A folder this process may not search throws
    // ConversionError "The output folder is not accessible. Allow access if the system asks, or choose
    // another folder.". Nothing stays open after a failure.
    static std::shared_ptr<const OwnedOutputDirectory> open(const FileUrl& url);
    // The same for the folder the path leads to, with every symbolic link in it resolved first (by the
    // kernel, never by tidying the text), so that the held folder and the path it is checked against agree;
    // the path as it is when it cannot be resolved (open then gives the reason).
    static std::shared_ptr<const OwnedOutputDirectory> openResolved(const FileUrl& url);

    OwnedOutputDirectory(const OwnedOutputDirectory&) = delete;
    OwnedOutputDirectory& operator=(const OwnedOutputDirectory&) = delete;

    int descriptor() const noexcept { return m_descriptor.get(); }
    const FileUrl& url() const noexcept { return m_url; }
    std::uint64_t device() const noexcept { return m_device; }
    std::uint64_t inode() const noexcept { return m_inode; }

    // Whether the folder's path still names the folder that was opened (lstat, no link followed). Never throws.
    bool isUnchanged() const noexcept;

    // Creates a new file of this name in the held folder, exclusively, mode 0600 (less the creation mask),
    // never following or opening what exists under the name (a link planted there included). None when the
    // name is taken; the POSIX error for any other failure.
    std::optional<UniqueFd> createFile(const QString& name) const;

    // Makes the folder's entries durable (a file's own fsync does not cover the entry that names it), where
    // that can be had. A folder this process may write into but not read cannot be opened for it, and a file
    // system may not sync folders at all; a finished output is never failed for that, so this never throws.
    void syncEntries() const noexcept;

private:
    OwnedOutputDirectory(UniqueFd descriptor, FileUrl url, std::uint64_t device, std::uint64_t inode)
        : m_descriptor(std::move(descriptor)), m_url(std::move(url)), m_device(device), m_inode(inode)
    {
    }

    UniqueFd m_descriptor;
    FileUrl m_url;
    std::uint64_t m_device;
    std::uint64_t m_inode;
};

} // namespace sorvane
