#include "platform/Task.h"

#include "platform/ConversionError.h"
#include "platform/MainTask.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace sorvane {
namespace {

using namespace std::chrono_literals;

// Generous bound for waiting on other threads; a test that needs it has failed anyway.
constexpr auto patience = 30s;

TEST(TaskTest, DetachedTaskRunsOnItsOwnThreadAndReturnsItsValue)
{
    const auto caller = std::this_thread::get_id();
    const Task<std::thread::id> task =
        Task<std::thread::id>::detached(TaskPriority::userInitiated, [] { return std::this_thread::get_id(); });
    EXPECT_NE(task.value(), caller);
    EXPECT_TRUE(task.isFinished());

    const Task<int> failing = Task<int>::detached(TaskPriority::utility, []() -> int {
        throw ConversionError(QStringLiteral("The Word archive directory is malformed."));
    });
    try {
        failing.value();
        FAIL() << "no error";
    } catch (const ConversionError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("The Word archive directory is malformed."));
    }
}

TEST(TaskTest, CancellationReachesTheTasksChecksAndItsSleep)
{
    std::atomic<bool> started = false;
    const Task<void> task = Task<void>::detached(TaskPriority::utility, [&started] {
        started = true;
        TaskRuntime::sleep(std::chrono::hours(1));
    });
    ASSERT_TRUE(MainThread::runUntil([&started] { return started.load(); }, patience));
    task.cancel();
    EXPECT_TRUE(task.isCancelled());
    EXPECT_THROW(task.value(), CancellationError);

    // A sleep that is not cancelled runs out and returns normally.
    const Task<int> sleeper = Task<int>::detached(TaskPriority::none, [] {
        TaskRuntime::sleep(1ms);
        return 7;
    });
    EXPECT_EQ(sleeper.value(), 7);
}

TEST(TaskTest, AwaitingTaskPassesItsCancellationToTheAwaitedWork)
{
    std::atomic<bool> innerStarted = false;
    std::atomic<bool> innerSawCancellation = false;
    const Task<int> outer = Task<int>::detached(TaskPriority::userInitiated, [&] {
        const Task<int> inner = Task<int>::detached(TaskPriority::userInitiated, [&] {
            innerStarted = true;
            while (!isCancelled())
                std::this_thread::sleep_for(1ms);
            innerSawCancellation = true;
            return 1;
        });
        const int value = inner.value();
        checkCancellation();
        return value;
    });
    ASSERT_TRUE(MainThread::runUntil([&] { return innerStarted.load(); }, patience));
    outer.cancel();
    EXPECT_THROW(outer.value(), CancellationError);
    EXPECT_TRUE(innerSawCancellation);
}

TEST(TaskTest, CompletionsRunOnTheMainThreadInOrder)
{
    const auto mainThread = std::this_thread::get_id();
    std::vector<int> seen;
    std::thread::id completionThread;
    const Task<int> task = Task<int>::detached(TaskPriority::userInitiated, [] { return 41; });
    task.value();
    task.onCompletion([&](const TaskResult<int>& result) {
        completionThread = std::this_thread::get_id();
        seen.push_back(const_cast<TaskResult<int>&>(result).value());
    });
    MainThread::post([&seen] { seen.push_back(42); });
    // Nothing runs until the main thread drives its queue.
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(MainThread::runUntil([&seen] { return seen.size() == 2; }, patience));
    EXPECT_EQ(seen, (std::vector<int>{41, 42}));
    EXPECT_EQ(completionThread, mainThread);
}

TEST(TaskTest, QtsEventLoopRunsCompletionsToo)
{
    // In the application nobody calls runPending(): Qt's own loop must deliver the completion.
    const auto mainThread = std::this_thread::get_id();
    QEventLoop loop;
    std::optional<std::thread::id> completionThread;
    const Task<int> task = Task<int>::detached(TaskPriority::userInitiated, [] { return 5; });
    task.onCompletion([&](const TaskResult<int>&) {
        completionThread = std::this_thread::get_id();
        loop.quit();
    });
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(patience), &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(completionThread.has_value());
    EXPECT_EQ(*completionThread, mainThread);
}

