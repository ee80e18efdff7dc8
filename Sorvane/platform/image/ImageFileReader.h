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

private:
    ImageFileReader(UniqueFd fd, std::int64_t size) : m_fd(std::move(fd)), m_size(size) {}

    UniqueFd m_fd;
    std::int64_t m_size = 0;
    std::int64_t m_windowOffset = 0;
    QByteArray m_window;
};

} // namespace sorvane
