/*
 * Starts real programs such as /bin/sh, env and sleep and checks what the child receives, what
 * comes back from it and what is left behind in this process. Short scripts are turned into launch
 * options, run to their end, and judged by their two outputs and their outcome. Several tests keep
 * a child at a known point by making it read lines from a pipe whose write end the test holds, so
 * the order of events does not depend on sleeps. Some tests change state of the whole process,
 * such as its environment, signal handling or descriptors, and count on no other test running in
 * it meanwhile.
 */
#include "platform/ChildProcess.h"

#include "platform/FileUrl.h"
#include "ProgramRun.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using sorvane::ChildProcess;
using sorvane::PipeReader;
using sorvane::UniqueFd;
using Outcome = ChildProcess::Outcome;

// PATH is needed because the scripts call tools by bare name, such as readlink, yes and head. The
// C locale keeps their behaviour independent of the machine's settings.
const QStringList testEnvironment{QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("LC_ALL=C")};

// Leaves the three streams at their defaults; a test that needs others sets them on the returned
// options before launching.
ChildProcess::LaunchOptions shellOptions(const QString& script)
{
    return {.executable = QStringLiteral("/bin/sh"), .arguments = {QStringLiteral("-c"), script},
        .environment = testEnvironment};
}

// The handler keeps a reference to the target, so the byte array must outlive it.
PipeReader::ChunkHandler appendTo(QByteArray& target)
{
    return [&target](std::span<const char> chunk) { target.append(chunk.data(), static_cast<qsizetype>(chunk.size())); };
}

using Finished = sorvane::test::ProgramRun;
using sorvane::test::runProgram;
using sorvane::test::runToEnd;

// Reads from a child's pipe until the collected bytes contain the text; false when the pipe ended first.
bool readUntil(PipeReader& reader, QByteArray& collected, const QByteArray& text)
{
    std::array<char, 512> buffer{};
    PipeReader* const pipes[] = {&reader};
    for (;;) {
        const auto result = reader.drain(buffer, appendTo(collected));
        // Looked at before the end of file, so a text that arrives with the pipe's last bytes
        // still counts as found.
        if (collected.contains(text))
            return true;
        if (result == PipeReader::DrainResult::EndOfFile)
            return false;
        // The timeout only limits one wait; the loop goes round again whether data came or not.
        PipeReader::poll(pipes, 100ms);
    }
}

struct TestPipe {
    UniqueFd readEnd;
    UniqueFd writeEnd;
};

// Both ends are close-on-exec. A child that inherited the write end would keep its own standard
// input from ever reaching end of file.
TestPipe makeTestPipe()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// A void function, because GoogleTest's fatal assertions return without a value from the function
// they stand in.
void writeAll(int fd, const QByteArray& bytes)
{
    ASSERT_EQ(::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())), bytes.size());
}

