#pragma once

#include "platform/UniqueFd.h"

#include <QObject>

#include <csignal>
#include <vector>

class QSocketNotifier;

namespace sorvane {

// Turns the signals that end a process from outside (SIGTERM, SIGINT, SIGHUP) into a Qt signal on the main
// thread, so that the application can cancel a running batch and let its rollback finish instead of dying
// with half-written outputs. The handler only writes the signal's number into a pipe, which is all a signal
// handler may safely do; the pipe's read end wakes the event loop. Only one instance may exist at a time; it
// puts the previous handlers back when it goes.
class TerminationSignals final : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // The signals caught, in the order they are installed.
    static const std::vector<int>& caughtSignals();

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readPending();

    UniqueFd m_readEnd;
    UniqueFd m_writeEnd;
    QSocketNotifier* m_notifier = nullptr;
    std::vector<struct sigaction> m_previous;
};

} // namespace sorvane
