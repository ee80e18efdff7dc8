/*
 * Gives offset-based access to one open regular file whose size is taken once, when it is opened.
 * Small reads go through bytes(), which keeps a window of recent data and refills it on a miss;
 * the const reads go straight to the descriptor and leave that window alone. All of them check
 * their range against the stored size and share one helper that succeeds only when every requested
 * byte arrives.
 */
#include "platform/image/ImageFileReader.h"

#include "platform/FileUrl.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane {

namespace {

constexpr std::int64_t windowSize = 256 * 1024;
constexpr std::int64_t largestRequest = 64 * 1024 * 1024;

bool readFully(int fd, char* data, std::int64_t count, std::int64_t offset)
{
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, data + done, static_cast<size_t>(count - done), offset + done);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file now ends before the requested range does, which counts as failure
        // just like a read error.
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

} // namespace

std::optional<ImageFileReader> ImageFileReader::open(const QString& path)
{
    const QByteArray encoded = encodeFileName(path);
    // Non-blocking, so that a named pipe given in place of a picture is refused rather than waited on; reads
    // of a regular file are not affected by the flag.
    UniqueFd fd(::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd)
        return std::nullopt;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return ImageFileReader(std::move(fd), status.st_size);
}

QByteArrayView ImageFileReader::bytes(std::int64_t offset, std::int64_t count)
{
    if (offset < 0 || count <= 0 || offset >= m_size)
        return {};
    count = std::min({count, m_size - offset, largestRequest});
    // A window at 0 holding 262144 bytes serves 100 bytes at 1000, but 100 bytes at 262100 run
    // past it and refill from 262100.
    if (offset >= m_windowOffset && offset + count <= m_windowOffset + m_window.size())
        return QByteArrayView(m_window.constData() + (offset - m_windowOffset), count);
    const std::int64_t length = std::min(std::max(count, windowSize), m_size - offset);
    m_window.resize(length);
    if (!readFully(m_fd.get(), m_window.data(), length, offset)) {
        // An empty window fails the test above for any positive count, so a partly overwritten
        // buffer is never served.
        m_window.clear();
        return {};
    }
    m_windowOffset = offset;
    return QByteArrayView(m_window.constData(), count);
}

QByteArray ImageFileReader::readAll() const
{
    QByteArray data;
    data.resize(m_size);
    if (!readFully(m_fd.get(), data.data(), m_size, 0))
        return {};
    return data;
}

QByteArray ImageFileReader::read(std::int64_t offset, std::int64_t count) const
{
    // Compared by subtraction because offset + count could overflow for a huge count read from a
    // file.
    if (offset < 0 || count < 0 || offset > m_size || count > m_size - offset)
        return {};
    QByteArray data;
    data.resize(count);
    if (!readFully(m_fd.get(), data.data(), count, offset))
        return {};
    return data;
}

std::int64_t ImageFileReader::readInto(std::int64_t offset, char* data, std::int64_t count) const
{
    if (offset < 0 || count <= 0 || offset >= m_size)
        return 0;
    count = std::min(count, m_size - offset);
    return readFully(m_fd.get(), data, count, offset) ? count : 0;
}

} // namespace sorvane
