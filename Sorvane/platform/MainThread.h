#pragma once

#include <chrono>
#include <functional>

namespace sorvane::MainThread {

// Queues work for the main thread. Safe from any thread; the work runs in the order it was posted.
// In the application, Qt's event loop runs it; a test or tool without a running loop drives it with
// runPending() or runUntil().
void post(std::function<void()> work);

// Runs everything posted so far, and what that work posts in turn, on the calling (main) thread.
// Returns the number of items run.
int runPending();

// Runs posted work as it arrives until the condition holds or the timeout passes; returns the condition.
bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

} // namespace sorvane::MainThread
