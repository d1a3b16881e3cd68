/*
 * Raises each handled signal in the test process itself and checks that the shared record holds
 * its number and sender while the process lives on.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include "executive/DaemonSignals.h"

namespace {

TEST(DaemonSignals, HandlersOnlyRecordSignalAndSender)
{
    tyx::daemon::installStopHandlers();
    auto& record = tyx::daemon::signals();
    record.stopRequested = false;

    raise(SIGHUP);
    EXPECT_TRUE(record.hangUpPending.load());
    EXPECT_EQ(record.hangUpSignal.load(), SIGHUP);
    EXPECT_EQ(record.hangUpSender.load(), getpid());
    EXPECT_FALSE(record.stopRequested.load());

    // The flag is cleared each round, or the previous signal would satisfy the check. raise()
    // returns after the handler has run, so no wait is needed.
    for (int signal : { SIGTERM, SIGINT, SIGPIPE }) {
        record.stopRequested = false;
        raise(signal);
        EXPECT_TRUE(record.stopRequested.load()) << signal;
        EXPECT_EQ(record.stopSignal.load(), signal);
        EXPECT_EQ(record.stopSender.load(), getpid());
    }

    // A null new action makes sigaction a pure query.
    struct sigaction current { };
    sigaction(SIGTERM, nullptr, &current);
    EXPECT_TRUE(current.sa_flags & SA_SIGINFO);
    EXPECT_TRUE(current.sa_flags & SA_RESTART);
    // Restores the defaults, so that later tests in this process can be stopped again.
    for (int signal : { SIGTERM, SIGINT, SIGPIPE, SIGHUP })
        std::signal(signal, SIG_DFL);
}

}  // namespace