// ECHILD means that this process has no such child, so somebody has already collected its status.
// A child still running gives 0 and one that had ended but was not yet collected gives its pid;
// both count as not reaped. In the second case this call itself collects the status, so ask only
// once.
bool wasReaped(pid_t pid)
{
    return ::waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// The iterator's own descriptor is counted too. It adds the same to each call, so the number is
// only good for comparing two calls.
std::size_t openDescriptorCount()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Gives GoogleTest a type it prints readably on failure. The length is kept, so NUL bytes inside
// the output take part in comparisons.
std::string text(const QByteArray& bytes)
{
    return bytes.toStdString();
}

TEST(ChildProcessTest, ChildGetsOnlyItsThreeStandardStreams)
{
    // Descriptors opened without close-on-exec, as careless code in the same process might: the child must
    // not receive any of them, however high their number.
    const int plain = ::open("/dev/null", O_RDONLY);
    int plainPipe[2];
    ASSERT_EQ(::pipe(plainPipe), 0);
    // F_DUPFD takes the lowest free number from 900 upwards and leaves close-on-exec off. The
    // script below looks at 0 to 1023, so a number just above 900 is within its reach.
    const int high = ::fcntl(plain, F_DUPFD, 900);
    ASSERT_GE(plain, 0);
    ASSERT_GE(high, 900);
    // The owners close the descriptors when the test ends; the loop after them proves that the
    // setup really is inheritable, without which the test would show nothing.
    const UniqueFd owners[] = {UniqueFd(plain), UniqueFd(plainPipe[0]), UniqueFd(plainPipe[1]), UniqueFd(high)};
    for (const UniqueFd& owner : owners)
        ASSERT_EQ(::fcntl(owner.get(), F_GETFD) & FD_CLOEXEC, 0);

    // The shell looks at its own descriptors by number with a built-in test, so no directory listing adds a
    // descriptor of its own to what is seen; readlink then names the three standard streams.
    const Finished result = runProgram(shellOptions(QStringLiteral(
        "n=0; while [ $n -lt 1024 ]; do [ -e /proc/$$/fd/$n ] && echo $n; n=$((n+1)); done;"
        " readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2")));

    ASSERT_EQ(result.outcome, Outcome::exit(0)) << text(result.standardError);
    const QList<QByteArray> lines = result.standardOutput.split('\n');
    // Three descriptor numbers, three link targets and the empty piece after the last newline make
    // seven. An inherited descriptor would add a line.
    ASSERT_EQ(lines.size(), 7) << text(result.standardOutput);
    EXPECT_EQ(text(lines[0]), "0");
    EXPECT_EQ(text(lines[1]), "1");
    EXPECT_EQ(text(lines[2]), "2");
    EXPECT_EQ(text(lines[3]), "/dev/null");
    EXPECT_TRUE(lines[4].startsWith("pipe:")) << text(lines[4]);
    EXPECT_TRUE(lines[5].startsWith("pipe:")) << text(lines[5]);
    // A pipe's link target carries its inode number, so different names mean that output and
    // errors travel through two separate pipes.
    EXPECT_NE(lines[4], lines[5]);
    EXPECT_TRUE(lines[6].isEmpty());
    EXPECT_TRUE(result.standardError.isEmpty()) << text(result.standardError);
}

TEST(ChildProcessTest, EnvironmentIsExactlyTheGivenList)
{
    // A variable of this process that must not reach the child.
    ASSERT_EQ(::setenv("SORVANE_CHILD_LEAK", "leaked", 1), 0);
    // The empty list must give a child with no variables at all, not one that falls back to this
    // process's environment. EQUALS=a=b checks that only the first equals sign divides name from
    // value, and EMPTY= that an empty value is kept.
    const std::vector<QStringList> cases{
        {},
        {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("LC_ALL=C"), QStringLiteral("HOME=/tmp/with space"),
            QStringLiteral("EQUALS=a=b"), QStringLiteral("EMPTY=")},
    };
    for (const QStringList& environment : cases) {
        SCOPED_TRACE(environment.join(u' ').toStdString());
        const Finished result = runProgram({.executable = QStringLiteral("/usr/bin/env"), .environment = environment});
        ASSERT_EQ(result.outcome, Outcome::exit(0)) << text(result.standardError);
        QByteArray expected;
        for (const QString& entry : environment)
            expected += entry.toUtf8() + '\n';
        // env prints the entries in the order it received them, so the comparison covers order as
        // well as content.
        EXPECT_EQ(text(result.standardOutput), text(expected));
    }
    ::unsetenv("SORVANE_CHILD_LEAK");
}

TEST(ChildProcessTest, ArgumentsArePassedVerbatimWithoutAShell)
{
    // Each entry would change under a shell: words split, variables and commands expanded,
    // wildcards matched, or the empty argument lost.
    const QStringList arguments{QStringLiteral("two words"), QStringLiteral("\"quoted\""), QStringLiteral("'single'"),
        QStringLiteral("$HOME"), QStringLiteral(";"), QString(), QStringLiteral("*"), QStringLiteral("a\\nb"),
        QStringLiteral("$(id)"), QStringLiteral("`id`"), QStringLiteral("| cat"), QStringLiteral("caf\u00e9"),
        QStringLiteral("--flag=x y")};
    // printf repeats its format for each remaining argument, so every one lands in brackets on its
    // own: the first gives [two words] and the null string gives []. Escapes are interpreted in
    // the format only, so the backslash and n inside an argument must come out as two characters.
    const Finished result = runProgram({.executable = QStringLiteral("/usr/bin/printf"),
        .arguments = QStringList{QStringLiteral("[%s]\\n")} + arguments, .environment = testEnvironment});

    ASSERT_EQ(result.outcome, Outcome::exit(0)) << text(result.standardError);
    QByteArray expected;
    for (const QString& argument : arguments)
        expected += '[' + argument.toUtf8() + "]\n";
    EXPECT_EQ(text(result.standardOutput), text(expected));
}

TEST(ChildProcessTest, ArgumentZeroIsThePathUnlessGiven)
{
    struct Case {
        std::optional<QString> argumentZero;
        QByteArray expected;
    };
    // The kernel shows a command line as its arguments, each ended by a NUL. Only the first
    // differs between the cases; the file that is run stays /bin/cat.
    const Case cases[] = {
        {std::nullopt, QByteArray("/bin/cat") + '\0' + "/proc/self/cmdline" + '\0'},
        {QStringLiteral("custom name"), QByteArray("custom name") + '\0' + "/proc/self/cmdline" + '\0'},
    };
    for (const Case& testCase : cases) {
        const Finished result = runProgram({.executable = QStringLiteral("/bin/cat"),
            .arguments = {QStringLiteral("/proc/self/cmdline")}, .argumentZero = testCase.argumentZero,
            .environment = testEnvironment});
        ASSERT_EQ(result.outcome, Outcome::exit(0)) << text(result.standardError);
        EXPECT_EQ(text(result.standardOutput), text(testCase.expected));
    }
}

TEST(ChildProcessTest, OutcomeTellsExitStatusFromSignal)
{
    struct Case {
        const char* script;
        Outcome expected;
    };
    // 255 is the largest status a process can exit with. In the last two cases the shell signals
    // itself, so it ends by a signal and has no exit status.
    const Case cases[] = {
        {"exit 0", Outcome::exit(0)},
        {"exit 3", Outcome::exit(3)},
        {"exit 255", Outcome::exit(255)},
        {"kill -TERM $$", Outcome::signal(SIGTERM)},
        {"kill -KILL $$", Outcome::signal(SIGKILL)},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.script);
        ChildProcess child = ChildProcess::launch(shellOptions(QString::fromUtf8(testCase.script)));
        ASSERT_GT(child.pid(), 0);
        // Kept now, because pid() is -1 once the child has been reaped and wasReaped needs the
        // number.
        const pid_t pid = child.pid();
        // Found out by polling, then asked again by waiting: both give the one outcome reaped.
        const std::array<PipeReader*, 0> nothing{};
        while (child.isRunning())
            PipeReader::poll(nothing, 10ms);
        ASSERT_TRUE(child.outcome().has_value());
        EXPECT_EQ(*child.outcome(), testCase.expected);
        EXPECT_EQ(child.wait(), testCase.expected);
        EXPECT_EQ(child.outcome()->isSuccess(), testCase.expected == Outcome::exit(0));
        EXPECT_EQ(child.pid(), -1);
        EXPECT_TRUE(wasReaped(pid));
        // Signals to a reaped child go nowhere; the outcome stays.
        child.terminate();
        // For the system's kill, a pid of -1 means every process the caller may signal. As pid()
        // is -1 here, this call and the one before it must not pass that number on.
        child.kill();
        EXPECT_FALSE(child.isRunning());
        EXPECT_EQ(child.wait(), testCase.expected);
    }
}

