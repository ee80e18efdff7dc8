#pragma once

// A small bounded pool for the independent steps of one conversion (rendering PDF pages, encoding output
// files, reading the text of PDF pages). It keeps the sequential behaviour: results in index order, the error of the first failing
// index in that order (later indices are not started once an earlier one failed), and the cancellation of
// the calling task and thread seen by every worker.

#include "platform/Cancellation.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

namespace sorvane::BoundedPool {

// How many workers a conversion uses: a few, since identification and estimates run beside it.
inline int workerCount(std::size_t jobs, int largest = 4)
{
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    return int(std::min<std::size_t>(jobs, std::size_t(std::min(cores, largest))));
}

namespace detail {
inline QThread*& servedThreadSlot() noexcept
{
    thread_local QThread* thread = nullptr;
    return thread;
}

// Makes a thread the one a worker serves for the life of the scope.
class ServedThreadScope {
public:
    explicit ServedThreadScope(QThread* thread) noexcept : m_previous(std::exchange(servedThreadSlot(), thread)) {}
    ~ServedThreadScope() { servedThreadSlot() = m_previous; }
    ServedThreadScope(const ServedThreadScope&) = delete;
    ServedThreadScope& operator=(const ServedThreadScope&) = delete;

private:
    QThread* m_previous;
};
} // namespace detail

// The thread whose interruption the work on this thread honours: the caller's on a worker (through nested
// pools too, such as the frames of one file of a batch converted side by side), else this thread.
inline QThread* servedThread() noexcept
{
    QThread* const served = detail::servedThreadSlot();
    return served ? served : QThread::currentThread();
}

// Runs job(index, state) for every index below count, on `workers` threads each with a state of its own made
// by makeState() on that thread. Rethrows the exception of the lowest failing index.
template <class Result, class MakeState, class Job>
std::vector<Result> runInOrder(std::size_t count, int workers, MakeState makeState, Job job)
{
    std::vector<std::optional<Result>> results(count);
    std::vector<std::exception_ptr> errors(count);
    if (count == 0)
        return {};
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> firstFailure{count};
    const std::stop_token token = currentCancellationToken();
    QThread* const caller = servedThread();

    auto work = [&] {
        const CancellationScope scope(token);
        const detail::ServedThreadScope served(caller);
        std::optional<decltype(makeState())> state;
        while (true) {
            const std::size_t index = next.fetch_add(1);
            if (index >= count || index > firstFailure.load())
                return;
            try {
                if (!state)
                    state.emplace(makeState());
                results[index].emplace(job(index, *state, caller));
            } catch (...) {
                errors[index] = std::current_exception();
                std::size_t seen = firstFailure.load();
                while (index < seen && !firstFailure.compare_exchange_weak(seen, index)) {
                }
            }
        }
    };

    if (workers <= 1) {
        work();
    } else {
        std::vector<std::unique_ptr<QThread>> threads;
        for (int i = 0; i < workers; ++i) {
            threads.emplace_back(QThread::create(work));
            threads.back()->start();
        }
        for (const auto& thread : threads)
            thread->wait();
    }
    std::vector<Result> ordered;
    ordered.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        if (errors[index])
            std::rethrow_exception(errors[index]);
        ordered.push_back(std::move(*results[index]));
    }
    return ordered;
}

} // namespace sorvane::BoundedPool
