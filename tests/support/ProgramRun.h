#pragma once

#include "platform/ChildProcess.h"

#include <QByteArray>

#include <ostream>

namespace sorvane {

// Readable outcomes in failure messages.
void PrintTo(const ChildProcess::Outcome& outcome, std::ostream* out);

namespace test {

// What a program the tests ran left behind: both captured streams and how it ended.
struct ProgramRun {
    QByteArray standardOutput;
    QByteArray standardError;
    ChildProcess::Outcome outcome;
};

// Runs a child to its end the way a runner does: drain both pipes into one shared buffer, poll, and once the
// child is gone, wait for it and drain once more.
ProgramRun runToEnd(ChildProcess& child);

// Launches a program and runs it to its end.
ProgramRun runProgram(const ChildProcess::LaunchOptions& options);

} // namespace test
} // namespace sorvane
