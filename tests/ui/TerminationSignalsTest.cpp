/*
 * Raises real signals in the test process and checks that TerminationSignals reports them through
 * its Qt signal once the event loop runs. While an instance exists it replaces the process's
 * handlers, and its destructor puts the former ones back. Signal handlers belong to the whole
 * process, so the instances are kept to narrow scopes.
 */
#include "ui/TerminationSignals.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

using namespace sorvane;

namespace {

// A volatile sig_atomic_t is the type a signal handler may portably write to and the interrupted
// code may read.
volatile std::sig_atomic_t formerHandlerCalls = 0;

extern "C" void formerHandler(int)
{
    formerHandlerCalls = formerHandlerCalls + 1;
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
    formerHandlerCalls = 0;
    {
        TerminationSignals signals;
        QSignalSpy received(&signals, &TerminationSignals::received);
        ASSERT_EQ(::raise(signalNumber), 0);
        // raise returns only after the handler has run, so wait succeeds only if the report comes
        // later, from the event loop.
        ASSERT_TRUE(received.wait(5000));
        ASSERT_EQ(received.count(), 1);
        EXPECT_EQ(received.at(0).at(0).toInt(), signalNumber);
        EXPECT_EQ(formerHandlerCalls, 0);
    }
    // The instance is gone here. Without a restored handler, the signal's default action would end
    // the test process.
    ASSERT_EQ(::raise(signalNumber), 0);
    EXPECT_EQ(formerHandlerCalls, 1);
    ::sigaction(signalNumber, &saved, nullptr);
}

INSTANTIATE_TEST_SUITE_P(EverySignalThatEndsAProcess, TerminationSignalsTest, testing::Values(SIGTERM, SIGINT, SIGHUP),
    [](const testing::TestParamInfo<int>& row) { return std::string(sigabbrev_np(row.param)); });

TEST(TerminationSignals, twoSignalsInARowArriveBoth)
{
    TerminationSignals signals;
    QSignalSpy received(&signals, &TerminationSignals::received);
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_EQ(::raise(SIGINT), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 2; }, 5000));
    EXPECT_EQ(received.at(0).at(0).toInt(), SIGTERM);
    EXPECT_EQ(received.at(1).at(0).toInt(), SIGINT);
}

TEST(TerminationSignals, refusesASecondInstanceWhileOneExists)
{
    const TerminationSignals first;
    EXPECT_THROW(TerminationSignals second, std::logic_error);
}

} // namespace
