/*
 * Runs the job manager's start and stop with fake resource managers, a fake clock and a temporary
 * install root. The thread-start hook and the fakes write their steps into one Journal, from
 * several threads; the tests wait on it to know when managers are running and then compare the
 * order of creates, stops and ends. The bookkeeping file is the second witness: it holds the start
 * record while managers run and the stop record after the shutdown. Managers, configuration and
 * hooks are process-wide, so the fixture puts them back after each test.
 */
#include <gtest/gtest.h>

#include <sys/sysinfo.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/CommandRunner.h"
#include "core/internal/CommandRunnerSeam.h"
#include "core/internal/ConfigSeam.h"
#include "core/internal/PlatformCheckSeam.h"
#include "core/internal/ThreadStartSeam.h"
#include "daemon/internal/FactorySeam.h"
#include "daemon/internal/JobManagerSeam.h"
#include "daemon/tyxJobManager.h"
#include "storage/SASResourceManager.h"
#include "storage/internal/StorageManagerSeam.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeResourceManager.h"
#include "tests/support/FakeStorage.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waiting.h"

namespace {

using namespace std::chrono_literals;
using tyx::test::FakeResourceManager;
using tyx::test::readFile;

constexpr std::time_t startTime = 1700000000;
constexpr std::time_t stopTime = 1700003600;
// At the stop the start time moves from current_start to last_start and current_start becomes 0.
// The two records also list their fields in a different order, and the files are compared as whole
// text.
const std::string startRecord = "current_start 1700000000\nlast_start 0\nlast_stop 0\n";
const std::string stopRecord = "last_start 1700000000\nlast_stop 1700003600\ncurrent_start 0\n";
// Indexed by manager id. The same names switch a manager on in EnableResources and appear in the
// log lines.
const char* const moduleNames[]
    = { "FibreChannelDevices", "HostOSInfo", "StorageControllers", "EthernetDevices" };

// Answers as sysinfo() does, with 0 for success, and fills only the uptime.
int uptimeOneHour(struct sysinfo* info)
{
    info->uptime = 3600;
    return 0;
}

// What the managers and the thread starts saw, from every thread.
class Journal {
public:
    void add(int id, const std::string& step, std::string file = {})
    {
        std::lock_guard lock(mutex);
        steps.push_back({ id, step, std::move(file) });
        changed.notify_all();
    }
    // The ids of one step, in the order they came.
    std::vector<int> ids(const std::string& step) const
    {
        std::lock_guard lock(mutex);
        std::vector<int> result;
        for (const Step& s : steps)
            if (s.step == step)
                result.push_back(s.id);
        return result;
    }
    // For steps that come from the managers' own threads, such as init and end, whose order
    // changes from run to run. Creates and stops come from one thread at a time and are compared
    // in order through ids().
    std::vector<int> sortedIds(const std::string& step) const
    {
        std::vector<int> result = ids(step);
        std::sort(result.begin(), result.end());
        return result;
    }
    // The bookkeeping file as each init() returned.
    std::vector<std::string> filesAtEnd() const
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> result;
        for (const Step& s : steps)
            if (s.step == "end")
                result.push_back(s.file);
        return result;
    }
    void clear()
    {
        std::lock_guard lock(mutex);
        steps.clear();
    }
    void waitFor(const std::string& step, size_t count)
    {
        // Counts the entries since the last clear(). A count of 0 returns at once, which the case
        // with no running manager relies on; a count higher than the managers that run would wait
        // forever.
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] {
            return std::count_if(steps.begin(), steps.end(), [&](const Step& s) { return s.step == step; })
                >= static_cast<std::ptrdiff_t>(count);
        });
    }

private:
    struct Step {
        int id;
        std::string step;
        std::string file;
    };
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Step> steps;
};

class JobManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(root.file("vital"));
        platformCheckAccess::setInstallRoot(root.path());
        tyx::setUptimeReaderForTest(uptimeOneHour);
        // Empties each slot and keeps the former pointer, so a test sees only the managers it puts
        // in itself.
        for (int id = 0; id < 4; ++id)
            saved[id] = tyx::setFactoryManagerForTest(id, nullptr);
        tyx::setThreadStartFailure([this](tyx::ThreadFunction start, void* arg) {
            // The hook sees other thread starts too; they pass without being recorded.
            if (start != &tyxJobManager::initializeResourceManager)
                return 0;
            // The manager's id travels in the thread argument itself, not behind a pointer.
            int id = static_cast<int>(reinterpret_cast<intptr_t>(arg));
            journal.add(id, "create");
            // EAGAIN is what pthread_create returns when it cannot make a thread. The create step
            // is recorded before this, so a failed creation is in the journal too.
            return id == failId ? EAGAIN : 0;
        });
    }
    void TearDown() override
    {
        // The hook captures this fixture, so it has to go before the fixture does.
        tyx::setThreadStartFailure({});
        tyx::resetCommandRunnerForTest();
        // The fakes go first and the saved pointers are written last, so nothing a fake does to
        // its slot on the way out can replace them.
        managers.clear();
        for (int id = 0; id < 4; ++id)
            tyx::setFactoryManagerForTest(id, saved[id]);
        tyxConfigAccess::install(nullptr);
        tyx::setUptimeReaderForTest(nullptr);
        platformCheckAccess::setInstallRoot("");
    }

    void configure(const std::string& resources)
    {
        config = tyxConfigAccess::fromText(R"({"LoggingLevel":"Info","EnableResources":)" + resources + "}");
        // Only a raw pointer is installed; the config member has to stay alive until TearDown
        // takes it out.
        tyxConfigAccess::install(config.get());
    }
    // Fake managers for ids; the factory has none for the other ids.
    void fakes(const std::vector<int>& ids)
    {
        for (int id : ids) {
            managers.push_back(std::make_unique<FakeResourceManager>(id));
            managers.back()->onStep([this, id](const char* step) {
                // Read on the manager's own thread, before that thread can be joined, so it shows
                // what the file held while the shutdown was still waiting.
                journal.add(id, step, std::string(step) == "end" ? readFile(bookkeeping()) : "");
            });
        }
    }
    // Starts, waits until the managers that run have entered init(), stops.
    bool runOnce(size_t running)
    {
        bool started = tyxJobManager::getInstance()->startResourceManagers();
        // Waits for the managers to be inside init() before the clock moves and the stop begins.
        // The start is thus recorded with 1700000000 and the stop with 1700003600.
        journal.waitFor("init", running);
        clock.set(stopTime);
        tyxJobManager::getInstance()->stopResourceManagers();
        return started;
    }
    std::string bookkeeping() const { return root.file("vital/korvTYXStartStop.txt"); }
    std::string disabledLine(int id) const
    {
        return std::string("JOB_MGR: Resource manager ") + moduleNames[id] + " [" + std::to_string(id)
            + "] is disabled.\n";
    }

    tyx::test::TempDir root;
    tyx::test::LogCapture log;
    tyx::test::FakeClock clock { startTime };
    Journal journal;
    // -1 matches no id, so by default no creation fails.
    int failId = -1;
    std::unique_ptr<tyxConfig> config;
    std::vector<std::unique_ptr<FakeResourceManager>> managers;
    tyxResourceManager* saved[4] = {};
};

TEST_F(JobManagerTest, AllEnabledRunUntilStoppedInOrder)
{
    configure(R"(["All"])");
    fakes({ 0, 1, 2, 3 });
    EXPECT_TRUE(runOnce(4));
    EXPECT_EQ(journal.ids("create"), (std::vector<int> { 0, 1, 2, 3 }));
    // The host manager is asked first and id 0 last, unlike the order of creation.
    EXPECT_EQ(journal.ids("stop"), (std::vector<int> { 1, 2, 3, 0 }));
    EXPECT_EQ(journal.sortedIds("end"), (std::vector<int> { 0, 1, 2, 3 }));
    for (int id = 0; id < 4; ++id)
        EXPECT_TRUE(
            log.hasLine("[DEBUG]", std::string("JOB_MGR: Creating thread for ") + moduleNames[id] + "\n"));
    EXPECT_TRUE(log.hasLine("[INFO]", "JOB_MGR: stopping all the RM\n"));
    EXPECT_TRUE(log.hasLine("[INFO]", "JOB_MGR: TYX Exiting Gracefully!\n"));
    // The start record stands before the threads exist and until each has ended.
    EXPECT_EQ(journal.filesAtEnd(), std::vector<std::string>(4, startRecord));
    EXPECT_EQ(readFile(bookkeeping()), stopRecord);
}

