/*
 * Makes a pipe's descriptor non-blocking at construction. One thread can then alternate between
 * poll(), which waits, and drain(), which reads until the pipe is empty. Once drain() has seen the
 * end of file, the reader is left out of later polls, even before close().
 */
#include "platform/PipeReader.h"

#include "platform/PosixError.h"

#include <cerrno>
#include <climits>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace sorvane {

PipeReader::PipeReader(UniqueFd fd) : m_fd(std::move(fd))
{
    if (!m_fd.isValid())
        throw std::invalid_argument("PipeReader needs an open descriptor");
    const int flags = ::fcntl(m_fd.get(), F_GETFL);
    if (flags < 0)
        throwPosixError();
    // F_SETFL replaces the status flags, so the ones already set are written back along with
    // O_NONBLOCK.
    if ((flags & O_NONBLOCK) == 0 && ::fcntl(m_fd.get(), F_SETFL, flags | O_NONBLOCK) < 0)
        throwPosixError();
}

PipeReader::DrainResult PipeReader::drain(std::span<char> buffer, const ChunkHandler& onChunk)
{
    if (buffer.empty())
        throw std::invalid_argument("PipeReader::drain needs a buffer of at least one byte");
    if (!m_fd.isValid() || m_atEndOfFile)
        return DrainResult::EndOfFile;
    for (;;) {
        const ssize_t count = ::read(m_fd.get(), buffer.data(), buffer.size());
        if (count > 0) {
            // Without a handler the bytes are still read and dropped, which keeps the writer from
            // blocking on a full pipe.
            if (onChunk)
                onChunk(buffer.first(static_cast<std::size_t>(count)));
            continue;
        }
        if (count == 0) {
            m_atEndOfFile = true;
            return DrainResult::EndOfFile;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return DrainResult::Pending;
        throwPosixError();
    }
}

void PipeReader::close() noexcept
{
    m_fd.reset();
}

int PipeReader::poll(std::span<PipeReader* const> readers, std::chrono::milliseconds timeout)
{
    std::vector<pollfd> watched;
    watched.reserve(readers.size());
    for (const PipeReader* reader : readers) {
        if (reader != nullptr && reader->isOpen() && !reader->atEndOfFile())
            watched.push_back(pollfd{reader->descriptor(), POLLIN | POLLHUP, 0});
    }
    // A negative timeout would make poll() wait forever and a very large one would not fit its
    // int, so -5 becomes 0.
    const auto milliseconds = timeout.count() < 0 ? 0 : timeout.count() > INT_MAX ? INT_MAX : timeout.count();
    const int ready = ::poll(watched.data(), watched.size(), static_cast<int>(milliseconds));
    if (ready >= 0)
        return ready;
    // A signal cuts the wait short; the caller's loop simply looks again.
    if (errno == EINTR)
        return 0;
    throwPosixError();
}

} // namespace sorvane
