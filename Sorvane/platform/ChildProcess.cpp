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

#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sorvane {

namespace {

constexpr char nullDevicePath[] = "/dev/null";

// What the new child does between the clone and the program: put one source on each standard stream (a
// negative source opens the null device with the given flags), then close everything else.
struct ChildStream {
    int target;
    int source;
    int nullDeviceFlags;
};

// Everything the child needs, prepared by the caller before the clone, since the child may do nothing but
// call the kernel. The child reports a failure before the program runs in `error`.
struct ChildPlan {
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    ChildStream streams[3] = {};
    pid_t parent = 0;
    int niceValue = 0;
    int error = 0;
};

// The kernel's own layout of a signal action, as rt_sigaction takes it (not the C library's).
struct KernelSignalAction {
    void (*handler)(int) = SIG_DFL;
    unsigned long flags = 0;
    void (*restorer)() = nullptr;
    unsigned long mask = 0;
};
constexpr long kernelSignalSetSize = sizeof(unsigned long);
constexpr long highestSignal = 64;

__attribute__((no_sanitize("address", "undefined"))) int failInChild(ChildPlan& plan)
{
    plan.error = errno != 0 ? errno : EIO;
    return 127;
}

// The child, on its own small stack, sharing the launcher's memory until the program replaces it (the
// launcher waits meanwhile). It calls the kernel directly: nothing of the C library's locks, the launcher's
// errno aside, or of a sanitizer's bookkeeping is touched from a process that is about to become another.
__attribute__((no_sanitize("address", "undefined"))) int runChild(void* argument)
{
    ChildPlan& plan = *static_cast<ChildPlan*>(argument);
    // Whatever this process catches or ignores is not the child's business: every signal starts at its default
    // action. The mask stays full (the launcher's) until the last step, so no handler of this process can run
    // in the child before its action is reset.
    const KernelSignalAction defaultAction;
    for (long signalNumber = 1; signalNumber <= highestSignal; ++signalNumber) {
        if (signalNumber != SIGKILL && signalNumber != SIGSTOP)
            ::syscall(SYS_rt_sigaction, signalNumber, &defaultAction, nullptr, kernelSignalSetSize);
    }
    // The child must not outlive this program, even one killed outright: the kernel sends it SIGKILL when the
    // thread that started it (the launcher, which lives as long as the program) ends.
    if (::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0)
        return failInChild(plan);
    // The program may have ended between the clone and the request; no signal would come then.
    if (::syscall(SYS_getppid) != plan.parent) {
        errno = ESRCH;
        return failInChild(plan);
    }
    // The child runs as nicely as the thread that asked for it (a later raise may fail; it is not needed).
    ::syscall(SYS_setpriority, PRIO_PROCESS, 0, plan.niceValue);
    for (const ChildStream& stream : plan.streams) {
        int source = stream.source;
        if (source < 0) {
            source = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, nullDevicePath, stream.nullDeviceFlags, 0));
            if (source < 0)
                return failInChild(plan);
            if (source == stream.target)
                continue;
        }
        if (::syscall(SYS_dup3, source, stream.target, 0) < 0)
            return failInChild(plan);
        if (stream.source < 0)
            ::syscall(SYS_close, source);
    }
    // Our own descriptors are close-on-exec as well; this also catches those of code that opened descriptors
    // without it.
    if (::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, 0) != 0)
        return failInChild(plan);
    const unsigned long noSignals = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &noSignals, nullptr, kernelSignalSetSize);
    ::syscall(SYS_execve, plan.path, plan.argv, plan.envp);
    return failInChild(plan);
}

// The one thread every child is started from. The kernel's parent-death signal follows the thread that
// started a child, not the process: a child started from a task's or a pool's thread would be killed when
// that thread ends, however long its owner still needs it. This thread lives as long as the program (it is
// never joined), so a child is killed exactly when the program ends, however it ends.
class Launcher {
public:
    // The launcher of this process. A process made by fork has none of its parent's threads, so it gets a
    // launcher of its own; the parent's copy is left alone (its locks may be held by threads that are gone).
    // Never destroyed: a child may still be started while static objects are being destroyed.
    static Launcher& instance()
    {
        static const int registered = ::pthread_atfork(lockCreation, unlockCreation, unlockCreation);
        (void)registered;
        const std::lock_guard lock(creation());
        static Launcher* launcher = nullptr;
        if (launcher == nullptr || launcher->m_process != ::getpid())
            launcher = new Launcher;
        return *launcher;
    }

