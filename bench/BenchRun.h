#pragma once

// Measuring whole programs for the benchmarks: our harness and the reference tool are both run as child
// processes and measured the same way (wall time on a monotonic clock, peak resident memory from wait4 in a
// small launcher), so a ratio compares like with like.

#include <string>
#include <vector>

namespace sorvane::bench {

struct RunMeasure {
    double seconds = 0;
    long peakKiB = 0;
    int exitStatus = -1; // the exit code, or -1 when the program did not exit normally
};

// Runs the program (argument 0 is looked up on PATH) through sorvane-bench-launch, with standard input and
// output on /dev/null and standard error inherited. Throws std::system_error when the launcher cannot be
// started and std::runtime_error when it cannot report.
RunMeasure measureRun(const std::vector<std::string>& arguments);

// Runs the program `repeats` times and keeps the fastest run (and the largest peak memory); throws
// std::runtime_error naming the program when any run exits with a non-zero status.
RunMeasure measureBest(const std::vector<std::string>& arguments, int repeats);

// Prints one line: "CASE ours=S s (PEAK MiB) reference=S s (PEAK MiB) ratio=R".
void printRatio(const std::string& caseName, const RunMeasure& ours, const RunMeasure& reference);

} // namespace sorvane::bench
