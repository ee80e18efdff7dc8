/*
 * Signals travel through a non-blocking pipe: the installed handler writes one byte per signal,
 * and a notifier on the read end has readPending() pass each byte to m_handler. The constructor
 * publishes the write end before installing the handlers; the destructor restores the old handlers
 * before withdrawing it. The atomic handlerWriteEnd also enforces the single instance.
 */
#include "platform/TerminationSignals.h"

#include "platform/PosixError.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace sorvane {

namespace {

// The write end the handler uses; -1 while no instance exists.
std::atomic<int> handlerWriteEnd = -1;

extern "C" void writeSignalNumber(int signalNumber)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const int descriptor = handlerWriteEnd.load();
    if (descriptor >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds a wake-up; losing this byte loses nothing the reader needs.
        [[maybe_unused]] const ssize_t written = ::write(descriptor, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

const std::vector<int>& TerminationSignals::caughtSignals()
{
    static const std::vector<int> signals{SIGTERM, SIGINT, SIGHUP};
    return signals;
}

TerminationSignals::TerminationSignals(Handler handler)
    : m_handler(std::move(handler))
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throwPosixError();
    m_readEnd.reset(ends[0]);
    m_writeEnd.reset(ends[1]);
    // The exchange succeeds only from -1, so a second instance throws here, before it touches any
    // signal handler, and its pipe ends close with their owners.
    int expected = -1;
    if (!handlerWriteEnd.compare_exchange_strong(expected, m_writeEnd.get()))
        throw std::logic_error("only one TerminationSignals may exist at a time");

    m_notifier = std::make_unique<QSocketNotifier>(m_readEnd.get(), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readPending(); });

    struct sigaction action{};
    action.sa_handler = writeSignalNumber;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : caughtSignals()) {
        struct sigaction previous{};
        ::sigaction(signalNumber, &action, &previous);
        m_previous.push_back(previous);
    }
}

TerminationSignals::~TerminationSignals()
{
    // m_previous was filled in caughtSignals() order, so one index names the same signal in both.
    for (std::size_t index = 0; index < m_previous.size(); ++index)
        ::sigaction(caughtSignals()[index], &m_previous[index], nullptr);
    handlerWriteEnd.store(-1);
}

void TerminationSignals::readPending()
{
    unsigned char bytes[64];
    // Reads until the pipe is empty, when the non-blocking read returns -1 instead of stalling the
    // event loop.
    for (;;) {
        const ssize_t count = ::read(m_readEnd.get(), bytes, sizeof bytes);
        if (count <= 0)
            return;
        for (ssize_t index = 0; index < count; ++index)
            m_handler(bytes[index]);
    }
}

} // namespace sorvane