    // Starts the child of the plan from the launcher's thread; answers its pid or throws the POSIX error.
    pid_t start(ChildPlan& plan)
    {
        const std::lock_guard oneAtATime(m_callers);
        std::unique_lock lock(m_mutex);
        m_plan = &plan;
        m_finished = false;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_finished; });
        m_plan = nullptr;
        if (m_pid < 0)
            throw posixError(m_error);
        return m_pid;
    }

private:
    // Held across a fork, so that the new process never inherits it locked by a thread it does not have.
    static std::mutex& creation()
    {
        static std::mutex* const mutex = new std::mutex;
        return *mutex;
    }
    static void lockCreation() { creation().lock(); }
    static void unlockCreation() { creation().unlock(); }

    Launcher()
        : m_process(::getpid())
    {
        std::thread thread([this] { run(); });
        thread.detach();
    }

    [[noreturn]] void run()
    {
        // No signal is handled on this thread, so none can reach a child before it reset its actions.
        sigset_t allSignals;
        sigfillset(&allSignals);
        ::pthread_sigmask(SIG_SETMASK, &allSignals, nullptr);
        for (;;) {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_plan != nullptr && !m_finished; });
            m_pid = cloneChild(*m_plan, m_error);
            m_finished = true;
            m_changed.notify_all();
        }
    }

    static pid_t cloneChild(ChildPlan& plan, int& error)
    {
        // The child only runs the raw calls above on it; the program it becomes gets a stack of its own.
        constexpr std::size_t stackSize = 64 * 1024;
        void* const stack = ::mmap(nullptr, stackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (stack == MAP_FAILED) {
            error = errno;
            return -1;
        }
        plan.parent = ::getpid();
        plan.error = 0;
        // CLONE_VFORK: this thread sleeps until the child runs its program or gives up, so the plan's memory
        // stays as the child reads it.
        const pid_t pid = ::clone(runChild, static_cast<char*>(stack) + stackSize, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
        error = errno;
        ::munmap(stack, stackSize);
        if (pid < 0)
            return -1;
        if (plan.error != 0) {
            // The child never ran the program; it is reaped here, where no owner knows it yet.
            error = plan.error;
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return -1;
        }
        return pid;
    }

    const pid_t m_process;
    std::mutex m_callers;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    ChildPlan* m_plan = nullptr;
    bool m_finished = false;
    pid_t m_pid = -1;
    int m_error = 0;
};

// The nice value of the calling thread, which its children keep.
int callingThreadNiceValue()
{
    errno = 0;
    const int value = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    return errno == 0 ? value : 0;
}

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
PipeReader redirectOutput(const ChildProcess::Output& output, ChildStream& stream, std::vector<UniqueFd>& copies,
    std::vector<UniqueFd>& writeEnds)
{
    switch (output.kind()) {
    case ChildProcess::Output::Kind::Capture: {
        CapturePipe pipe = makeCapturePipe();
        stream.source = sourceAboveStandardStreams(pipe.writeEnd.get(), copies);
        writeEnds.push_back(std::move(pipe.writeEnd));
        return std::move(pipe.reader);
    }
    case ChildProcess::Output::Kind::NullDevice:
        stream.source = -1;
        return PipeReader();
    case ChildProcess::Output::Kind::Descriptor:
        stream.source = sourceAboveStandardStreams(output.fd(), copies);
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

    // The vectors handed to the child point into the texts above, which outlive its start.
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

    ChildPlan plan;
    plan.path = path.constData();
    plan.argv = argv.data();
    plan.envp = envp.data();
    plan.niceValue = callingThreadNiceValue();
    plan.streams[0] = {STDIN_FILENO, -1, O_RDONLY};
    plan.streams[1] = {STDOUT_FILENO, -1, O_WRONLY};
    plan.streams[2] = {STDERR_FILENO, -1, O_WRONLY};
    std::vector<UniqueFd> copies;
    std::vector<UniqueFd> writeEnds;
    if (!options.standardInput.isNullDevice())
        plan.streams[0].source = sourceAboveStandardStreams(options.standardInput.fd(), copies);
    PipeReader standardOutput = redirectOutput(options.standardOutput, plan.streams[1], copies, writeEnds);
    PipeReader standardError = redirectOutput(options.standardError, plan.streams[2], copies, writeEnds);

    const pid_t pid = Launcher::instance().start(plan);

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
