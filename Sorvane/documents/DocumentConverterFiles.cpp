#include "documents/DocumentConverterFiles.h"

#include "documents/DocumentConverter.h"
#include "platform/ConversionError.h"
#include "platform/PosixError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace sorvane::DocumentConverter {
namespace {

// Reads into the buffer from the offset until it is full or the file ends; returns the bytes read.
qsizetype readAt(int fd, char* buffer, qsizetype count, off_t offset)
{
    qsizetype total = 0;
    while (total < count) {
        const ssize_t got = ::pread(fd, buffer + total, static_cast<size_t>(count - total), offset + total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throwPosixError();
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

} // namespace

void refuseOversizedDocument()
{
    throw ConversionError(QStringLiteral("This document exceeds the 256 MB document-processing limit."));
}

InputFile InputFile::open(const FileUrl& url)
{
    const QByteArray path = url.nativePath();
    // O_NONBLOCK keeps a FIFO from blocking the open; it has no effect on reading a regular file.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        throwPosixError();
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        throw posixError(error);
    }
    return InputFile(fd, S_ISREG(status.st_mode), S_ISREG(status.st_mode) ? status.st_size : 0);
}

InputFile::InputFile(InputFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_regular(other.m_regular)
    , m_size(other.m_size)
{
}

InputFile::~InputFile()
{
    // A failure to close is ignored: the descriptor is gone either way.
    if (m_fd >= 0)
        ::close(m_fd);
}

QByteArray InputFile::readHead(qsizetype count) const
{
    QByteArray head(count, Qt::Uninitialized);
    head.truncate(readAt(m_fd, head.data(), count, 0));
    return head;
}

QByteArray InputFile::readAll() const
{
    if (m_size > maximumDocumentSize)
        refuseOversizedDocument();
    // One byte more than the limit tells a file that grew past it from one that stopped at it.
    QByteArray bytes;
    qsizetype capacity = static_cast<qsizetype>(m_size) + 1;
    for (;;) {
        bytes.resize(capacity);
        const qsizetype got = readAt(m_fd, bytes.data(), capacity, 0);
        if (got > maximumDocumentSize)
            refuseOversizedDocument();
        if (got < capacity) {
            bytes.truncate(got);
            return bytes;
        }
        // The file grew while it was read: read it again with room for more.
        capacity = std::min<qsizetype>(capacity * 2, maximumDocumentSize + 1);
    }
}

} // namespace sorvane::DocumentConverter
