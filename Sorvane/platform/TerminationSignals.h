#pragma once

#include "platform/UniqueFd.h"

#include <csignal>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace sorvane {

// Turns the signals that end a process from outside (SIGTERM, SIGINT, SIGHUP) into calls on the event loop of
// the thread that made the object, so that a program can cancel a running batch and let its rollback finish
// instead of dying with half-written outputs and a child still running. The window and the command-line
// harness both end this way. The handler only writes the signal's number into a pipe, which is all a signal
// handler may safely do; the pipe's read end wakes the event loop. Only one instance may exist at a time; it
// puts the previous handlers back when it goes.
class TerminationSignals final {
public:
    using Handler = std::function<void(int signalNumber)>;

    // `handler` receives each signal caught, in order, from the event loop.
    explicit TerminationSignals(Handler handler);
    ~TerminationSignals();

    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // The signals caught, in the order they are installed.
    static const std::vector<int>& caughtSignals();

private:
    void readPending();

    Handler m_handler;
    UniqueFd m_readEnd;
    UniqueFd m_writeEnd;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<struct sigaction> m_previous;
};

} // namespace sorvane
