#pragma once

#include <QString>

#include <exception>
#include <stop_token>

namespace sorvane {

// The task runtime's cancellation error. Whatever was cancelled, the user reads one fixed sentence.
class CancellationError : public std::exception {
public:
    static QString text() { return QStringLiteral("Conversion canceled."); }
    const char* what() const noexcept override { return "Conversion canceled."; }
};

// The cancellation token of the task running on this thread; outside a task, a token that never stops.
std::stop_token currentCancellationToken() noexcept;

// Whether the task running on this thread was cancelled.
bool isCancelled() noexcept;

// Throws CancellationError when the task running on this thread was cancelled.
void checkCancellation();

// Makes a token the current one of this thread for the life of the scope, restoring the previous one after.
// The task runtime opens one around every task body.
class CancellationScope {
public:
    explicit CancellationScope(std::stop_token token) noexcept;
    ~CancellationScope();
    CancellationScope(const CancellationScope&) = delete;
    CancellationScope& operator=(const CancellationScope&) = delete;

private:
    std::stop_token m_previous;
};

} // namespace sorvane