TEST(ChildProcessTest, KillEndsAChildThatIgnoresTerminate)
{
    TestPipe input = makeTestPipe();
    // The first read holds the shell until the test has sent SIGTERM; the second keeps it alive
    // until SIGKILL, which cannot be ignored.
    ChildProcess::LaunchOptions options = shellOptions(
        QStringLiteral("trap '' TERM; echo ready; read line; echo \"alive $line\"; read line"));
    options.standardInput = ChildProcess::Input::descriptor(input.readEnd.get());
    ChildProcess child = ChildProcess::launch(options);

    QByteArray collected;
    // Waits until the trap is in place. A SIGTERM that came earlier would end the shell and the
    // test would fail by chance.
    ASSERT_TRUE(readUntil(child.standardOutput(), collected, "ready\n"));
    child.terminate();
    // The line is written after SIGTERM was sent; only a child that survived it can answer.
    writeAll(input.writeEnd.get(), "1\n");
    ASSERT_TRUE(readUntil(child.standardOutput(), collected, "alive 1\n")) << text(collected);
    EXPECT_TRUE(child.isRunning());

    child.kill();
    EXPECT_EQ(child.wait(), Outcome::signal(SIGKILL));
}

// This process's signal state around one spawn, put back however the test ends.
class SignalStateGuard {
public:
    // An ignored signal and a blocked one are separate states, and both survive exec, unlike a
    // handler, which exec resets. Each therefore needs its own case.
    enum class Change { IgnoreTerminate, BlockTerminate };

