/*
 * Drives a refresh loop manager whose rebuilds are scripted, to check stopping, readiness, push
 * requests and what readers get during a build. The earlier tests run the loop on its own thread,
 * hold it inside a numbered rebuild, act from the test thread and then release it, so the outcome
 * does not hang on timing. The later ones call the manager directly under a fake clock. The
 * fixture gives each test a new manager with its own loop state, and the teardown releases, stops
 * and joins the loop in that order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "daemon/internal/AggregatorSeam.h"
#include "resources/internal/RefreshLoopSeam.h"
#include "resources/tyxRefreshLoopManager.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace std::chrono_literals;

// It must also stay below the real 60-second wait: a stop that merely let the wait run out would
// then exceed it.
constexpr auto patience = 30s;  // far beyond any wait a passing test needs
constexpr int unlimited = 1 << 30;

constexpr tyxRefreshLoopTraits testTraits = {
    .module = "TEST_RM",
    .schedule = tyx::RefreshSchedule::Host,
    .waitStepSeconds = 60,
    .intervalResource = nullptr,
    .buildStartText = "Test build start",
    .pushRequestText = "Test push request",
    .skipText = "Test skip",
    .logsRefreshAttempt = true,
    .loopRebuildText = nullptr,
    .logsBuildExit = true,
    .readyFormat = "Test ready %d",
    .runningWarningFormat = "in progress %d, size %zu, try %d",
    .runningRetrySeconds = 3,
};

// Class-wide state of its own, so each test starts from a fresh loop.
struct OwnLoopState {
    tyxRefreshLoopState state;
};

// A manager whose rebuild puts its number into the JSON list. Rebuilds
// beyond the allowed number wait inside (with mlock held) until allowed.
class ScriptedManager : private OwnLoopState, public tyxRefreshLoopManager {
public:
    // The state is in a base class listed first, so it is constructed before the manager base that
    // receives it and destroyed after it. A plain member would come too late.
    ScriptedManager()
        : tyxRefreshLoopManager(state, testTraits)
    {
    }

    void init() override { startInventory(); }
    void cacheBuild() override
    {
        // The base call must run before the lock is taken: it leads to rebuildCache and
        // afterRebuild, which lock the same non-recursive mutex.
        tyxRefreshLoopManager::cacheBuild();
        std::lock_guard lock(mutex);
        ++completed;
        changed.notify_all();
    }

    // The number is a total since construction, not an increment: after allowRebuilds(1),
    // allowRebuilds(3) lets rebuilds 2 and 3 through and holds the fourth.
    void allowRebuilds(int n)
    {
        std::lock_guard lock(mutex);
        allowed = n;
        changed.notify_all();
    }
    // Waits until n rebuilds have started / n cache builds have completed.
    bool waitStarted(int n)
    {
        // A rebuild is counted on entry, before it is held, so with fewer than n allowed a true
        // result means that rebuild n is inside and stays there.
        return waitFor([&] { return started >= n; });
    }
    bool waitCompleted(int n)
    {
        // The count rises after the base cacheBuild has returned, so whatever that build does,
        // such as a push request, has already happened.
        return waitFor([&] { return completed >= n; });
    }
    int completedCount()
    {
        std::lock_guard lock(mutex);
        return completed;
    }
    int comparisons()
    {
        std::lock_guard lock(mutex);
        return afterRebuilds;
    }
    // Not guarded by the mutex, so change it only while no loop thread is running.
    bool completes = true;

protected:
    bool rebuildCache() override
    {
        std::unique_lock lock(mutex);
        int number = ++started;
        changed.notify_all();
        // The wait gives up the mutex while it blocks; otherwise waitStarted and allowRebuilds
        // could not get in to release it.
        changed.wait(lock, [&] { return number <= allowed; });
        currentInventory = { Json::Value(number) };
        return completes;
    }
    void afterRebuild() override
    {
        std::lock_guard lock(mutex);
        ++afterRebuilds;
    }

private:
    template <class Predicate> bool waitFor(Predicate done)
    {
        std::unique_lock lock(mutex);
        // Returns false once the patience is used up, so a stuck loop fails the test's assertion
        // instead of hanging in the wait.
        return changed.wait_for(lock, patience, done);
    }

    // Guards the four counters below, which the loop thread and the test thread share.
    std::mutex mutex;
    std::condition_variable changed;
    int allowed = unlimited;
    int started = 0;
    int completed = 0;
    int afterRebuilds = 0;
};

class RefreshLoopTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Rebuilds are released first, since a held one would block the join for ever. This also
        // runs after a failed ASSERT, when the loop may still be going, and destroying a joinable
        // std::thread would end the process.
        manager.allowRebuilds(unlimited);
        manager.stopResourceManagerJob();
        if (loop.joinable())
            loop.join();
        tyx::setRefreshWaitOverride(0ms);
    }
    void start()
    {
        loop = std::thread([this] { manager.init(); });
    }
    // Starts the loop and waits until its first rebuild is held inside.
    bool startInsideTheFirstRebuild()
    {
        // Must come before the thread starts, or the first rebuild could slip through.
        manager.allowRebuilds(0);
        start();
        return manager.waitStarted(1);
    }

    tyx::test::LogCapture log;
    ScriptedManager manager;
    std::thread loop;
};

TEST_F(RefreshLoopTest, FirstPassRebuildsAtOnceAndStopEndsTheWait)
{
    start();  // real 60-second waits
    ASSERT_TRUE(manager.waitCompleted(1));
    EXPECT_TRUE(manager.isInventoryReady(0));

    auto asked = std::chrono::steady_clock::now();
    manager.stopResourceManagerJob();
    loop.join();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, patience);
    // Still one: the stop ended the wait without causing another rebuild.
    EXPECT_EQ(manager.completedCount(), 1);
    EXPECT_TRUE(log.contains("TEST_RM: Resource manager stop called.\n"));
    EXPECT_TRUE(log.contains("TEST_RM: Signalled for stop.\n"));
}

TEST_F(RefreshLoopTest, StopDuringARebuildEndsTheLoopWhenItReturns)
{
    tyx::setRefreshWaitOverride(1ms);
    ASSERT_TRUE(startInsideTheFirstRebuild());
    // The stop is requested while the rebuild is held, so it is already pending when the rebuild
    // returns. The held build still completes, but with waits of 1 ms a lost stop would soon start
    // a second one.
    manager.stopResourceManagerJob();
    manager.allowRebuilds(unlimited);
    loop.join();
    EXPECT_EQ(manager.completedCount(), 1);
}

TEST_F(RefreshLoopTest, PassEightWhileNotReadyMakesTheBuildRequestOnePush)
{
    tyx::setRefreshWaitOverride(1ms);
    ASSERT_TRUE(startInsideTheFirstRebuild());
    // The push counter is not reset between tests, so the checks compare with a value taken while
    // the loop is held.
    uint64_t before = tyx::inventoryPushRequestsForTest();
    EXPECT_FALSE(manager.isInventoryReady(8));
    EXPECT_TRUE(log.contains("TEST_RM: Test ready 0\n"));
    // Rebuild 1 answers the request; 2 and 3 show that it was used up and is not answered again.
    manager.allowRebuilds(3);
    ASSERT_TRUE(manager.waitCompleted(3));  // two more rebuilds after short waits
    EXPECT_EQ(tyx::inventoryPushRequestsForTest(), before + 1);
    EXPECT_EQ(log.count("TEST_RM: Test push request\n"), 1u);

    EXPECT_TRUE(manager.isInventoryReady(8));  // ready: no request
    manager.allowRebuilds(5);
    ASSERT_TRUE(manager.waitCompleted(5));
    EXPECT_EQ(tyx::inventoryPushRequestsForTest(), before + 1);
}

TEST_F(RefreshLoopTest, EarlierPassesNeverRequestAPush)
{
    tyx::setRefreshWaitOverride(1ms);
    ASSERT_TRUE(startInsideTheFirstRebuild());
    uint64_t before = tyx::inventoryPushRequestsForTest();
    // Passes 0 to 7 lie below the limit: they report not ready but leave no request for the two
    // builds that follow.
    for (int pass = 0; pass < 8; ++pass)
        EXPECT_FALSE(manager.isInventoryReady(pass));
    manager.allowRebuilds(2);
    ASSERT_TRUE(manager.waitCompleted(2));
    EXPECT_EQ(tyx::inventoryPushRequestsForTest(), before);
}

TEST_F(RefreshLoopTest, ReadersGetThePreviousCopyWhileABuildRuns)
{
    std::vector<Json::Value> list { Json::Value("stale") };
    EXPECT_FALSE(manager.getInventoryJsonObject(list));  // before the first rebuild
    EXPECT_TRUE(list.empty());

    tyx::setRefreshWaitOverride(1ms);
    ASSERT_TRUE(startInsideTheFirstRebuild());
    list = { Json::Value("stale") };
    EXPECT_TRUE(manager.getInventoryJsonObject(list));  // during the first: empty previous copy
    EXPECT_TRUE(list.empty());

    manager.allowRebuilds(1);
    // Rebuild 2 can start only after build 1 has finished, so the previous copy now holds the
    // number 1. Rebuild 2 holds mlock, so a reader that waited for it would hang here.
    ASSERT_TRUE(manager.waitStarted(2));
    EXPECT_TRUE(manager.getInventoryJsonObject(list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].asInt(), 1);
    EXPECT_TRUE(log.contains("TEST_RM: Cache build is in progress. Returning previous copy of inventory.\n"));

    // Stopping before the release makes rebuild 2 the last one, which fixes the final value at 2.
    // The result false now means that no build is running; the list is filled all the same.
    manager.stopResourceManagerJob();
    manager.allowRebuilds(unlimited);
    loop.join();
    EXPECT_FALSE(manager.getInventoryJsonObject(list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].asInt(), 2);
}

// Without threads from here on.

TEST_F(RefreshLoopTest, BuildThatEndsEarlyIsReadyButAnswersNoPush)
{
    tyx::test::FakeClock clock(1703181720);
    uint64_t before = tyx::inventoryPushRequestsForTest();
    EXPECT_FALSE(manager.isInventoryReady(8));
    manager.completes = false;
    manager.cacheBuild();
    // A rebuild that returns false still makes the inventory ready, but afterRebuild and the push
    // are left out.
    EXPECT_TRUE(manager.isInventoryReady(0));
    EXPECT_EQ(tyx::inventoryPushRequestsForTest(), before);
    EXPECT_EQ(manager.comparisons(), 0);

    // The request is still pending and the time of the last rebuild unset,
    // so the loop does not skip; a completed build answers the request.
    manager.completes = true;
    manager.cacheBuild();
    EXPECT_EQ(tyx::inventoryPushRequestsForTest(), before + 1);
    EXPECT_EQ(manager.comparisons(), 1);
    EXPECT_EQ(log.count("TEST_RM: Test build start\n"), 2u);
    EXPECT_EQ(log.count("TEST_RM: Exiting CacheBuild\n"), 2u);
}

TEST_F(RefreshLoopTest, StartInventoryWithinThreeSecondsOfARebuildReturnsAtOnce)
{
    tyx::test::FakeClock clock(1703181720);
    manager.cacheBuild();
    clock.set(1703181722);
    // Runs on the test thread, 2 seconds after the rebuild. Without the skip it would enter the
    // loop and not return, as nothing here calls stop.
    manager.startInventory();
    EXPECT_TRUE(log.contains("TEST_RM: Attempting to refresh Cache.\n"));
    EXPECT_TRUE(log.contains("TEST_RM: Test skip\n"));
    EXPECT_EQ(manager.completedCount(), 1);
}

TEST_F(RefreshLoopTest, IsRunningTriesThreeTimesThenAnswersFalse)
{
    tyx::test::FakeClock clock(1703181720);
    EXPECT_FALSE(manager.isRunning());
    // The fake clock records the sleeps instead of waiting. Three tries take three sleeps of
    // runningRetrySeconds, 9 seconds in all.
    EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds> { 3s, 3s, 3s }));
    for (const char* line : { "TEST_RM: in progress 0, size 0, try 0\n",
             "TEST_RM: in progress 0, size 0, try 1\n", "TEST_RM: in progress 0, size 0, try 2\n" })
        EXPECT_TRUE(log.contains(line)) << line;

    manager.cacheBuild();
    EXPECT_TRUE(manager.isRunning());
    // Still three: after a build the first try succeeds and adds no sleep.
    EXPECT_EQ(clock.sleeps().size(), 3u);
}

}  // namespace
