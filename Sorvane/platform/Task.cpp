#include "platform/Task.h"

#include <QThread>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <list>

namespace sorvane {

namespace detail {

namespace {

// The nice value of the process's main thread, read once: every task's nice value is counted from it, so a
// task's priority does not depend on which thread happened to start it.
int processNiceValue()
{
    static const int value = [] {
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
        return errno == 0 ? nice : 0;
    }();
    return value;
}

// Linux's normal scheduler ignores thread priorities and weighs threads by their nice values instead, which
// are per thread. A task never asks for a value below the process's own, since only a privileged process may
// lower one; the task the user waits for therefore keeps the process's value and the others yield to it.
int niceValue(TaskPriority priority)
{
    constexpr int nicest = 19;
    int increment = 0;
    switch (priority) {
    case TaskPriority::userInitiated:
        increment = 0;
        break;
    case TaskPriority::none:
        // A task without a priority of its own runs at the default level, between the two named ones.
        increment = 2;
        break;
    case TaskPriority::utility:
        increment = 5;
        break;
    }
    return std::min(processNiceValue() + increment, nicest);
}

// Gives the calling thread its task's nice value. A thread starts with the value of the thread that started
// it; when that was a nicer task thread, an unprivileged process cannot lower the value again, and the task
// keeps the inherited one: a priority is a hint, never a reason to fail the task.
void applyPriority(int nice)
{
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
}

// Every task thread that has been started and not yet reaped. A thread is reaped (joined and deleted) once
// it has finished, the next time a task starts or at exit; a handle never joins it.
class ThreadRegistry {
public:
    static ThreadRegistry& shared()
    {
        // Deliberately never destroyed: straggling threads may still finish after static destruction began.
        static ThreadRegistry* instance = new ThreadRegistry;
        return *instance;
    }

    void start(TaskPriority priority, std::function<void()> body)
    {
        reapFinished();
        auto record = std::make_shared<Record>();
        // The thread sees its record through a plain pointer: the registry keeps the record until the
        // thread has marked itself done and been waited for, and a record that owned its own thread's
        // closure through a shared pointer would never be freed.
        QThread* thread = QThread::create([record = record.get(), nice = niceValue(priority),
                                              body = std::move(body)]() mutable {
            applyPriority(nice);
            body();
            body = nullptr; // release what the body captured before the thread counts as done
            std::lock_guard lock(record->mutex);
            record->done = true;
            record->doneChanged.notify_all();
        });
        record->thread.reset(thread);
        {
            std::lock_guard lock(m_mutex);
            m_records.push_back(record);
        }
        thread->start();
    }

    int runningCount()
    {
        reapFinished();
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_records.size());
    }

    void waitForAll(std::chrono::milliseconds bound)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        std::list<std::shared_ptr<Record>> records;
        {
            std::lock_guard lock(m_mutex);
            records = m_records;
        }
        for (const auto& record : records) {
            std::unique_lock lock(record->mutex);
            record->doneChanged.wait_until(lock, deadline, [&record] { return record->done; });
        }
        // What still runs now is left to end with the process, or by itself before that; it stays counted
        // until it does. Its record stays too: deleting a running QThread would abort.
        reapFinished();
    }

private:
    struct Record {
        std::mutex mutex;
        std::condition_variable doneChanged;
        bool done = false;
        std::unique_ptr<QThread> thread;
    };

    void reapFinished()
    {
        std::list<std::shared_ptr<Record>> finished;
        {
            std::lock_guard lock(m_mutex);
            for (auto it = m_records.begin(); it != m_records.end();) {
                bool done = false;
                {
                    std::lock_guard recordLock((*it)->mutex);
                    done = (*it)->done;
                }
                if (done) {
                    finished.push_back(*it);
                    it = m_records.erase(it);
                } else {
                    ++it;
                }
            }
        }
        // The body has returned; wait() only lets the thread's last instructions run out.
        for (const auto& record : finished)
            record->thread->wait();
    }

    std::mutex m_mutex;
    std::list<std::shared_ptr<Record>> m_records;
};

} // namespace

void startTaskThread(TaskPriority priority, std::function<void()> body)
{
    ThreadRegistry::shared().start(priority, std::move(body));
}

bool isCancellationError(const std::exception_ptr& error) noexcept
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace detail

namespace TaskRuntime {

void sleep(std::chrono::milliseconds duration)
{
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_for(lock, currentCancellationToken(), duration, [] { return false; });
    checkCancellation();
}

int runningTaskCount()
{
    return detail::ThreadRegistry::shared().runningCount();
}

void waitForStragglers(std::chrono::milliseconds bound)
{
    detail::ThreadRegistry::shared().waitForAll(bound);
}

} // namespace TaskRuntime

} // namespace sorvane
