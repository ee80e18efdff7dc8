#pragma once

#include "platform/FileUrl.h"

#include <QByteArray>

#include <cstdint>

// Reading input files for the document converter. Files are read with read(), never mapped: a mapped file
// that another program shortens meanwhile kills the reading process.
namespace sorvane::DocumentConverter {

// An input file held open for reading.
class InputFile {
public:
    // Opens the file; throws the POSIX error when it cannot be opened or examined.
    static InputFile open(const FileUrl& url);

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&&) = delete;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    bool isRegularFile() const noexcept { return m_regular; }
    std::int64_t size() const noexcept { return m_size; }

    // Up to the byte count from the start of the file (fewer when the file is shorter).
    QByteArray readHead(qsizetype count) const;
    // The whole file; throws the 256 MB ConversionError when it holds more than maximumDocumentSize bytes
    // (also when it grew since it was opened), before anything is kept.
    QByteArray readAll() const;

private:
    InputFile(int fd, bool regular, std::int64_t size) noexcept : m_fd(fd), m_regular(regular), m_size(size) {}
    int m_fd;
    bool m_regular;
    std::int64_t m_size;
};

// The sentence of a document above the size limit.
[[noreturn]] void refuseOversizedDocument();

} // namespace sorvane::DocumentConverter
