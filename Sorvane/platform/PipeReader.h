#pragma once

#include "platform/UniqueFd.h"

#include <chrono>
#include <functional>
#include <span>

namespace sorvane {

// The reading end of a pipe from a child process, always non-blocking, so that a runner can service
// several pipes and its own stop checks from one thread without ever stalling on a quiet child.
//
// A reader is in one of three states: open (more may come), at end of file (every writer is gone; the
// descriptor is still held until close()), or closed (never opened, or closed by its owner). A closed or
// finished reader takes no part in poll(), so a loop over a child that closed one of its streams does
// not wake up for that stream's hang-up over and over.
class PipeReader {
public:
    enum class DrainResult {
        // The pipe is empty for now; the writer is still there.
        Pending,
        // Every writer is gone and everything written was read (also the answer of a closed reader).
        EndOfFile,
    };

    using ChunkHandler = std::function<void(std::span<const char> chunk)>;

    PipeReader() noexcept = default;
    // Takes over a pipe's reading end and makes it non-blocking; throws the POSIX error when that fails.
    explicit PipeReader(UniqueFd fd);

    PipeReader(PipeReader&&) noexcept = default;
    PipeReader& operator=(PipeReader&&) noexcept = default;
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    bool isOpen() const noexcept { return m_fd.isValid(); }
    bool atEndOfFile() const noexcept { return m_atEndOfFile; }
    int descriptor() const noexcept { return m_fd.get(); }

    // Reads everything that is available now into the caller's buffer, one buffer-full at a time, and
    // hands each chunk to onChunk before reading the next. Interrupted reads are retried. Stops when the
    // pipe is empty (Pending) or at end of file (EndOfFile). A read failing otherwise throws the POSIX
    // error. The buffer must not be empty, since a zero-length read cannot tell an empty pipe from its end.
    DrainResult drain(std::span<char> buffer, const ChunkHandler& onChunk);

    // Gives up the descriptor; a failure to close is ignored.
    void close() noexcept;

    // Waits until one of the open readers that have not reached end of file has data or a hang-up, or until
    // the timeout passes. Returns how many of them are ready; 0 after the timeout or an interrupting signal.
    // With no reader left to watch it simply waits for the timeout, which keeps a polling loop from spinning.
    static int poll(std::span<PipeReader* const> readers, std::chrono::milliseconds timeout);

private:
    UniqueFd m_fd;
    bool m_atEndOfFile = false;
};

} // namespace sorvane
