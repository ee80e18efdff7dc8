/*
 * Each measurement starts the launcher, waits for it and reads the peak memory and exit status it
 * wrote to a temporary file, while wall time is taken here around the launch. The best-of loop
 * repeats that single run and merges the results, and the printing function sets two such results
 * side by side.
 */
#include "BenchRun.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace sorvane::bench {

RunMeasure measureRun(const std::vector<std::string>& arguments)
{
    // The program is started by the small launcher, which reports its peak memory; measured from here, the
    // figure would include this process's own memory.
    char resultPath[] = "/tmp/sorvane-bench-run-XXXXXX";
    const int resultFd = ::mkstemp(resultPath);
    if (resultFd < 0)
        throw std::system_error(errno, std::generic_category(), "mkstemp");
    ::close(resultFd);
    // The launcher takes the result file first and then the command to run, so {"cat", "a.txt"}
    // becomes launcher, result path, cat, a.txt.
    std::vector<std::string> launched{SORVANE_BENCH_LAUNCH_PATH, resultPath};
    launched.insert(launched.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers borrow the strings' own buffers, so `launched` must stay unchanged and alive
    // until the spawn.
    for (const std::string& argument : launched)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawnError = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The spawn call returns its error number and does not set errno.
    if (spawnError != 0)
        throw std::system_error(spawnError, std::generic_category(), arguments.front());

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "waitpid");
    }
    RunMeasure measure;
    measure.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::FILE* result = std::fopen(resultPath, "re");
    const bool read = result && std::fscanf(result, "%ld %d", &measure.peakKiB, &measure.exitStatus) == 2;
    if (result)
        std::fclose(result);
    ::unlink(resultPath);
    // This status is the launcher's own. A failure of the measured program is not thrown here but
    // returned in exitStatus, for example 127 when it could not be executed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !read)
        throw std::runtime_error("the launcher could not run " + arguments.front());
    return measure;
}

RunMeasure measureBest(const std::vector<std::string>& arguments, int repeats)
{
    RunMeasure best;
    for (int run = 0; run < std::max(repeats, 1); ++run) {
        const RunMeasure measure = measureRun(arguments);
        if (measure.exitStatus != 0)
            throw std::runtime_error(arguments.front() + " failed with status "
                                     + std::to_string(measure.exitStatus));
        // Time and memory may come from different runs: 2.0 s with 900 KiB and 1.5 s with 800 KiB
        // give 1.5 s with 900 KiB.
        if (run == 0 || measure.seconds < best.seconds)
            best.seconds = measure.seconds;
        best.peakKiB = std::max(best.peakKiB, measure.peakKiB);
        best.exitStatus = 0;
    }
    return best;
}

void printRatio(const std::string& caseName, const RunMeasure& ours, const RunMeasure& reference)
{
    // A ratio below 1 means ours was faster: 1.5 s against 3.0 s prints 0.500. A reference time of
    // zero prints 0 instead of dividing.
    std::printf("%s ours=%.3f s (%.1f MiB) reference=%.3f s (%.1f MiB) ratio=%.3f\n", caseName.c_str(),
                ours.seconds, static_cast<double>(ours.peakKiB) / 1024.0, reference.seconds,
                static_cast<double>(reference.peakKiB) / 1024.0,
                reference.seconds > 0 ? ours.seconds / reference.seconds : 0.0);
    std::fflush(stdout);
}

} // namespace sorvane::bench
