/*
 * Launches programs for tests and collects their two output streams and how they ended. Control
 * goes from runProgram to runToEnd, which alternates between draining and polling while the child
 * runs.
 */
#include "ProgramRun.h"

#include <array>
#include <chrono>
#include <span>
#include <vector>

namespace sorvane {

void PrintTo(const ChildProcess::Outcome& outcome, std::ostream* out)
{
    *out << (outcome.reason == ChildProcess::Outcome::Reason::Exit ? "exit " : "signal ") << outcome.number;
}

namespace test {

namespace {

// The handler refers to the target instead of copying it, so the array must outlive the handler.
PipeReader::ChunkHandler appendTo(QByteArray& target)
{
    return [&target](std::span<const char> chunk) { target.append(chunk.data(), static_cast<qsizetype>(chunk.size())); };
}

} // namespace

ProgramRun runToEnd(ChildProcess& child)
{
    ProgramRun result;
    std::vector<char> buffer(16384);
    const std::array<PipeReader*, 2> pipes{&child.standardOutput(), &child.standardError()};
    while (child.isRunning()) {
        child.standardOutput().drain(buffer, appendTo(result.standardOutput));
        child.standardError().drain(buffer, appendTo(result.standardError));
        PipeReader::poll(pipes, std::chrono::milliseconds(100));
    }
    result.outcome = child.wait();
    // Output from after the loop's last drain still sits in the pipes; a child that ended before
    // the first check is read only here.
    child.standardOutput().drain(buffer, appendTo(result.standardOutput));
    child.standardError().drain(buffer, appendTo(result.standardError));
    return result;
}

ProgramRun runProgram(const ChildProcess::LaunchOptions& options)
{
    ChildProcess child = ChildProcess::launch(options);
    return runToEnd(child);
}

} // namespace test
} // namespace sorvane
