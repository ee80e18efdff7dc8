#pragma once

#include "platform/PipeReader.h"

#include <QString>
#include <QStringList>

#include <optional>

#include <sys/types.h>

namespace sorvane {

// One child process, owned from launch until it has been reaped.
//
// The child gets exactly what the caller names and nothing of this process: the program by absolute
// path (no search), a fixed argument vector (no shell) whose texts reach it as the bytes of file names of
// that text (decodeFileName's bytes come back whole), a fixed environment (nothing inherited), standard
// streams as chosen below, no other descriptor, every signal at its default action and none blocked.
// It never outlives this program, however the program ends: the kernel kills it when the program dies,
// also of SIGKILL.
// Captured streams arrive through non-blocking PipeReaders; this process keeps no copy of their writing
// ends, so a reader reaches end of file once the child (and anything it started) has let go of them.
//
// The object never lets its child outlive it: destroying or overwriting an object whose child still runs
// kills the child with SIGKILL and waits for it. A pid that was reaped is forgotten, so no signal can
// reach an unrelated process that was given the same number later. Not thread-safe: one owner drives it.
class ChildProcess {
public:
    // Where the child's standard input comes from.
    class Input {
    public:
        static Input nullDevice() noexcept { return Input(-1); }
        // The caller's open descriptor; it stays the caller's and is not closed here.
        static Input descriptor(int fd) noexcept { return Input(fd); }

        bool isNullDevice() const noexcept { return m_fd < 0; }
        int fd() const noexcept { return m_fd; }

    private:
        explicit Input(int fd) noexcept : m_fd(fd) {}
        int m_fd;
    };

    // Where the child's standard output or standard error goes.
    class Output {
    public:
        enum class Kind { Capture, NullDevice, Descriptor };

        // A pipe this object reads through standardOutput() or standardError().
        static Output capture() noexcept { return Output(Kind::Capture, -1); }
        static Output nullDevice() noexcept { return Output(Kind::NullDevice, -1); }
        // The caller's open descriptor; it stays the caller's and is not closed here.
        static Output descriptor(int fd) noexcept { return Output(Kind::Descriptor, fd); }

        Kind kind() const noexcept { return m_kind; }
        int fd() const noexcept { return m_fd; }

    private:
        Output(Kind kind, int fd) noexcept : m_kind(kind), m_fd(fd) {}
        Kind m_kind;
        int m_fd;
    };

    // Every member has a default member initializer, so that designated initialisers may leave members out
    // without GCC 12's missing-initialiser warning.
    struct LaunchOptions {
        // Absolute path of the program; a relative path is refused rather than searched for.
        QString executable = {};
        // The arguments after argv[0], each passed exactly as it is.
        QStringList arguments = {};
        // argv[0]; the executable's path when absent.
        std::optional<QString> argumentZero = std::nullopt;
        // The child's whole environment, entries of the form NAME=value; empty means an empty environment.
        QStringList environment = {};
        Input standardInput = Input::nullDevice();
        Output standardOutput = Output::capture();
        Output standardError = Output::capture();
    };

    // How a child ended: a normal exit with its status, or an uncaught signal with its number.
    struct Outcome {
        enum class Reason { Exit, Signal };

        Reason reason = Reason::Exit;
        // The exit status (0 to 255) for Exit, the signal number for Signal.
        int number = 0;

        static Outcome exit(int status) noexcept { return {Reason::Exit, status}; }
        static Outcome signal(int signalNumber) noexcept { return {Reason::Signal, signalNumber}; }
        bool isSuccess() const noexcept { return reason == Reason::Exit && number == 0; }
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    // Starts the child. Throws std::invalid_argument for a relative executable path, a NUL character in
    // any text, an environment entry without "=", or a negative caller descriptor. A failed start (for
    // instance ENOENT for a missing program, EACCES for one that is not executable) throws a
    // std::system_error carrying the errno of the failed start; nothing is left open or running then.
    static ChildProcess launch(const LaunchOptions& options);

    // An object without a child: not running, no outcome, closed readers.
    ChildProcess() noexcept = default;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // The child's process id while it has not been reaped, else -1.
    pid_t pid() const noexcept { return m_pid; }

    // Whether the child still runs. Reaps it without blocking once it has ended and keeps its outcome.
    // Throws the POSIX error when the child was reaped elsewhere (ECHILD); it is forgotten then.
    bool isRunning();

    // Sends SIGTERM, the polite stop. Does nothing once the child was reaped.
    void terminate() noexcept;
    // Sends SIGKILL. Does nothing once the child was reaped.
    void kill() noexcept;

    // Blocks until the child has ended, reaps it and returns its outcome; the kept outcome when it was
    // already reaped. Throws std::logic_error on an object that never had a child, and the POSIX error
    // when the child was reaped elsewhere (ECHILD).
    Outcome wait();

    // The outcome once the child was reaped, else none.
    const std::optional<Outcome>& outcome() const noexcept { return m_outcome; }

    // The readers of the captured streams; a stream that is not captured has a closed reader. References
    // stay valid while this object lives at the same address.
    PipeReader& standardOutput() noexcept { return m_standardOutput; }
    PipeReader& standardError() noexcept { return m_standardError; }

private:
    void reapNow() noexcept;
    // Keeps the outcome of a wait status and forgets the pid; false for a status that is no ending.
    bool recordStatus(int status) noexcept;

    pid_t m_pid = -1;
    std::optional<Outcome> m_outcome;
    PipeReader m_standardOutput;
    PipeReader m_standardError;
};

} // namespace sorvane