TEST(TaskTest, MainTaskCancellationReachesTheAwaitedTaskUntilTheHandlerIsRemoved)
{
    MainTask mainTask;
    std::atomic<bool> release = false;
    const Task<int> awaited = Task<int>::detached(TaskPriority::userInitiated, [&release] {
        // This work ignores its cancellation and finishes late with a value.
        while (!release)
            std::this_thread::sleep_for(1ms);
        return isCancelled() ? 1 : 0;
    });
    std::optional<int> delivered;
    bool cancelledAtDelivery = false;
    mainTask.await(awaited, [&](const TaskResult<int>& result) {
        cancelledAtDelivery = mainTask.isCancelled();
        delivered = const_cast<TaskResult<int>&>(result).value();
    });
    mainTask.cancel();
    EXPECT_TRUE(awaited.isCancelled());
    release = true;
    ASSERT_TRUE(MainThread::runUntil([&] { return delivered.has_value(); }, patience));
    // The late result still arrives (a caller may need it to roll back), marked by the cancelled task,
    // so that a completion that checks it publishes nothing.
    EXPECT_EQ(*delivered, 1);
    EXPECT_TRUE(cancelledAtDelivery);

    // Once the continuation ran, its handler is gone: a new await of a fresh main task is unaffected.
    MainTask second;
    const Task<int> next = Task<int>::detached(TaskPriority::userInitiated, [] { return isCancelled() ? 1 : 0; });
    std::optional<int> nextValue;
    second.await(next, [&](const TaskResult<int>& result) { nextValue = const_cast<TaskResult<int>&>(result).value(); });
    ASSERT_TRUE(MainThread::runUntil([&] { return nextValue.has_value(); }, patience));
    EXPECT_EQ(*nextValue, 0);
}

TEST(TaskTest, ResultsReportCancellationAsSuch)
{
    const Task<int> task = Task<int>::detached(TaskPriority::userInitiated, []() -> int { throw CancellationError(); });
    std::optional<bool> wasCancellation;
    task.onCompletion([&](const TaskResult<int>& result) { wasCancellation = result.isCancellation(); });
    ASSERT_TRUE(MainThread::runUntil([&] { return wasCancellation.has_value(); }, patience));
    EXPECT_TRUE(*wasCancellation);
}

TEST(TaskTest, ReleasedHandlesDoNotJoinAndStragglersAreAwaitedWithABound)
{
    std::atomic<bool> release = false;
    std::atomic<bool> done = false;
    {
        const Task<void> task = Task<void>::detached(TaskPriority::utility, [&] {
            while (!release)
                std::this_thread::sleep_for(1ms);
            done = true;
        });
        task.cancel();
    } // the handle goes away while the work still runs
    EXPECT_FALSE(done);
    EXPECT_GE(TaskRuntime::runningTaskCount(), 1);

    // The bounded wait gives up on work that does not end, which still counts as running...
    TaskRuntime::waitForStragglers(20ms);
    EXPECT_FALSE(done);
    EXPECT_GE(TaskRuntime::runningTaskCount(), 1);
    // ...until it ends by itself later.
    release = true;
    ASSERT_TRUE(MainThread::runUntil([&] { return done.load(); }, patience));
    EXPECT_TRUE(MainThread::runUntil([] { return TaskRuntime::runningTaskCount() == 0; }, patience));

    const Task<void> quick = Task<void>::detached(TaskPriority::none, [] {});
    quick.value();
    TaskRuntime::waitForStragglers(patience);
    EXPECT_EQ(TaskRuntime::runningTaskCount(), 0);
}

int threadNiceValue()
{
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    EXPECT_EQ(errno, 0);
    return nice;
}

TEST(TaskTest, LowerPrioritiesRunWithNicerThreads)
{
    const int processNice = threadNiceValue(); // the test runs on the main thread
    if (processNice > 19 - 5)
        GTEST_SKIP() << "the tests run at nice value " << processNice << ", too nice for tasks to be any nicer";
    const auto niceOf = [](TaskPriority priority) {
        return Task<int>::detached(priority, [] { return threadNiceValue(); }).value();
    };
    const int userInitiated = niceOf(TaskPriority::userInitiated);
    const int none = niceOf(TaskPriority::none);
    const int utility = niceOf(TaskPriority::utility);
    // The work the user waits for keeps the process's own value (only a privileged process could give it a
    // lower one), and the rest yields to it.
    EXPECT_EQ(userInitiated, processNice);
    EXPECT_LT(userInitiated, none);
    EXPECT_LT(none, utility);
}

TEST(TaskTest, HandlesWithoutATaskRefuseToGiveAResult)
{
    const Task<int> empty;
    EXPECT_FALSE(empty.isValid());
    EXPECT_FALSE(empty.isFinished());
    empty.cancel(); // harmless
    EXPECT_THROW(empty.value(), std::logic_error);
    EXPECT_THROW(empty.onCompletion([](const TaskResult<int>&) {}), std::logic_error);
    EXPECT_THROW(MainTask().await(empty, [](const TaskResult<int>&) {}), std::logic_error);
    EXPECT_EQ(MainThread::runPending(), 0);
}

} // namespace
} // namespace sorvane