    // Ignoring applies to the whole process, blocking only to the calling thread. The launch must
    // therefore happen on the thread that made the guard.
    explicit SignalStateGuard(Change change) : m_change(change)
    {
        if (change == Change::IgnoreTerminate) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGTERM, &ignore, &m_previousAction);
        } else {
            sigset_t terminate;
            sigemptyset(&terminate);
            sigaddset(&terminate, SIGTERM);
            ::pthread_sigmask(SIG_BLOCK, &terminate, &m_previousMask);
        }
    }
    // Puts back only the state that the constructor saved; the other saved field was never filled.
    ~SignalStateGuard()
    {
        if (m_change == Change::IgnoreTerminate)
            ::sigaction(SIGTERM, &m_previousAction, nullptr);
        else
            ::pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
    }
    SignalStateGuard(const SignalStateGuard&) = delete;
    SignalStateGuard& operator=(const SignalStateGuard&) = delete;

private:
    Change m_change;
    struct sigaction m_previousAction {};
    sigset_t m_previousMask{};
};

TEST(ChildProcessTest, ChildStartsWithDefaultSignalsWhateverThisProcessSet)
{
    const std::pair<SignalStateGuard::Change, const char*> cases[] = {
        {SignalStateGuard::Change::IgnoreTerminate, "SIGTERM ignored here"},
        {SignalStateGuard::Change::BlockTerminate, "SIGTERM blocked here"},
    };
    for (const auto& [change, name] : cases) {
        SCOPED_TRACE(name);
        TestPipe input = makeTestPipe();
        ChildProcess::LaunchOptions options = shellOptions(QStringLiteral("read line; exit 0"));
        options.standardInput = ChildProcess::Input::descriptor(input.readEnd.get());
        std::optional<ChildProcess> child;
        {
            // The guard covers the launch alone, since that is when a child takes over signal
            // state. The optional lets the child live on after the guard has restored this
            // process.
            SignalStateGuard guard(change);
            child.emplace(ChildProcess::launch(options));
        }
        child->terminate();
        // A child that inherited the ignored or blocked SIGTERM would read this line and exit 0 instead.
        writeAll(input.writeEnd.get(), "go\n");
        EXPECT_EQ(child->wait(), Outcome::signal(SIGTERM));
    }
}

TEST(ChildProcessTest, LargeOutputAndStandardErrorAreCapturedApart)
{
    // A megabyte is far more than a Linux pipe holds by default, so the child can only finish if
    // its output is read while it runs. The shell's status is that of the closing echo.
    const Finished result = runProgram(shellOptions(
        QStringLiteral("yes 0123456789abcdef | head -c 1048576; echo finished >&2")));

    ASSERT_EQ(result.outcome, Outcome::exit(0)) << text(result.standardError);
    QByteArray expected;
    // Each line has 17 bytes, so 61680 lines make 1048560 and one more is needed, giving 1048577.
    // Cutting off one byte leaves a last line without its newline, just as head does.
    while (expected.size() < 1048576)
        expected += "0123456789abcdef\n";
    expected.truncate(1048576);
    ASSERT_EQ(result.standardOutput.size(), expected.size());
    // Compared as a plain truth value so that a failure does not print two megabytes.
    EXPECT_TRUE(result.standardOutput == expected);
    EXPECT_EQ(text(result.standardError), "finished\n");
}

