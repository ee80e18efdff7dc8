#include "platform/ChildProcess.h"

#include "platform/FileUrl.h"
#include "platform/PosixError.h"

#include <QByteArray>

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sorvane {

namespace {

constexpr char nullDevicePath[] = "/dev/null";

// posix_spawn's file actions, destroyed on every path.
class FileActions {
public:
    FileActions()
    {
        if (const int error = ::posix_spawn_file_actions_init(&m_actions); error != 0)
            throw posixError(error);
    }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&m_actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    posix_spawn_file_actions_t* get() noexcept { return &m_actions; }

    void openNullDevice(int target, int flags) { check(::posix_spawn_file_actions_addopen(&m_actions, target, nullDevicePath, flags, 0)); }
    void duplicate(int source, int target) { check(::posix_spawn_file_actions_adddup2(&m_actions, source, target)); }
    void closeFrom(int lowest) { check(::posix_spawn_file_actions_addclosefrom_np(&m_actions, lowest)); }

private:
    static void check(int error)
    {
        if (error != 0)
            throw posixError(error);
    }
    posix_spawn_file_actions_t m_actions;
};

// posix_spawn's attributes, destroyed on every path.
class SpawnAttributes {
public:
    SpawnAttributes()
    {
        if (const int error = ::posix_spawnattr_init(&m_attributes); error != 0)
            throw posixError(error);
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&m_attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    posix_spawnattr_t* get() noexcept { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

// Text handed to the child as a C string, in the bytes a file name of that text has (so that a name that
// is not UTF-8 reaches the child whole). A NUL would silently cut an argument short and so change what the
// child is told; it is refused instead.
QByteArray encodeForChild(const QString& text, const char* what)
{
    if (text.contains(QChar(u'\0')))
        throw std::invalid_argument(std::string("ChildProcess: NUL character in ") + what);
    return encodeFileName(text);
}

// The descriptor the child is to receive on one of 0, 1 and 2. A source that itself is one of them would be
// overwritten by an earlier redirection in the child (the caller's descriptor 0 made the child's standard
// output, while standard input becomes the null device first), so such a source is first copied above 2.
int sourceAboveStandardStreams(int fd, std::vector<UniqueFd>& copies)
{
    if (fd < 0)
        throw std::invalid_argument("ChildProcess: a caller's descriptor must not be negative");
    if (fd > STDERR_FILENO)
        return fd;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (copy < 0)
        throwPosixError();
    copies.emplace_back(copy);
    return copy;
}

// A pipe for one captured stream: this process's reading end, non-blocking before the child exists, and
// the writing end the child receives. Only the reading end is non-blocking: the child writes blocking, as
// any program expects of its standard output, and simply waits while the pipe is full.
struct CapturePipe {
    PipeReader reader;
    UniqueFd writeEnd;
};

CapturePipe makeCapturePipe()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throwPosixError();
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    return CapturePipe{PipeReader(std::move(readEnd)), std::move(writeEnd)};
}

// Sets up one of the child's output streams; returns the reader of a captured one.
PipeReader redirectOutput(const ChildProcess::Output& output, int target, FileActions& actions,
    std::vector<UniqueFd>& copies, std::vector<UniqueFd>& writeEnds)
{
    switch (output.kind()) {
    case ChildProcess::Output::Kind::Capture: {
        CapturePipe pipe = makeCapturePipe();
        actions.duplicate(sourceAboveStandardStreams(pipe.writeEnd.get(), copies), target);
        writeEnds.push_back(std::move(pipe.writeEnd));
        return std::move(pipe.reader);
    }
    case ChildProcess::Output::Kind::NullDevice:
        actions.openNullDevice(target, O_WRONLY);
        return PipeReader();
    case ChildProcess::Output::Kind::Descriptor:
        actions.duplicate(sourceAboveStandardStreams(output.fd(), copies), target);
        return PipeReader();
    }
    throw std::logic_error("ChildProcess: unknown output kind");
}

} // namespace

ChildProcess ChildProcess::launch(const LaunchOptions& options)
{
    if (!options.executable.startsWith(u'/'))
        throw std::invalid_argument("ChildProcess needs an absolute executable path, not \""
            + options.executable.toStdString() + "\"");

    const QByteArray path = encodeForChild(options.executable, "the executable path");
    std::vector<QByteArray> argumentTexts;
    argumentTexts.reserve(static_cast<std::size_t>(options.arguments.size()) + 1);
    argumentTexts.push_back(options.argumentZero ? encodeForChild(*options.argumentZero, "argument zero") : path);
    for (const QString& argument : options.arguments)
        argumentTexts.push_back(encodeForChild(argument, "an argument"));
    std::vector<QByteArray> environmentTexts;
    environmentTexts.reserve(static_cast<std::size_t>(options.environment.size()));
    for (const QString& entry : options.environment) {
        if (entry.indexOf(u'=') <= 0)
            throw std::invalid_argument("ChildProcess: an environment entry must read NAME=value");
        environmentTexts.push_back(encodeForChild(entry, "an environment entry"));
    }

    // The vectors handed to posix_spawn point into the texts above, which outlive the call.
    std::vector<char*> argv;
    argv.reserve(argumentTexts.size() + 1);
    for (QByteArray& text : argumentTexts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(environmentTexts.size() + 1);
    for (QByteArray& text : environmentTexts)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    // The file actions run in order in the child: the three standard streams first, then every other
    // descriptor is closed. Our own descriptors are close-on-exec as well; closefrom also catches those of
    // code that opened descriptors without it.
    FileActions actions;
    std::vector<UniqueFd> copies;
    std::vector<UniqueFd> writeEnds;
    if (options.standardInput.isNullDevice())
        actions.openNullDevice(STDIN_FILENO, O_RDONLY);
    else
        actions.duplicate(sourceAboveStandardStreams(options.standardInput.fd(), copies), STDIN_FILENO);
    PipeReader standardOutput = redirectOutput(options.standardOutput, STDOUT_FILENO, actions, copies, writeEnds);
    PipeReader standardError = redirectOutput(options.standardError, STDERR_FILENO, actions, copies, writeEnds);
    actions.closeFrom(STDERR_FILENO + 1);

    // Whatever this process ignores or blocks (a runner may ignore SIGPIPE, a thread may block signals) is
    // not the child's business: every signal starts at its default action and none is blocked.
    SpawnAttributes attributes;
    sigset_t allSignals;
    sigset_t noSignals;
    sigfillset(&allSignals);
    sigemptyset(&noSignals);
    if (const int error = ::posix_spawnattr_setsigdefault(attributes.get(), &allSignals); error != 0)
        throw posixError(error);
    if (const int error = ::posix_spawnattr_setsigmask(attributes.get(), &noSignals); error != 0)
        throw posixError(error);
    if (const int error = ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        error != 0)
        throw posixError(error);

    pid_t pid = -1;
    if (const int error = ::posix_spawn(&pid, path.constData(), actions.get(), attributes.get(), argv.data(), envp.data());
        error != 0)
        throw posixError(error);

    // From here on nothing may throw before the object owns the child, so that it is reaped on every path.
    ChildProcess child;
    child.m_pid = pid;
    child.m_standardOutput = std::move(standardOutput);
    child.m_standardError = std::move(standardError);
    // The child holds its own copies of the writing ends; ours must go, or the readers would never see the
    // end of the child's output.
    writeEnds.clear();
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
    , m_outcome(std::exchange(other.m_outcome, std::nullopt))
    , m_standardOutput(std::move(other.m_standardOutput))
    , m_standardError(std::move(other.m_standardError))
{
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        reapNow();
        m_pid = std::exchange(other.m_pid, -1);
        m_outcome = std::exchange(other.m_outcome, std::nullopt);
        m_standardOutput = std::move(other.m_standardOutput);
        m_standardError = std::move(other.m_standardError);
    }
    return *this;
}

ChildProcess::~ChildProcess()
{
    reapNow();
}

bool ChildProcess::isRunning()
{
    if (m_pid <= 0)
        return false;
    for (;;) {
        int status = 0;
        const pid_t result = ::waitpid(m_pid, &status, WNOHANG);
        if (result == 0)
            return true;
        if (result == m_pid)
            return !recordStatus(status);
        if (errno == EINTR)
            continue;
        // Someone else reaped the child; its number may already belong to another process.
        const int error = errno;
        m_pid = -1;
        throw posixError(error);
    }
}

void ChildProcess::terminate() noexcept
{
    if (m_pid > 0)
        ::kill(m_pid, SIGTERM);
}

void ChildProcess::kill() noexcept
{
    if (m_pid > 0)
        ::kill(m_pid, SIGKILL);
}

ChildProcess::Outcome ChildProcess::wait()
{
    if (m_pid <= 0) {
        if (m_outcome)
            return *m_outcome;
        throw std::logic_error("ChildProcess::wait without a child");
    }
    for (;;) {
        int status = 0;
        const pid_t result = ::waitpid(m_pid, &status, 0);
        if (result == m_pid) {
            if (recordStatus(status))
                return *m_outcome;
            continue;
        }
        if (result < 0 && errno == EINTR)
            continue;
        const int error = errno;
        m_pid = -1;
        throw posixError(error);
    }
}

void ChildProcess::reapNow() noexcept
{
    if (m_pid <= 0)
        return;
    // A child that already ended is a zombie until reaped and keeps its number, so the signal cannot
    // reach anyone else.
    ::kill(m_pid, SIGKILL);
    for (;;) {
        int status = 0;
        const pid_t result = ::waitpid(m_pid, &status, 0);
        if (result == m_pid && recordStatus(status))
            return;
        if (result < 0 && errno != EINTR)
            break;
    }
    m_pid = -1;
}

bool ChildProcess::recordStatus(int status) noexcept
{
    if (WIFEXITED(status))
        m_outcome = Outcome::exit(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        m_outcome = Outcome::signal(WTERMSIG(status));
    else
        return false;
    m_pid = -1;
    return true;
}

} // namespace sorvane