TEST_F(JobManagerTest, DisabledAndMissingManagersEndAtOnce)
{
    struct Case {
        const char* name;
        const char* resources;
        std::vector<int> fakeIds;  // the factory has no manager for the others
        std::vector<int> running;
    };
    // The third case enables every module but has a manager only for id 1; the empty slots have to
    // log the same disabled line as modules that are switched off.
    const Case cases[] = {
        { "OnlyHostEnabled", R"(["HostOSInfo"])", { 0, 1, 2, 3 }, { 1 } },
        { "NoneEnabled", R"(["NVMeControllers"])", { 0, 1, 2, 3 }, {} },
        { "NullSlotsCountAsDisabled", R"(["All"])", { 1 }, { 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configure(c.resources);
        fakes(c.fakeIds);
        EXPECT_TRUE(runOnce(c.running.size()));
        // A thread is created for each id even when its manager is disabled or missing; that
        // thread ends without calling init().
        EXPECT_EQ(journal.ids("create"), (std::vector<int> { 0, 1, 2, 3 }));
        EXPECT_EQ(journal.ids("init"), c.running);
        EXPECT_EQ(journal.ids("stop"), c.running);
        for (int id = 0; id < 4; ++id) {
            bool runs = std::find(c.running.begin(), c.running.end(), id) != c.running.end();
            EXPECT_EQ(log.hasLine("[DEBUG]", disabledLine(id)), !runs) << id;
        }
        EXPECT_EQ(readFile(bookkeeping()), stopRecord);

        managers.clear();
        journal.clear();
        log.clear();
        // Each case expects the same stop record, so a file left from the previous case could hide
        // that this one wrote nothing.
        std::filesystem::remove(bookkeeping());
        clock.set(startTime);
    }
}

TEST_F(JobManagerTest, FailedThreadCreationIsNeverJoined)
{
    configure(R"(["All"])");
    fakes({ 0, 1, 2, 3 });
    // The start gives up at the first failure: id 3 is never tried, and only managers 0 and 1 run,
    // hence the count of 2 below.
    failId = 2;
    EXPECT_FALSE(runOnce(2));
    EXPECT_TRUE(log.hasLine("[ERROR]", "JOB_MGR: Error:unable to create thread\n"));
    EXPECT_EQ(journal.ids("create"), (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ(journal.sortedIds("init"), (std::vector<int> { 0, 1 }));
    // Every enabled manager is still asked to stop; the shutdown ends, so no
    // join waited on a thread that does not exist.
    EXPECT_EQ(journal.ids("stop"), (std::vector<int> { 1, 2, 3, 0 }));
    EXPECT_EQ(journal.sortedIds("end"), (std::vector<int> { 0, 1 }));
    EXPECT_EQ(readFile(bookkeeping()), stopRecord);
}

// A host command that hangs on a manager's thread while another manager's
// stop waits for that thread (as the storage stop waits for its worker):
// the command is ended before the first stop request, none is started
// until the joins have returned, and commands run again after them.
TEST_F(JobManagerTest, CommandsEndForTheStopAndRunAgainAfterTheJoins)
{
    constexpr auto deadline = 5s;
    tyx::setCommandDeadlineForTest(deadline, 200ms);
    configure(R"(["All"])");
    fakes({ 0, 1, 2, 3 });
    const std::string marker = root.file("hung");
    std::promise<std::pair<int, int>> hung;
    std::future<std::pair<int, int>> hungResult = hung.get_future();
    // This takes the place of the callback set by fakes(), so it has to write the journal itself;
    // otherwise the wait for four init steps would not end.
    managers[2]->onStep([&](const char* step) {
        journal.add(2, step);
        if (std::string(step) == "init") {
            // The marker file appears once the shell is running, just before the long sleep.
            int status = tyx::commandRunner().run("touch " + marker + "; sleep 30");
            // errno belongs to the thread, so it is read here on the manager's thread and handed
            // over through the promise.
            hung.set_value({ status, errno });
        } else if (std::string(step) == "stop") {
            // Stands for a stop that waits for its worker. The limit of 10 s lets the test fail
            // instead of hang if the command is not ended.
            hungResult.wait_for(2 * deadline);
        }
    });
    std::pair<int, int> refused { 0, 0 };
    managers[1]->onStep([&](const char* step) {
        journal.add(1, step);
        if (std::string(step) == "stop") {
            // Manager 1 is the first to be asked to stop, so a refusal here shows that commands
            // were already shut off before the first request.
            refused.first = tyx::commandRunner().run("true");
            refused.second = errno;
        }
    });

    EXPECT_TRUE(tyxJobManager::getInstance()->startResourceManagers());
    journal.waitFor("init", 4);
    // Without this wait the stop could come before the command has started, and the test would see
    // a refused command instead of one that was ended.
    ASSERT_TRUE(tyx::test::eventually([&] { return std::filesystem::exists(marker); }));
    clock.set(stopTime);
    auto begun = std::chrono::steady_clock::now();
    tyxJobManager::getInstance()->stopResourceManagers();
    // Half the deadline is 2.5 s, well under the 30 s sleep and the 5 s deadline, so only the stop
    // itself can have ended the command in time.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, deadline / 2);

    // Checked first because get() would block on a result that never came.
    ASSERT_EQ(hungResult.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(hungResult.get(), std::make_pair(-1, ECANCELED));
    EXPECT_EQ(refused, std::make_pair(-1, ECANCELED));
    EXPECT_EQ(journal.sortedIds("end"), (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_EQ(readFile(bookkeeping()), stopRecord);
    EXPECT_EQ(tyx::commandRunner().run("true"), 0);
}

// The storage manager is enabled but its thread was never created (the
// creation of id 0 or 2 failed): its stop does not wait for a worker that
// never ran, and the shutdown ends.
TEST_F(JobManagerTest, AStorageManagerWithoutAThreadDoesNotHoldTheStop)
{
    tyx::test::StorageFactoryRegistry noFactories;
    // The real storage manager takes slot 2 here, since its own stop logic is under test.
    tyx::setFactoryManagerForTest(2, SASResourceManager::getInstance());
    configure(R"(["StorageControllers"])");
    // With 0 the start gives up before id 2 is tried; with 2 the storage thread's own creation is
    // refused.
    for (int fail : { 0, 2 }) {
        SCOPED_TRACE(fail);
        // The manager is a singleton, so its state would otherwise carry over from the first pass
        // to the second.
        tyx::resetStorageManagerForTest();
        failId = fail;
        clock.set(startTime);
        EXPECT_FALSE(tyxJobManager::getInstance()->startResourceManagers());
        clock.set(stopTime);
        // The stop runs on another thread so that a stuck one shows up as a timeout after 5 s.
        auto stopping
            = std::async(std::launch::async, [] { tyxJobManager::getInstance()->stopResourceManagers(); });
        bool ended = stopping.wait_for(5s) == std::future_status::ready;
        // get(), like the destructor of a std::async future, waits for the task, so a stuck stop
        // has to be released before it or the test would hang instead of failing.
        if (!ended)
            SASResourceManager::getInstance()->processResourceManagerStop();  // lets a waiting stop go
        stopping.get();
        EXPECT_TRUE(ended);
        EXPECT_TRUE(log.contains("SAS_RM: Resource manager stop called.\n"));
        EXPECT_TRUE(log.hasLine("[INFO]", "JOB_MGR: TYX Exiting Gracefully!\n"));
        EXPECT_EQ(readFile(bookkeeping()), stopRecord);
        log.clear();
        std::filesystem::remove(bookkeeping());
    }
    tyx::resetStorageManagerForTest();
}

}  // namespace