TEST(ChildProcessTest, FinishedPipesReportEndOfFile)
{
    ChildProcess child = ChildProcess::launch(shellOptions(QStringLiteral("echo out; echo err >&2")));
    const Finished result = runToEnd(child);
    ASSERT_EQ(result.outcome, Outcome::exit(0));
    EXPECT_EQ(text(result.standardOutput), "out\n");
    EXPECT_EQ(text(result.standardError), "err\n");
    EXPECT_TRUE(child.standardOutput().atEndOfFile());
    EXPECT_TRUE(child.standardError().atEndOfFile());
    std::array<char, 16> buffer{};
    // Draining again after the end, and once more after close, must repeat the end of file, so a
    // loop that stops on that result stops in either state.
    EXPECT_EQ(child.standardOutput().drain(buffer, {}), PipeReader::DrainResult::EndOfFile);
    child.standardOutput().close();
    EXPECT_FALSE(child.standardOutput().isOpen());
    EXPECT_EQ(child.standardOutput().drain(buffer, {}), PipeReader::DrainResult::EndOfFile);
}

TEST(ChildProcessTest, StandardErrorCanGoToTheNullDevice)
{
    ChildProcess::LaunchOptions options = shellOptions(QStringLiteral("echo out; echo err >&2"));
    options.standardError = ChildProcess::Output::nullDevice();
    ChildProcess child = ChildProcess::launch(options);
    // There is no pipe to read when the stream goes to the null device, so the reader is closed
    // from the start and runToEnd has to cope with that.
    EXPECT_FALSE(child.standardError().isOpen());
    const Finished result = runToEnd(child);
    ASSERT_EQ(result.outcome, Outcome::exit(0));
    EXPECT_EQ(text(result.standardOutput), "out\n");
    EXPECT_TRUE(result.standardError.isEmpty());
}

// Makes a descriptor of this process refer to another file for the life of the scope.
class DescriptorSwap {
public:
    // The duplicate is taken before dup2 replaces the target, and from 3 upwards so that it never
    // occupies a standard stream's number. If the target was not open, duplicating fails and
    // leaves an invalid m_saved.
    DescriptorSwap(int target, int replacement) : m_target(target), m_saved(::fcntl(target, F_DUPFD_CLOEXEC, 3))
    {
        if (::dup2(replacement, target) < 0)
            throw std::system_error(errno, std::generic_category(), "dup2");
    }
    ~DescriptorSwap()
    {
        // An invalid copy means that the target was closed before the swap, so closing it brings
        // that state back.
        if (m_saved.isValid())
            ::dup2(m_saved.get(), m_target);
        else
            ::close(m_target);
    }
    DescriptorSwap(const DescriptorSwap&) = delete;
    DescriptorSwap& operator=(const DescriptorSwap&) = delete;

private:
    int m_target;
    UniqueFd m_saved;
};

TEST(ChildProcessTest, StandardOutputGoesToTheCallersDescriptor)
{
    enum class Where { OrdinaryNumber, ThisProcessesDescriptorZero };
    for (const Where where : {Where::OrdinaryNumber, Where::ThisProcessesDescriptorZero}) {
        SCOPED_TRACE(where == Where::OrdinaryNumber ? "ordinary descriptor" : "descriptor 0");
        // An unnamed file in memory: the child writes into it, and this process reads it back
        // through its own descriptor.
        const UniqueFd file(::memfd_create("child-output", MFD_CLOEXEC));
        ASSERT_TRUE(file.isValid());
        Finished result;
        {
            // Handing over this process's own descriptor 0 checks that the child's standard input, set up
            // first, does not overwrite the source of its standard output.
            std::optional<DescriptorSwap> swap;
            int given = file.get();
            if (where == Where::ThisProcessesDescriptorZero) {
                // dup2 does not copy the close-on-exec flag, so descriptor 0 now refers to the
                // file as an inheritable descriptor.
                swap.emplace(STDIN_FILENO, file.get());
                given = STDIN_FILENO;
            }
            ChildProcess::LaunchOptions options = shellOptions(QStringLiteral("printf hello; printf oops >&2"));
            options.standardOutput = ChildProcess::Output::descriptor(given);
            ChildProcess child = ChildProcess::launch(options);
            EXPECT_FALSE(child.standardOutput().isOpen());
            result = runToEnd(child);
            // The caller's descriptor is still the caller's.
            EXPECT_NE(::fcntl(given, F_GETFD), -1);
        }
        ASSERT_EQ(result.outcome, Outcome::exit(0)) << text(result.standardError);
        EXPECT_TRUE(result.standardOutput.isEmpty());
        EXPECT_EQ(text(result.standardError), "oops");
        std::array<char, 64> contents{};
        // The child's writing moved the file offset that both processes share, to 5 after "hello".
        // A plain read would start there and find nothing, so the position is given.
        const ssize_t size = ::pread(file.get(), contents.data(), contents.size(), 0);
        EXPECT_EQ(std::string(contents.data(), static_cast<std::size_t>(std::max<ssize_t>(size, 0))), "hello");
    }
}

