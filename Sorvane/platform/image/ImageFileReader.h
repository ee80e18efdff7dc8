#pragma once

#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>

namespace sorvane {

// Reads a picture file by offset for the probes, through a window of cached bytes, so that identification
// touches only the headers and never maps the file (a file that shrinks while mapped would end the process).
class ImageFileReader {
public:
    // Nothing when the path is not a readable regular file.
    static std::optional<ImageFileReader> open(const QString& path);

    std::int64_t size() const noexcept { return m_size; }

    // Up to count bytes from offset (fewer at the end of the file, none past it or on a read error). The view
    // stays valid until the next call. Requests are capped at 64 MiB.
    QByteArrayView bytes(std::int64_t offset, std::int64_t count);

    // The whole file, for decoders that need their input in memory; empty on a read error.
    QByteArray readAll() const;
    // Exactly count bytes from offset, without the cap or the window; empty when they are not all there.
    QByteArray read(std::int64_t offset, std::int64_t count) const;
    // Reads up to count bytes from offset into data, past the window; the number read, 0 at the end or on a
    // read error.
    std::int64_t readInto(std::int64_t offset, char* data, std::int64_t count) const;

private:
    ImageFileReader(UniqueFd fd, std::int64_t size) : m_fd(std::move(fd)), m_size(size) {}

    UniqueFd m_fd;
    std::int64_t m_size = 0;
    std::int64_t m_windowOffset = 0;
    QByteArray m_window;
};

// Reads a file forwards a byte at a time through a reader's window, for the formats whose data is a stream of
// codes (run lengths, LZW). Nothing else may read through the same reader while a cursor is in use.
class ImageFileCursor {
public:
    ImageFileCursor(ImageFileReader& file, std::int64_t offset) : m_file(&file), m_offset(offset) {}

    // The next byte, or -1 at the end of the file.
    int next()
    {
        if (m_at == m_chunk.size()) {
            m_chunk = m_file->bytes(m_offset, 65536);
            m_at = 0;
            if (m_chunk.isEmpty())
                return -1;
        }
        ++m_offset;
        return static_cast<std::uint8_t>(m_chunk[m_at++]);
    }

    std::int64_t offset() const noexcept { return m_offset; }

private:
    ImageFileReader* m_file;
    std::int64_t m_offset;
    QByteArrayView m_chunk;
    qsizetype m_at = 0;
};

} // namespace sorvane
