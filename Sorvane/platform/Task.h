#pragma once

#include "platform/Cancellation.h"
#include "platform/MainThread.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace sorvane {

// How urgently a detached task's thread is scheduled.
enum class TaskPriority { userInitiated, utility, none };

// What a finished task produced: its value, or the exception it ended with.
template <class T>
class TaskResult {
public:
    static TaskResult success(T value) { return TaskResult(std::move(value)); }
    static TaskResult failure(std::exception_ptr error) { return TaskResult(std::move(error)); }

    bool hasValue() const noexcept { return m_state.index() == 0; }
    std::exception_ptr error() const noexcept { return hasValue() ? nullptr : std::get<1>(m_state); }
    bool isCancellation() const noexcept;
    // The value, or the task's exception rethrown.
    T& value() &
    {
        if (!hasValue())
            std::rethrow_exception(std::get<1>(m_state));
        return std::get<0>(m_state);
    }

private:
    explicit TaskResult(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    explicit TaskResult(std::exception_ptr error) : m_state(std::in_place_index<1>, std::move(error)) {}
    std::variant<T, std::exception_ptr> m_state;
};

// A task that returns nothing reports this.
struct NoValue {
    friend bool operator==(NoValue, NoValue) = default;
};

namespace detail {

// Starts a thread for one task body and keeps it until it ends; the process waits for the ones still
// running only at exit, for a bounded time (TaskRuntime::waitForStragglers).
void startTaskThread(TaskPriority priority, std::function<void()> body);

template <class T>
struct TaskState {
    std::stop_source stopSource;
    std::mutex mutex;
    std::condition_variable finished;
    std::optional<TaskResult<T>> result;
    std::vector<std::function<void(const TaskResult<T>&)>> completions;
};

bool isCancellationError(const std::exception_ptr& error) noexcept;

} // namespace detail

template <class T>
bool TaskResult<T>::isCancellation() const noexcept
{
    return !hasValue() && detail::isCancellationError(std::get<1>(m_state));
}

// A handle on a detached task: work that runs on a thread of its own with a cancellation token of its own.
// Releasing the handle does not wait for the task and does not cancel it; the work simply runs to its end.
template <class T>
class Task {
public:
    using Value = std::conditional_t<std::is_void_v<T>, NoValue, T>;

    Task() = default;

    // Starts the body on a new thread; inside it, checkCancellation() reads this task's token.
    template <class Body>
    static Task detached(TaskPriority priority, Body body)
    {
        auto state = std::make_shared<detail::TaskState<Value>>();
        detail::startTaskThread(priority, [state, body = std::move(body)]() mutable {
            std::optional<TaskResult<Value>> result;
            {
                CancellationScope scope(state->stopSource.get_token());
                try {
                    if constexpr (std::is_void_v<T>) {
                        body();
                        result = TaskResult<Value>::success(NoValue{});
                    } else {
                        result = TaskResult<Value>::success(body());
                    }
                } catch (...) {
                    result = TaskResult<Value>::failure(std::current_exception());
                }
            }
            finish(*state, std::move(*result));
        });
        return Task(std::move(state));
    }

    bool isValid() const noexcept { return m_state != nullptr; }

    // Asks the task to stop; it does so at its next cancellation check.
    void cancel() const
    {
        if (m_state)
            m_state->stopSource.request_stop();
    }
    bool isCancelled() const noexcept { return m_state && m_state->stopSource.stop_requested(); }

    bool isFinished() const
    {
        if (!m_state)
            return false;
        std::lock_guard lock(m_state->mutex);
        return m_state->result.has_value();
    }

    // Waits for the task and returns its value or rethrows its error. While waiting, a cancellation of the
    // task running on this thread is passed on to the awaited one (a cancellation handler around the wait).
    // Throws std::logic_error for a handle that holds no task.
    Value value() const
    {
        requireTask();
        std::stop_callback handler(currentCancellationToken(), [this] { cancel(); });
        std::unique_lock lock(m_state->mutex);
        m_state->finished.wait(lock, [this] { return m_state->result.has_value(); });
        TaskResult<Value> result = *m_state->result;
        lock.unlock();
        return std::move(result.value());
    }

    // Calls the completion on the main thread once the task has finished (at once, through the main
    // thread's queue, when it already has). Throws std::logic_error for a handle that holds no task.
    void onCompletion(std::function<void(const TaskResult<Value>&)> completion) const
    {
        requireTask();
        auto onMain = [completion = std::move(completion)](const TaskResult<Value>& result) {
            MainThread::post([completion, result] { completion(result); });
        };
        std::unique_lock lock(m_state->mutex);
        if (m_state->result) {
            TaskResult<Value> result = *m_state->result;
            lock.unlock();
            onMain(result);
            return;
        }
        m_state->completions.push_back(std::move(onMain));
    }

private:
    explicit Task(std::shared_ptr<detail::TaskState<Value>> state) : m_state(std::move(state)) {}

    // A default-constructed handle has nothing to wait for: asking it for a result is a bug of the caller.
    void requireTask() const
    {
        if (!m_state)
            throw std::logic_error("Task: the handle holds no task");
    }

    static void finish(detail::TaskState<Value>& state, TaskResult<Value> result)
    {
        std::vector<std::function<void(const TaskResult<Value>&)>> completions;
        {
            std::lock_guard lock(state.mutex);
            state.result = std::move(result);
            completions.swap(state.completions);
        }
        state.finished.notify_all();
        for (auto& completion : completions)
            completion(*state.result);
    }

    std::shared_ptr<detail::TaskState<Value>> m_state;
};

namespace TaskRuntime {

// Sleeps for the duration, or less when the running task is cancelled meanwhile; then throws the
// cancellation error if it was.
void sleep(std::chrono::milliseconds duration);

// Number of task threads still running.
int runningTaskCount();

// At exit: waits up to the bound for task threads that are still running (cancelled ones that have not
// reached a check yet, say). Threads still running after it are left to end with the process.
void waitForStragglers(std::chrono::milliseconds bound);

} // namespace TaskRuntime

} // namespace sorvane