TEST(ChildProcessTest, PollLeavesOutAPipeAtEndOfFile)
{
    TestPipe input = makeTestPipe();
    // The exec line closes the shell's standard output while the shell itself goes on, which
    // separates the end of the pipe from the end of the child.
    ChildProcess::LaunchOptions options = shellOptions(QStringLiteral("echo first; read line; exec >&-; read line"));
    options.standardInput = ChildProcess::Input::descriptor(input.readEnd.get());
    options.standardError = ChildProcess::Output::nullDevice();
    ChildProcess child = ChildProcess::launch(options);
    PipeReader& output = child.standardOutput();
    // The second reader was never open, because errors go to the null device. It stands in the
    // list to show that poll passes over it, so the count below is 1.
    const std::array<PipeReader*, 2> pipes{&output, &child.standardError()};
    std::array<char, 64> buffer{};

    // Data waiting: the open pipe is reported.
    int ready = 0;
    while (ready == 0)
        ready = PipeReader::poll(pipes, 100ms);
    EXPECT_EQ(ready, 1);
    QByteArray collected;
    // The child is waiting in its first read with its output still open, so the end of file cannot
    // come yet and Pending is the only right answer.
    while (!collected.contains('\n'))
        ASSERT_EQ(output.drain(buffer, appendTo(collected)), PipeReader::DrainResult::Pending);
    EXPECT_EQ(text(collected), "first\n");

    // The child closes its standard output but goes on running.
    writeAll(input.writeEnd.get(), "close\n");
    while (output.drain(buffer, appendTo(collected)) == PipeReader::DrainResult::Pending)
        PipeReader::poll(pipes, 100ms);
    EXPECT_TRUE(output.atEndOfFile());
    EXPECT_TRUE(output.isOpen());
    ASSERT_TRUE(child.isRunning());
    // The descriptor itself keeps reporting its hang-up; the poll must not.
    pollfd raw{output.descriptor(), POLLIN | POLLHUP, 0};
    EXPECT_EQ(::poll(&raw, 1, 0), 1);
    // If a finished pipe counted as ready, a loop waiting on several pipes would return at once
    // each time and spin until the child ended.
    EXPECT_EQ(PipeReader::poll(pipes, 0ms), 0);

    writeAll(input.writeEnd.get(), "end\n");
    EXPECT_EQ(child.wait(), Outcome::exit(0));
}

TEST(ChildProcessTest, LaunchFailureCarriesTheSpawnError)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString notExecutable = folder.filePath(QStringLiteral("script.sh"));
    {
        QFile file(notExecutable);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
    }
    // The file exists and has a proper script line but no execute bit for anyone, which is refused
    // even to root.
    ASSERT_TRUE(QFile::setPermissions(notExecutable, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

    // A missing file and a missing folder give the same error; a file that may not be executed and
    // a folder given as the program both give EACCES.
    const std::pair<QString, int> cases[] = {
        {folder.filePath(QStringLiteral("missing")), ENOENT},
        {QStringLiteral("/nonexistent-folder/tool"), ENOENT},
        {notExecutable, EACCES},
        {folder.path(), EACCES},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path.toStdString());
        try {
            ChildProcess::launch({.executable = path, .environment = testEnvironment});
            ADD_FAILURE() << "launch succeeded";
        } catch (const std::system_error& error) {
            // Error codes are equal only if number and category both match, so the launch has to
            // report plain errno values in the generic category.
            EXPECT_EQ(error.code(), std::error_code(expected, std::generic_category())) << error.what();
        }
    }
}

