/*
 * Tests the doorbell service, whose thread waits one period, polls the doorbell and asks the
 * aggregator for an inventory push when the reply is true. FakeDoorbell stands in for the poll,
 * scripts the replies and records when each poll starts and ends. Requests are read from a counter
 * in the aggregator, so tests compare it before and after. The service is a shared instance that
 * is stopped and reset around each test.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/internal/ThreadStartSeam.h"
#include "daemon/internal/AggregatorSeam.h"
#include "daemon/internal/DoorbellSeam.h"
#include "daemon/internal/RmcLinkSeam.h"
#include "daemon/tyxIPMIDBService.h"
#include "tests/support/ConfigOverride.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Waiting.h"

namespace {

using namespace std::chrono_literals;
using tyx::test::eventually;
using Steady = std::chrono::steady_clock;

// Scripted doorbell replies: answers in turn (false once they run out),
// each poll's start and end recorded; a held poll waits for release().
class FakeDoorbell {
public:
    // The hook keeps a pointer to this object, so the service thread has to be stopped before the
    // object is destroyed.
    FakeDoorbell()
    {
        tyx::setDoorbellPoll([this] { return poll(); });
    }
    // Releasing first lets a held poll return before the hook is taken away.
    ~FakeDoorbell()
    {
        release();
        tyx::setDoorbellPoll({});
    }
    void answers(std::deque<bool> replies)
    {
        std::lock_guard lock(mutex);
        script = std::move(replies);
    }
    void hold()
    {
        std::lock_guard lock(mutex);
        held = true;
    }
    void release()
    {
        std::lock_guard lock(mutex);
        held = false;
        changed.notify_all();
    }
    // Counts polls that have started, so a held one is included and a test can tell that the
    // thread is inside it.
    size_t polls() const
    {
        std::lock_guard lock(mutex);
        return starts.size();
    }
    std::vector<Steady::time_point> pollStarts() const
    {
        std::lock_guard lock(mutex);
        return starts;
    }
    std::vector<Steady::time_point> pollEnds() const
    {
        std::lock_guard lock(mutex);
        return ends;
    }

private:
    // Runs on the service thread. The start is recorded before the hold and the end after it, so
    // both vectors have equal length once no poll is under way.
    bool poll()
    {
        std::unique_lock lock(mutex);
        starts.push_back(Steady::now());
        // Waiting gives up the mutex, so release() and polls() can be called from the test
        // meanwhile.
        changed.wait(lock, [this] { return !held; });
        bool reply = !script.empty() && script.front();
        if (!script.empty())
            script.pop_front();
        ends.push_back(Steady::now());
        return reply;
    }

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<bool> script;
    bool held = false;
    std::vector<Steady::time_point> starts;
    std::vector<Steady::time_point> ends;
};

class Doorbell : public ::testing::Test {
protected:
    void SetUp() override
    {
        tyx::resetDoorbellForTest();
        // The aggregator is reset as well, because a true reply reaches into it.
        tyx::resetAggregatorForTest();
        configure(R"({"LoggingLevel":"Info","IPMIDoorBellMonitorInterval":"10"})");
    }
    void TearDown() override
    {
        stop();
        // 0ms ends the override, and the interval from the configuration applies again.
        tyx::setDoorbellPeriodOverride(0ms);
        tyx::setThreadStartFailure({});
        tyx::resetDoorbellForTest();
        tyx::resetAggregatorForTest();
        config.restore();
    }
    void configure(const std::string& text) { config.set(text); }
    void start() { tyxIPMIDBService::getInstance()->starttyxIPMIDBService(); }
    void stop() { tyxIPMIDBService::getInstance()->stoptyxIPMIDBService(); }
    bool stopsAtOnce()
    {
        return tyx::test::stopsAtOnce([this] { stop(); });
    }

    tyx::test::LogCapture log { "Info", true };
    FakeDoorbell doorbell;
    tyx::test::ConfigOverride config;
};

TEST_F(Doorbell, PollsComeOnePeriodAfterStartAndAfterEachPoll)
{
    constexpr auto period = 100ms;
    tyx::setDoorbellPeriodOverride(period);
    // Taken before start(), so the measured gap cannot come out shorter than the thread's real
    // wait.
    const Steady::time_point started = Steady::now();
    start();
    ASSERT_TRUE(eventually([this] { return doorbell.polls() >= 3; }));
    EXPECT_TRUE(stopsAtOnce());

    // Copied after the stop, when each started poll has its end and the indexes of both vectors
    // match.
    auto starts = doorbell.pollStarts();
    auto ends = doorbell.pollEnds();
    EXPECT_GE(starts[0] - started, period);
    // The period runs from the end of one poll to the start of the next, so a slow poll moves the
    // later ones back.
    for (size_t i = 1; i < ends.size(); ++i)
        EXPECT_GE(starts[i] - ends[i - 1], period) << "poll " << i;
    EXPECT_GE(log.count("IPMI_DB: DB service thread up.\n"), 3u);
}

TEST_F(Doorbell, OnlyAnInventoryRequestAsksForAPush)
{
    tyx::setDoorbellPeriodOverride(1ms);
    // Two of the six replies are true, hence two requests. Polls beyond the sixth find the script
    // empty and reply false, so they cannot change the count.
    doorbell.answers({ false, true, false, false, true, false });
    const uint64_t before = tyx::inventoryPushRequestsForTest();
    start();
    ASSERT_TRUE(eventually([this] { return doorbell.polls() >= 6; }));
    stop();
    EXPECT_EQ(tyx::inventoryPushRequestsForTest() - before, 2u);
}

TEST_F(Doorbell, StopWhileWaitingEndsTheThreadWithoutAPoll)
{
    // No override is set here, so the thread is in its configured wait when the stop arrives.
    start();
    EXPECT_TRUE(stopsAtOnce());
    EXPECT_EQ(doorbell.polls(), 0u);
    EXPECT_TRUE(log.contains("IPMI_DB: Stopping tyxIPMIDBService\n"));
    EXPECT_TRUE(log.contains("IPMI_DB: Signaled for stop.\n"));
}

TEST_F(Doorbell, StopDuringAPollLetsThePollAndItsRequestFinish)
{
    tyx::setDoorbellPeriodOverride(1ms);
    doorbell.answers({ true });
    // Holding keeps the thread inside its first poll while the stop is signaled. The true reply
    // comes after that and still has to lead to a request.
    doorbell.hold();
    const uint64_t before = tyx::inventoryPushRequestsForTest();
    start();
    ASSERT_TRUE(eventually([this] { return doorbell.polls() == 1; }));
    EXPECT_TRUE(tyx::test::stopWaitsForWork([this] { stop(); },
        [this] { return log.contains("IPMI_DB: Signaled for stop.\n"); }, [this] { doorbell.release(); }));
    EXPECT_EQ(tyx::inventoryPushRequestsForTest() - before, 1u);
    // With a period of 1ms a second poll would follow quickly if the thread looked at the stop
    // flag too late.
    EXPECT_EQ(doorbell.polls(), 1u);
}

TEST_F(Doorbell, HugePeriodMeansNoPollInThisRun)
{
    // The largest signed 64-bit number: added to the present time it would overflow unless the
    // wait is limited.
    configure(R"({"LoggingLevel":"Info","IPMIDoorBellMonitorInterval":"9223372036854775807"})");
    start();
    // A deadline in the past would poll without end.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(stopsAtOnce());
    EXPECT_EQ(doorbell.polls(), 0u);
}

TEST_F(Doorbell, MonitorThatCannotStartIsNeverJoined)
{
    // The hook's EAGAIN makes the start fail, so the stop below finds no thread to join.
    tyx::setThreadStartFailure([](tyx::ThreadFunction, void*) { return EAGAIN; });
    start();
    EXPECT_TRUE(
        log.hasLine("[ERROR]", "IPMI_DB: Error: Unable to create thread: " + std::to_string(EAGAIN) + "\n"));
    stop();
    EXPECT_FALSE(log.contains("Unable to join thread"));
    EXPECT_EQ(doorbell.polls(), 0u);
}

}  // namespace
