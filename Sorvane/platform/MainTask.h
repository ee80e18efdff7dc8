#pragma once

#include "platform/Task.h"

#include <functional>
#include <memory>
#include <stop_token>

namespace sorvane {

// A task bound to the main thread: a cancellation flag and the awaits it makes, each a detached task whose
// completion comes back to the main thread. While an await is pending, cancelling this task cancels the
// awaited one; the handler is removed before the continuation runs.
class MainTask {
public:
    MainTask();

    void cancel() const;
    bool isCancelled() const noexcept;

    // Throws std::logic_error for a task handle that holds no task.
    template <class T>
    void await(const Task<T>& task, std::function<void(const TaskResult<typename Task<T>::Value>&)> continuation) const
    {
        using Handler = std::stop_callback<std::function<void()>>;
        auto slot = std::make_shared<std::unique_ptr<Handler>>(std::make_unique<Handler>(
            m_shared->stopSource.get_token(), std::function<void()>([task] { task.cancel(); })));
        task.onCompletion([slot, continuation = std::move(continuation)](
                              const TaskResult<typename Task<T>::Value>& result) {
            slot->reset();
            continuation(result);
        });
    }

private:
    struct Shared {
        std::stop_source stopSource;
    };
    std::shared_ptr<Shared> m_shared;
};

} // namespace sorvane