TEST(ChildProcessTest, MalformedLaunchOptionsAreRefused)
{
    struct Case {
        const char* name;
        ChildProcess::LaunchOptions options;
    };
    // These must be told apart from spawn failures by their exception type. A bare name is
    // refused, not searched for in PATH. A NUL would end the C string early, so the program would
    // silently receive a shorter argument.
    const Case cases[] = {
        {"bare name", {.executable = QStringLiteral("sh")}},
        {"relative path", {.executable = QStringLiteral("bin/sh")}},
        {"dot path", {.executable = QStringLiteral("./sh")}},
        {"empty path", {.executable = QString()}},
        {"NUL in an argument", {.executable = QStringLiteral("/bin/true"), .arguments = {QString(QChar(u'\0'))}}},
        {"entry without =", {.executable = QStringLiteral("/bin/true"), .environment = {QStringLiteral("PATH")}}},
        {"entry without a name", {.executable = QStringLiteral("/bin/true"), .environment = {QStringLiteral("=x")}}},
        {"negative descriptor",
            {.executable = QStringLiteral("/bin/true"), .standardOutput = ChildProcess::Output::descriptor(-1)}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_THROW(ChildProcess::launch(testCase.options), std::invalid_argument);
    }
}

TEST(ChildProcessTest, NoChildOutlivesItsObject)
{
    // Thirty seconds is far longer than the test takes, so a child found reaped was ended by its
    // object and did not simply run out.
    const ChildProcess::LaunchOptions sleeper{.executable = QStringLiteral("/bin/sleep"),
        .arguments = {QStringLiteral("30")}, .environment = testEnvironment};

    {
        ChildProcess child = ChildProcess::launch(sleeper);
        const pid_t pid = child.pid();
        ASSERT_TRUE(child.isRunning());
        { ChildProcess gone = std::move(child); }
        EXPECT_TRUE(wasReaped(pid)) << "destroyed after a move";
        // The moved-from object must own nothing; otherwise two objects would act on one pid.
        EXPECT_EQ(child.pid(), -1);
        EXPECT_FALSE(child.isRunning());
    }
    {
        pid_t pid = -1;
        {
            ChildProcess child = ChildProcess::launch(sleeper);
            pid = child.pid();
        }
        EXPECT_TRUE(wasReaped(pid)) << "destroyed while running";
    }
    {
        ChildProcess child = ChildProcess::launch(sleeper);
        const pid_t first = child.pid();
        // The new child starts before the assignment ends the old one. The first pid is still
        // taken at that moment, so the two numbers cannot be the same.
        child = ChildProcess::launch(sleeper);
        const pid_t second = child.pid();
        EXPECT_TRUE(wasReaped(first)) << "overwritten by another child";
        EXPECT_TRUE(child.isRunning());
        child.terminate();
        EXPECT_EQ(child.wait(), Outcome::signal(SIGTERM));
        EXPECT_TRUE(wasReaped(second));
    }
}

TEST(ChildProcessTest, SpawningLeavesNoDescriptorBehind)
{
    const std::size_t before = openDescriptorCount();
    // Each round goes through launches that succeed, launches that fail in the spawn, options that
    // are refused and a child destroyed while running. A descriptor lost on any of these paths
    // shows in the final count.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(runProgram(shellOptions(QStringLiteral("echo out; echo err >&2"))).outcome, Outcome::exit(0));
        EXPECT_THROW(ChildProcess::launch({.executable = QStringLiteral("/nonexistent/tool")}), std::system_error);
        EXPECT_THROW(ChildProcess::launch({.executable = QStringLiteral("/tmp")}), std::system_error);
        EXPECT_THROW(ChildProcess::launch({.executable = QStringLiteral("sh")}), std::invalid_argument);
        {
            ChildProcess running = ChildProcess::launch({.executable = QStringLiteral("/bin/sleep"),
                .arguments = {QStringLiteral("30")}, .environment = testEnvironment});
        }
        {
            TestPipe input = makeTestPipe();
            ChildProcess::LaunchOptions options = shellOptions(QStringLiteral("cat"));
            options.standardInput = ChildProcess::Input::descriptor(input.readEnd.get());
            options.standardOutput = ChildProcess::Output::nullDevice();
            options.standardError = ChildProcess::Output::nullDevice();
            ChildProcess child = ChildProcess::launch(options);
            // cat ends only when the last write end of its input is closed. The exit below
            // therefore also shows that the child held no copy of this one.
            input.writeEnd.reset();
            EXPECT_EQ(child.wait(), Outcome::exit(0));
        }
    }
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST(ChildProcessTest, ArgumentsKeepTheBytesOfANameThatIsNotUtf8)
{
    // "caf\xe9" is not UTF-8; Qt's own decoding would have turned it into "caf\xef\xbf\xbd", the name of another
    // file, which is given here too so that the two cannot be confused.
    const QByteArray notUtf8("caf\xe9.mp4");
    // These three bytes are the UTF-8 form of U+FFFD, the replacement character. They are valid
    // UTF-8, so this name must pass through unchanged as well.
    const QByteArray misreading("caf\xef\xbf\xbd.mp4");
    const Finished run = runProgram({.executable = QStringLiteral("/usr/bin/printf"),
        .arguments = {QStringLiteral("%s|%s"), sorvane::decodeFileName(notUtf8), sorvane::decodeFileName(misreading)},
        .environment = testEnvironment});
    EXPECT_EQ(run.outcome, Outcome::exit(0));
    // Compared in hexadecimal, so a failure shows the exact bytes instead of two names that may
    // look alike.
    EXPECT_EQ(run.standardOutput.toHex(), (notUtf8 + '|' + misreading).toHex());
}

// The program is a forked process that starts a sleeping child from a thread that then ends, as a task's
// thread does, and is killed outright. This process becomes the subreaper for the while, so the orphan comes
// back to it and its end can be waited for: killed by the kernel, not run out its 30 seconds.
TEST(ChildProcessTest, AChildDoesNotOutliveAProgramKilledOutright)
{
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // A destructor gives up the role, so it also happens when a fatal assertion leaves the test
    // early.
    struct SubreaperEnd {
        ~SubreaperEnd() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    } subreaperEnd;
    TestPipe report = makeTestPipe();
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        // Kept here, never reaped or killed: the program is killed before its objects could do either.
        ChildProcess kept;
        // Linux ties a parent-death signal to the thread that created the child, not to its whole
        // process. Starting the child from a thread that ends makes that difference visible.
        std::thread starter([&kept] {
            kept = ChildProcess::launch({.executable = QStringLiteral("/bin/sleep"), .arguments = {QStringLiteral("30")},
                .environment = testEnvironment});
        });
        // Joined before the pid is reported, so the starting thread is surely gone when the test
        // looks whether the sleeper is alive.
        starter.join();
        const pid_t sleeper = kept.pid();
        [[maybe_unused]] const ssize_t written = ::write(report.writeEnd.get(), &sleeper, sizeof sleeper);
        for (;;)
            ::pause();
    }
    // With this copy closed, a program that died before reporting gives the read below an end of
    // file instead of leaving it waiting.
    report.writeEnd.reset();
    pid_t sleeper = -1;
    ASSERT_EQ(::read(report.readEnd.get(), &sleeper, sizeof sleeper), static_cast<ssize_t>(sizeof sleeper));
    ASSERT_GT(sleeper, 0);
    // The thread that started the child has ended; the child must not have gone with it.
    EXPECT_EQ(::kill(sleeper, 0), 0);
    ASSERT_EQ(::kill(program, SIGKILL), 0);
    int status = 0;
    // Waited for first: the orphan is handed to this process while the program exits, so once this
    // returns, the sleeper can be waited for as a child of this process.
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    ASSERT_EQ(::waitpid(sleeper, &status, 0), sleeper);
    // A sleeper that ran its full time would have exited with status 0. Only a death by SIGKILL
    // shows that it was ended along with the program.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "wait status " << status;
}

} // namespace
