/*
 * Runs small indexed jobs through a pool of worker threads and checks what comes back to the
 * caller. Each test hands over a count, a number of workers, a factory for worker state and a
 * body, then looks at one promise: the order of results, which error wins, whether cancellation
 * reaches the workers, or which thread they serve.
 */
#include "platform/BoundedPool.h"

#include "platform/ConversionError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stop_token>

namespace sorvane {
namespace {

TEST(BoundedPool, GivesResultsInIndexOrderWithAStatePerWorker)
{
    // Bodies may run at the same time, so the set is filled under a lock.
    std::mutex mutex;
    std::set<int> states;
    std::atomic<int> nextState{0};
    const std::vector<int> results = BoundedPool::runInOrder<int>(
        40, 4, [&] { return nextState.fetch_add(1); },
        [&](std::size_t index, int& state, QThread*) {
            const std::lock_guard lock(mutex);
            states.insert(state);
            return int(index) * 10;
        });
    ASSERT_EQ(results.size(), 40u);
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], int(i) * 10);
    EXPECT_LE(states.size(), 4u);
    // The counter gives each state a new number, so equal counts mean that no state was made
    // without being used.
    EXPECT_EQ(states.size(), std::size_t(nextState.load()));
}

TEST(BoundedPool, ThrowsTheErrorOfTheFirstFailingIndex)
{
    for (const int workers : {1, 3, 8}) {
        SCOPED_TRACE(workers);
        try {
            BoundedPool::runInOrder<int>(
                30, workers, [] { return 0; },
                [](std::size_t index, int, QThread*) {
                    // Three indices fail on purpose. Whichever worker throws first in time, the
                    // caller must get page 9, the lowest.
                    if (index == 17 || index == 9 || index == 25)
                        throw ConversionError(QStringLiteral("page ") + QString::number(index));
                    return int(index);
                });
            ADD_FAILURE() << "no error";
        } catch (const ConversionError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("page 9"));
        }
    }
}

TEST(BoundedPool, WorkersSeeTheCallersCancellation)
{
    std::stop_source stop;
    stop.request_stop();
    const CancellationScope scope(stop.get_token());
    EXPECT_THROW(BoundedPool::runInOrder<int>(
                     8, 4, [] { return 0; },
                     [](std::size_t, int, QThread*) {
                         // The stop is requested before the pool starts, through a scope opened on
                         // the calling thread.
                         checkCancellation();
                         return 1;
                     }),
                 CancellationError);
}

TEST(BoundedPool, WorkersServeTheCallersThreadThroughNestedPools)
{
    QThread* const caller = QThread::currentThread();
    const std::vector<bool> served = BoundedPool::runInOrder<bool>(
        4, 2, [] { return 0; },
        [caller](std::size_t, int, QThread*) {
            const std::vector<bool> inner = BoundedPool::runInOrder<bool>(
                3, 3, [] { return 0; }, [](std::size_t, int, QThread* outer) { return BoundedPool::servedThread() == outer; });
            // Asked after the inner pool has finished, so it also shows that nesting leaves the
            // outer worker's served thread unchanged.
            return BoundedPool::servedThread() == caller && std::all_of(inner.begin(), inner.end(), [](bool b) { return b; });
        });
    EXPECT_EQ(served, std::vector<bool>(4, true));
    EXPECT_EQ(BoundedPool::servedThread(), caller);
}

} // namespace
} // namespace sorvane
