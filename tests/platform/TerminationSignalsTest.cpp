/*
 * Checks that TerminationSignals turns a process signal into a callback on Qt's event loop.
 * Signals are raised in the test process itself, and processEventsUntil then drives the loop until
 * the callback has recorded them. While an instance lives it replaces the installed handler, and
 * its destruction must bring that handler back.
 */
#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <stdexcept>
#include <vector>

using namespace sorvane;

namespace {

// This type can be written from a signal handler and read by the code it interrupted.
volatile std::sig_atomic_t formerHandlerCalls = 0;

extern "C" void formerHandler(int)
{
    formerHandlerCalls = formerHandlerCalls + 1;
}


// Runs the event loop until the condition holds; false when it still does not after a few seconds.
bool processEventsUntil(const std::function<bool()>& condition)
{
    const QDeadlineTimer deadline(5000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // This returns early when no events are pending, so the loop polls until the deadline.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

class TerminationSignalsTest : public testing::TestWithParam<int> {};

TEST_P(TerminationSignalsTest, reportsTheSignalOnTheEventLoopAndPutsTheFormerHandlerBack)
{
    const int signalNumber = GetParam();
    struct sigaction former{};
    former.sa_handler = formerHandler;
    sigemptyset(&former.sa_mask);
    struct sigaction saved{};
    ASSERT_EQ(::sigaction(signalNumber, &former, &saved), 0);
    // The counter is shared by the runs for all three signals, so each starts it from zero.
    formerHandlerCalls = 0;
    {
        std::vector<int> received;
        const TerminationSignals signals([&received](int number) { received.push_back(number); });
        ASSERT_EQ(::raise(signalNumber), 0);
        ASSERT_TRUE(processEventsUntil([&] { return !received.empty(); }));
        EXPECT_EQ(received, std::vector<int>{signalNumber});
        EXPECT_EQ(formerHandlerCalls, 0);
    }
    // The former handler runs inside raise, so its count can be checked without driving the event
    // loop.
    ASSERT_EQ(::raise(signalNumber), 0);
    EXPECT_EQ(formerHandlerCalls, 1);
    ::sigaction(signalNumber, &saved, nullptr);
}

INSTANTIATE_TEST_SUITE_P(EverySignalThatEndsAProcess, TerminationSignalsTest, testing::Values(SIGTERM, SIGINT, SIGHUP),
    [](const testing::TestParamInfo<int>& row) { return std::string(sigabbrev_np(row.param)); });

TEST(TerminationSignals, twoSignalsInARowArriveBoth)
{
    std::vector<int> received;
    const TerminationSignals signals([&received](int number) { received.push_back(number); });
    // Both signals are raised before the loop runs, so neither may overwrite the other and their
    // order must survive.
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_EQ(::raise(SIGINT), 0);
    ASSERT_TRUE(processEventsUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT}));
}

TEST(TerminationSignals, refusesASecondInstanceWhileOneExists)
{
    const TerminationSignals first([](int) {});
    EXPECT_THROW(TerminationSignals([](int) {}), std::logic_error);
}

} // namespace
