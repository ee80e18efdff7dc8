#pragma once

#include "platform/FileUrl.h"

#include <QString>

namespace sorvane {

// The user's temporary directory ($TMPDIR, else /tmp), without a trailing slash.
QString userTemporaryDirectory();

// A private folder that exists from creation until its owner goes away: created exclusively with mode 0700
// under a name of the prefix and a new UUID, and removed with everything in it on every path, success,
// failure or cancellation. Symbolic links inside are removed, never followed.
class TemporaryFolder {
public:
    // Creates "<parent>/<prefix><UUID>"; throws the POSIX error when the folder cannot be made.
    static TemporaryFolder create(const QString& prefix, const QString& parent = userTemporaryDirectory());

    TemporaryFolder(TemporaryFolder&& other) noexcept;
    TemporaryFolder& operator=(TemporaryFolder&& other) noexcept;
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder();

    const FileUrl& url() const noexcept { return m_url; }

    // Removes the folder now; removal failures are ignored, as nothing could be done about them.
    void remove() noexcept;

private:
    explicit TemporaryFolder(FileUrl url) : m_url(std::move(url)) {}
    FileUrl m_url;
};

} // namespace sorvane
