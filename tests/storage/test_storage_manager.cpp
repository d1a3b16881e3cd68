/*
 * Drives the storage resource manager against fake controllers and a fake clock, both directly and
 * through its worker thread. The fixture registers one fake factory whose hooks note each rebuild
 * and poll in a journal, and the worker tests steer timing through the length of the wait and the
 * clock. A gate can hold a rebuild or a status query halfway, so that a stop or a reader meets it
 * at a known point. Some of the manager's calls are static and its state outlasts a single object,
 * so that state is reset around each test. The remaining tests call the manager's operations on
 * the test thread and check lists, logs and reference counts.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "daemon/JsonText.h"
#include "daemon/internal/AggregatorSeam.h"
#include "storage/SASResourceManager.h"
#include "storage/internal/StorageManagerSeam.h"
#include "tests/support/ConfigOverride.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeStorage.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Waiting.h"

namespace {

using namespace std::chrono_literals;
using tyx::test::eventually;
using tyx::test::FakeStorageController;
using tyx::test::FakeStorageControllerFactory;

// Journal entries are written relative to this, so a build at 1700000007 reads build@7.
constexpr std::time_t start = 1700000000;

// Work that waits inside until let through.
class Gate {
public:
    // The arrival is counted before waiting, so waitArrived can tell that the work is really
    // inside. Once the gate is open, later calls go straight through.
    void pass()
    {
        std::unique_lock lock(mutex);
        ++arrived;
        changed.notify_all();
        // The condition is checked before the first wait and after every wake-up, so neither an
        // early letThrough nor a spurious wake-up does harm.
        changed.wait(lock, [&] { return open; });
    }
    // Counts arrivals since the gate was made, not threads waiting now. It gives up after 10
    // seconds and returns false, so the test can fail instead of hanging.
    bool waitArrived(int n = 1)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return arrived >= n; });
    }
    // Nothing closes the gate again; a test that has to hold work twice needs a second gate.
    void letThrough()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    // Serves both directions, arrival and opening, which is why the notifications wake all waiters
    // and each one checks its own condition.
    std::condition_variable changed;
    int arrived = 0;
    bool open = false;
};

// What the worker did, and when by the test clock.
class Journal {
public:
    // Called from the fake factory's hooks, usually on the worker thread while the test thread
    // reads, hence the lock.
    void add(const std::string& what, std::time_t at)
    {
        std::lock_guard lock(mutex);
        entries.push_back(what + "@" + std::to_string(at - start));
    }
    // Returns a copy made under the lock, so the caller can go through it while the worker keeps
    // adding.
    std::vector<std::string> all()
    {
        std::lock_guard lock(mutex);
        return entries;
    }
    // Takes no lock itself, because all() does and a std::mutex must not be locked twice by one
    // thread.
    size_t count(const std::string& what)
    {
        size_t n = 0;
        // With position 0, rfind matches only at the start of the entry, and the @ keeps one name
        // from matching a longer one that begins with it.
        for (const auto& entry : all())
            n += entry.rfind(what + "@", 0) == 0;
        return n;
    }

private:
    std::mutex mutex;
    std::vector<std::string> entries;
};

// Each read of the real-time clock is taken to be followed by a whole wait
// step: the clock moves on by the step, as the wait's deadline does.
class TickingClock : public tyx::test::FakeClock {
public:
    TickingClock(std::time_t at, std::time_t step)
        : FakeClock(at)
        , step(step)
    {
    }
    // The caller gets the reading from before the move: with step 1, the first read gives the
    // start time and the second gives one second later. A failed read leaves the clock where it
    // is.
    bool realTime(timespec& time) override
    {
        if (!FakeClock::realTime(time))
            return false;
        set(time.tv_sec + step);
        return true;
    }

private:
    std::time_t step;
};

class StorageManager : public ::testing::Test {
protected:
    // The resets come first, so that a stop or push request left in the shared state can't reach
    // this test's worker. The refresh interval of 7 is given as text.
    void SetUp() override
    {
        tyx::resetStorageManagerForTest();
        tyx::resetAggregatorForTest();
        configure(R"({"CacheRefreshInSeconds":{"StorageControllers":"7"},"LoggingLevel":"Info"})");
        factory.onDiscover = [this] { journal.add("build", clock.now()); };
        factory.onPoll = [this] { journal.add("poll", clock.now()); };
    }
    // The worker has to be joined before the members go: destroying a joinable std::thread ends
    // the process, and the worker uses the manager and the factory. The wait override is put back
    // so that it doesn't carry over to the next test.
    void TearDown() override
    {
        // False when the test has already joined the worker or never started one.
        if (worker.joinable()) {
            manager.stopResourceManagerJob();
            worker.join();
        }
        tyx::setStorageWaitOverride(0ms);
        tyx::resetStorageManagerForTest();
        tyx::resetAggregatorForTest();
        config.restore();
    }

    void configure(const std::string& text) { config.set(text); }
    void startWorker()
    {
        // The thread runs the manager's loop until a stop, so a test that starts it relies on its
        // own stop or on TearDown to end it.
        worker = std::thread([this] { manager.init(); });
    }
    // Needs a started worker that hasn't been joined yet, as join throws otherwise. The result is
    // kept until after the join, so a slow stop is reported without leaving the thread running.
    bool stopsAtOnce()
    {
        bool atOnce = tyx::test::stopsAtOnce([this] { manager.stopResourceManagerJob(); });
        worker.join();
        return atOnce;
    }
    // The object is handed to the factory, and the returned pointer is for adjusting it
    // afterwards. Use it only while the factory still lists it; shutting the factory down empties
    // that list.
    FakeStorageController* listed(const std::string& serial)
    {
        auto* controller = new FakeStorageController(serial);
        controller->record.setModel("Model " + serial);
        factory.add(controller);
        return controller;
    }
    // Reports through savedCopy what the manager returned: true when the list came from the saved
    // copy because the build lock was taken, false when it is the current one. Each call starts
    // with an empty list.
    std::vector<std::string> read(int type, bool* savedCopy = nullptr)
    {
        std::vector<Json::Value> list;
        bool saved = manager.getInventoryJsonObject2(type, list);
        if (savedCopy)
            *savedCopy = saved;
        std::vector<std::string> texts;
        for (const auto& object : list)
            texts.push_back(tyx::compactJsonText(object));
        return texts;
    }

    // The order of these members matters. The registry holds a pointer to the factory and the
    // manager works through the registry, so they are built in that order and destroyed in
    // reverse.
    tyx::test::LogCapture log { "Info", true };
    TickingClock clock { start, 1 };
    Journal journal;
    FakeStorageControllerFactory factory;
    tyx::test::StorageFactoryRegistry registry { { &factory } };
    SASResourceManager manager;
    std::thread worker;
    tyx::test::ConfigOverride config;
};

// R = 7: waits of 1 s, a rebuild every 7 s, a poll every 10 s; when both
// fall due the rebuild comes first.
TEST_F(StorageManager, WorkerRebuildsAtOnceThenAtTheIntervalAndPollsEveryTenSeconds)
{
    // The real wait is a millisecond while the test clock moves a second per read, so 23 seconds
    // of schedule pass almost at once.
    tyx::setStorageWaitOverride(1ms);
    startWorker();
    // Waiting until 23 leaves room for second 21, when the third rebuild interval (3 x 7) and the
    // third poll (1, 11, 21) fall together.
    ASSERT_TRUE(eventually([&] { return clock.now() >= start + 23; }));
    EXPECT_TRUE(stopsAtOnce());
    std::vector<std::string> done = journal.all();
    // The worker may get further before the stop reaches it, so there can be more entries; only
    // the first seven are compared.
    ASSERT_GE(done.size(), 7u);
    done.resize(7);
    EXPECT_EQ(done,
        (std::vector<std::string> { "build@0", "poll@1", "build@7", "poll@11", "build@14", "build@21", "poll@21" }));
    EXPECT_TRUE(log.contains("SAS_RM: SAS refresh interval: 7\n"));
    EXPECT_TRUE(log.contains("SAS_RM: SAS poll interval: 10\n"));
}

TEST_F(StorageManager, InvalidateRebuildsAtOnceWithoutAPoll)
{
    // With an hour's wait, a second rebuild within the test's patience can only come from the
    // invalidation waking the worker.
    tyx::setStorageWaitOverride(1h);
    startWorker();
    ASSERT_TRUE(eventually([&] { return journal.count("build") == 1; }));
    SASResourceManager::invalidateInventoryCache();
    ASSERT_TRUE(eventually([&] { return journal.count("build") == 2; }));
    EXPECT_TRUE(stopsAtOnce());
    EXPECT_EQ(journal.count("poll"), 0u);
    EXPECT_TRUE(log.contains("SAS_RM: Invalidating inventory cache.\n"));
    EXPECT_TRUE(log.contains("SAS_RM: Inventory cache invalidated.\n"));
}

TEST_F(StorageManager, APushRequestIsAnsweredByTheNextRebuildWithOnePush)
{
    tyx::setStorageWaitOverride(1h);
    startWorker();
    ASSERT_TRUE(eventually([&] { return journal.count("build") == 1; }));
    // The counter is compared with this starting value, so earlier requests don't matter.
    uint64_t before = tyx::inventoryPushRequestsForTest();
    SASResourceManager::sendInventorytToRMCOnCacheBuild();
    // Alone it starts nothing.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(journal.count("build"), 1u);
    // The second request before any rebuild. Both are answered together, so the counter rises by
    // one and not by two.
    SASResourceManager::sendInventorytToRMCOnCacheBuild();
    SASResourceManager::invalidateInventoryCache();
    ASSERT_TRUE(eventually([&] { return journal.count("build") == 2; }));
    ASSERT_TRUE(eventually([&] { return tyx::inventoryPushRequestsForTest() == before + 1; }));
    // The next rebuild has nothing to answer.
    SASResourceManager::invalidateInventoryCache();
    ASSERT_TRUE(eventually([&] { return journal.count("build") == 3; }));
    EXPECT_TRUE(stopsAtOnce());
    EXPECT_EQ(tyx::inventoryPushRequestsForTest(), before + 1);
    EXPECT_EQ(log.count("SAS_RM: SASRM requesting cache push"), 1u);
}

TEST_F(StorageManager, NotReadyInTheLastPassMakesTheFirstRebuildPush)
{
    uint64_t before = tyx::inventoryPushRequestsForTest();
    // Asking in passes 0 to 7 gets the answer not ready but leaves no push request behind, as the
    // unchanged count after the rebuild shows.
    for (int pass = 0; pass < 8; ++pass)
        EXPECT_FALSE(manager.isInventoryReady(pass));
    manager.cacheBuild();
    EXPECT_EQ(tyx::inventoryPushRequestsForTest(), before);

    // The first manager has been built and is ready by now. Readiness belongs to the object, so a
    // new one is needed to ask in pass 8 while still not ready.
    SASResourceManager fresh;  // not ready yet
    EXPECT_FALSE(fresh.isInventoryReady(8));
    fresh.cacheBuild();
    EXPECT_EQ(tyx::inventoryPushRequestsForTest(), before + 1);
    EXPECT_TRUE(fresh.isInventoryReady(8));
    // The request was used up by the first rebuild, so this one must not push again.
    fresh.cacheBuild();
    EXPECT_EQ(tyx::inventoryPushRequestsForTest(), before + 1);
    EXPECT_TRUE(log.hasLine("[INFO]", "SAS_RM: SAS RM cache status 0\n"));
    EXPECT_TRUE(log.hasLine("[INFO]", "SAS_RM: SAS RM cache status 1\n"));
}

TEST_F(StorageManager, StopWhileWaitingShutsTheFactoriesDown)
{
    tyx::setStorageWaitOverride(1h);
    listed("A");
    startWorker();
    ASSERT_TRUE(eventually([&] { return journal.count("build") == 1; }));
    EXPECT_TRUE(stopsAtOnce());
    EXPECT_EQ(factory.shutdownCalls, 1);
    EXPECT_EQ(factory.listed(), 0u);
    // Neither flag is cleared: a second stop returns at once, a second
    // worker stops at once, after shutting the factories down again.
    EXPECT_TRUE(tyx::test::stopsAtOnce([this] { manager.stopResourceManagerJob(); }));
    startWorker();
    worker.join();
    EXPECT_EQ(factory.shutdownCalls, 2);
    EXPECT_EQ(journal.count("build"), 1u);
    EXPECT_TRUE(log.contains("SAS_RM: Resource manager stop called.\n"));
    EXPECT_TRUE(log.contains("SAS_RM: Signalled for stop.\n"));
    EXPECT_TRUE(log.contains("SAS_RM: Resource manager stop in progress.\n"));
    EXPECT_TRUE(log.contains("SAS_RM: Resource manager stopped.\n"));
}

TEST_F(StorageManager, StopDuringARebuildWaitsForIt)
{
    tyx::setStorageWaitOverride(1h);
    Gate gate;
    // Replaces the hook that writes to the journal, so this test counts rebuilds through
    // discoverCalls instead.
    factory.onDiscover = [&] { gate.pass(); };
    startWorker();
    ASSERT_TRUE(gate.waitArrived());
    // The three callables are the stop, the sign that it has been signalled, and the release of
    // the work. The gate opens only after the stop is under way, so the stop is seen to wait.
    EXPECT_TRUE(tyx::test::stopWaitsForWork([this] { manager.stopResourceManagerJob(); },
        [this] { return log.contains("SAS_RM: Signalled for stop.\n"); }, [&] { gate.letThrough(); }));
    worker.join();
    EXPECT_EQ(factory.shutdownCalls, 1);
    EXPECT_EQ(factory.discoverCalls, 1);
}

// A worker thread that is created but has not entered the loop when the
// stop comes (or is never created) leaves the stop nothing to wait for; it
// sees the stop at its first check.
TEST_F(StorageManager, AStopBeforeAnyWorkerEntersReturnsAtOnce)
{
    tyx::setStorageWaitOverride(1h);
    listed("A");
    // Runs on a thread of its own, since a stop that wrongly waited would block the test before it
    // could start a worker.
    auto stopping = std::async(std::launch::async, [this] { manager.stopResourceManagerJob(); });
    bool atOnce = stopping.wait_for(5s) == std::future_status::ready;
    startWorker();  // also lets a stop that waited go
    worker.join();
    stopping.get();
    EXPECT_TRUE(atOnce);
    // The worker saw the stop before its first rebuild, yet it still shuts the factory down once.
    EXPECT_EQ(factory.discoverCalls, 0);
    EXPECT_EQ(factory.shutdownCalls, 1);
    EXPECT_TRUE(log.contains("SAS_RM: Resource manager stop in progress.\n"));
    EXPECT_TRUE(tyx::test::stopsAtOnce([this] { manager.stopResourceManagerJob(); }));
}

// The worker still runs its stop procedure, so the daemon's stop does not
// wait for ever.
TEST_F(StorageManager, AnUnreadableClockEndsTheWorkerThroughItsStopProcedure)
{
    // EINVAL is 22 on Linux, the number expected in the log line.
    clock.failRealTime(EINVAL);
    listed("A");
    startWorker();
    worker.join();
    EXPECT_TRUE(log.hasLine("[ERROR]", "SAS_RM: Failed to get current time! (errno: 22)\n"));
    EXPECT_EQ(factory.discoverCalls, 1);
    EXPECT_EQ(factory.shutdownCalls, 1);
    EXPECT_TRUE(tyx::test::stopsAtOnce([this] { manager.stopResourceManagerJob(); }));
    std::vector<Json::Value> list;
    manager.getInventoryJsonObject2(1, list);
    EXPECT_EQ(list.size(), 1u);  // the cache keeps its content
}

TEST_F(StorageManager, ReadersNeverWaitForARebuild)
{
    EXPECT_TRUE(read(1).empty());  // before the first rebuild: empty, current list
    // Starts as true so that the false below must come from the call.
    bool saved = true;
    read(1, &saved);
    EXPECT_FALSE(saved);

    listed("A");
    Gate first;
    // Holds the rebuild inside discovery. Readers on this thread must then get the saved copy,
    // which is still empty because no rebuild has completed yet.
    factory.onDiscover = [&] { first.pass(); };
    std::thread build([&] { manager.cacheBuild(); });
    ASSERT_TRUE(first.waitArrived());
    EXPECT_TRUE(read(1, &saved).empty());
    EXPECT_TRUE(saved);
    first.letThrough();
    build.join();
    std::vector<std::string> afterFirst = read(1, &saved);
    EXPECT_FALSE(saved);
    ASSERT_EQ(afterFirst.size(), 1u);
    // Type 0 gives the same list as type 1.
    EXPECT_EQ(read(0), afterFirst);

    listed("B");
    Gate second;
    factory.onDiscover = [&] { second.pass(); };
    // The earlier thread was joined above; assigning to a std::thread that is still joinable would
    // end the process.
    build = std::thread([&] { manager.cacheBuild(); });
    ASSERT_TRUE(second.waitArrived());
    EXPECT_EQ(read(1, &saved), afterFirst);  // the last completed rebuild's
    EXPECT_TRUE(saved);
    second.letThrough();
    build.join();
    EXPECT_EQ(read(1).size(), 2u);
}

// A reader whose try of the build lock fails before a rebuild has saved its
// copy (or while isRunning holds the lock) must still get the last
// completed rebuild, not the one before it.
TEST_F(StorageManager, TheSavedCopyIsTheLastCompletedRebuild)
{
    FakeStorageController* a = listed("A");
    manager.cacheBuild();
    ASSERT_EQ(read(1).size(), 1u);
    Gate gate;
    // Stops isRunning in the middle, while it holds the build lock, so the read below has to fall
    // back to the saved copy.
    a->onIsEventsEnabled = [&] { gate.pass(); };
    bool running = false;
    std::thread asking([&] { running = manager.isRunning(); });
    ASSERT_TRUE(gate.waitArrived());
    bool saved = false;
    std::vector<std::string> objects = read(1, &saved);
    EXPECT_TRUE(saved);
    EXPECT_EQ(objects.size(), 1u);
    gate.letThrough();
    asking.join();
    EXPECT_TRUE(running);
    // The hook refers to the local gate, which is gone when the test returns, while the controller
    // stays listed in the factory.
    a->onIsEventsEnabled = nullptr;
}

TEST_F(StorageManager, InventoryTypes)
{
    FakeStorageController* a = listed("A");
    a->record.setFirmwareVersion("1.2");
    tyxDiskInfo drive;
    drive.setSerialNumber("D1");
    // The same drive twice: the manager doesn't merge equal entries, so type 2 gives two objects.
    a->drives = { drive, drive };
    tyxLogicalDiskInfo volume;
    volume.setDurableName("V1");
    a->volumes = { volume };
    tyxStorageEnclosureInfo enclosure;
    enclosure.setSerialNumber("E1");
    a->enclosures = { enclosure };
    manager.cacheBuild();
    EXPECT_EQ(read(0).size(), 1u);
    EXPECT_EQ(read(1).size(), 1u);
    EXPECT_EQ(read(2).size(), 2u);
    EXPECT_EQ(read(3).size(), 1u);
    EXPECT_EQ(read(4).size(), 1u);
    EXPECT_EQ(read(1)[0],
        R"({"FirmwareVersion":"1.2","Model":"Model A","Oem":{"Description":"","PhysicalLocation":""},)"
        R"("PartNumber":"","Protocol":"","SerialNumber":"A","Status":{"Health":"Unknown","State":"Unknown"}})");
    EXPECT_TRUE(log.contains("SAS_RM: Printing controller instance 0:    " + read(1)[0] + "\n"));
    EXPECT_TRUE(log.contains("SAS_RM: Printing disk instance 1:    "));
    EXPECT_TRUE(log.contains("SAS_RM: Printing logical disk instance 0:    "));
    EXPECT_TRUE(log.contains("SAS_RM: Printing storage enclosure instance 0:    "));

    // The values just outside the range 0 to 4. The call returns false and must neither clear the
    // caller's list nor add to it.
    for (int type : { 5, -1 }) {
        std::vector<Json::Value> list { Json::Value("kept") };
        EXPECT_FALSE(manager.getInventoryJsonObject2(type, list));
        EXPECT_EQ(list.size(), 1u);
    }
    EXPECT_TRUE(log.contains("SAS_RM: Unsupported inventory type\n"));
    std::vector<Json::Value> untouched { Json::Value("kept") };
    EXPECT_FALSE(manager.getInventoryJsonObject(untouched));
    EXPECT_EQ(untouched.size(), 1u);

    // With no controller left, every list is emptied.
    factory.shutdownFactory();
    manager.cacheBuild();
    for (int type = 1; type <= 4; ++type)
        EXPECT_TRUE(read(type).empty()) << type;
}

TEST_F(StorageManager, BuildWalksTheFactoriesInOrderAndSkipsWhatFails)
{
    FakeStorageControllerFactory failing;
    // A negative result is logged and the factory is passed over, but the build goes on with the
    // next factory.
    failing.discoverResult = -5;
    tyx::test::StorageFactoryRegistry both { { &failing, &factory } };
    FakeStorageController* broken = listed("broken");
    // A controller that fails at its own inventory contributes nothing: neither it nor its drive
    // appears, and its events aren't enabled.
    broken->inventoryResult = -1;
    broken->drives = { tyxDiskInfo() };
    FakeStorageController* a = listed("A");
    tyxDiskInfo drive;
    drive.setSerialNumber("a1");
    a->drives = { drive };
    FakeStorageController* noVolumes = listed("noVolumes");
    // The lists hold copies, so one drive object can be given a new serial number for each
    // controller.
    drive.setSerialNumber("n1");
    noVolumes->drives = { drive };
    // Failing at the volumes is later in the walk. The controller and its drives stay in the
    // lists, but its enclosure isn't gathered and its events aren't enabled.
    noVolumes->volumesResult = -2;
    noVolumes->enclosures = { tyxStorageEnclosureInfo() };
    FakeStorageController* b = listed("B");
    drive.setSerialNumber("b1");
    b->drives = { drive };

    manager.cacheBuild();
    EXPECT_TRUE(log.hasLine("[DEBUG]", "SAS_RM: discoverControllers() completed with -5.\n"));
    // One reference remains, as for the controllers at the end of this test, so the failed
    // discovery took none that it kept.
    EXPECT_EQ(failing.notHandedOut.referenceCount(), 1);
    std::vector<std::string> controllers;
    for (const auto& text : read(1)) {
        Json::Value object;
        Json::Reader().parse(text, object);
        controllers.push_back(object["SerialNumber"].asString());
    }
    EXPECT_EQ(controllers, (std::vector<std::string> { "A", "noVolumes", "B" }));
    std::vector<std::string> drives;
    for (const auto& text : read(2)) {
        Json::Value object;
        Json::Reader().parse(text, object);
        drives.push_back(object["SerialNumber"].asString());
    }
    EXPECT_EQ(drives, (std::vector<std::string> { "a1", "n1", "b1" }));
    EXPECT_TRUE(read(4).empty());
    EXPECT_EQ(broken->enableCalls, 0);
    EXPECT_EQ(noVolumes->enableCalls, 0);
    EXPECT_EQ(a->enableCalls, 1);
    EXPECT_EQ(b->enableCalls, 1);
    // Every reference handed out was given back.
    for (FakeStorageController* controller : { broken, a, noVolumes, b })
        EXPECT_EQ(controller->referenceCount(), 1);
}

// A clock whose real-time reads come from a script.
class ScriptedClock : public tyx::test::FakeClock {
public:
    ScriptedClock()
        : FakeClock(start)
    {
    }
    void script(std::deque<timespec> readings)
    {
        std::lock_guard lock(mutex);
        times = std::move(readings);
    }
    // Scripted readings are used up from the front; when none are left, the ordinary fake time is
    // given again.
    bool realTime(timespec& time) override
    {
        std::lock_guard lock(mutex);
        if (times.empty())
            return FakeClock::realTime(time);
        time = times.front();
        times.pop_front();
        return true;
    }

private:
    std::mutex mutex;
    std::deque<timespec> times;
};

// Uses its own clock in place of the fixture's, whose reads move on by whole seconds and couldn't
// give fractions.
TEST(StorageManagerStatistics, TimeTakenPerFullyInventoriedController)
{
    tyx::resetStorageManagerForTest();
    tyx::test::LogCapture log { "Info", false };
    tyx::test::ConfigOverride config;
    config.set(R"({"LogResourceManagerStatistics":"true","LoggingLevel":"Info"})");
    {
        ScriptedClock clock;
        FakeStorageControllerFactory factory;
        tyx::test::StorageFactoryRegistry registry { { &factory } };
        for (const char* serial : { "S1", "S2", "S3", "S4" }) {
            auto* controller = new FakeStorageController(serial);
            controller->record.setModel("M");
            controller->record.setDescription(std::string("PCI ") + serial);
            factory.add(controller);
        }
        // Two readings per controller, one before and one after gathering. S1 takes 102.5 - 100 =
        // 2.50 seconds. S2 runs from 10.95 to 14, so the nanosecond difference is negative and has
        // to be borrowed from the seconds to give 3.05. S3 takes 4 ms, which is written as 0.00.
        clock.script({ { 100, 0 }, { 102, 500000000 }, { 10, 950000000 }, { 14, 0 }, { 7, 0 }, { 7, 4000000 },
            { 1, 0 }, { 1, 0 } });
        SASResourceManager manager;
        manager.cacheBuild();
        EXPECT_TRUE(log.hasLine("[INFO]",
            "SAS_RM: Time taken to gather complete inventory from [M, SN S1] @ [PCI S1]: [2.50] seconds\n"))
            << log.text();
        EXPECT_TRUE(log.contains("[M, SN S2] @ [PCI S2]: [3.05] seconds"));
        EXPECT_TRUE(log.contains("[M, SN S3] @ [PCI S3]: [0.00] seconds"));
    }
    config.restore();
    tyx::resetStorageManagerForTest();
}

TEST_F(StorageManager, IsRunning)
{
    // No controller known: true at once.
    EXPECT_TRUE(manager.isRunning());
    // No recorded sleep means that the answer came without waiting for a controller to appear.
    EXPECT_TRUE(clock.sleeps().empty());

    FakeStorageController* a = listed("A");
    FakeStorageController* b = listed("B");
    manager.cacheBuild();
    EXPECT_TRUE(manager.isRunning());
    // Only the second of two controllers is switched off, which is enough to make the answer
    // false.
    b->eventsEnabled = false;
    EXPECT_FALSE(manager.isRunning());
    EXPECT_TRUE(log.hasLine("[INFO]",
        "SAS_RM: LSI Events are disabled.Hence Storage Controllers is                                       "
        "partially functional.\n"));
    // The references taken for the query must be returned on the false path too.
    EXPECT_EQ(a->referenceCount(), 1);
    EXPECT_EQ(b->referenceCount(), 1);
    EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(StorageManager, PollAsksEveryFactoryAndController)
{
    FakeStorageController* a = listed("A");
    // There is no rebuild before this, so the poll has to reach the controller through the factory
    // and not through the cached lists.
    manager.pollDevices();
    EXPECT_EQ(factory.pollCalls, 1);
    EXPECT_EQ(a->pollCalls, 1);
    EXPECT_EQ(a->referenceCount(), 1);
    EXPECT_TRUE(log.hasLine("[DEBUG]", "SAS_RM: Polling devices.\n"));
}

TEST_F(StorageManager, ControllerModelsOfTheRegisteredFactories)
{
    // In the first entry the second number is 0 and matches any board, so 0x93631000 is accepted.
    // The second entry names its board, so the same chipset with another board is refused.
    factory.models = { { 0x005D1000, 0 }, { 0x028F9005, 0x12009005 } };
    EXPECT_TRUE(SASResourceManager::isControllerModelSupported(0x005D1000, 0x93631000));
    EXPECT_TRUE(SASResourceManager::isControllerModelSupported(0x028F9005, 0x12009005));
    EXPECT_FALSE(SASResourceManager::isControllerModelSupported(0x028F9005, 0x08049005));
    EXPECT_FALSE(SASResourceManager::isControllerModelSupported(0x28268086, 0));
}

}  // namespace
