#include <gtest/gtest.h>

#include <sys/sysinfo.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/internal/ConfigSeam.h"
#include "core/internal/PlatformCheckSeam.h"
#include "daemon/internal/FactorySeam.h"
#include "daemon/internal/JobManagerSeam.h"
#include "daemon/tyxJobManager.h"
#include "daemon/tyxResourceManager.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

using tyx::test::readFile;

constexpr std::time_t startTime = 1700000000;
constexpr std::time_t stopTime = 1700003600;

// What the fakes and the thread seam saw, in order.
struct Journal {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> inits;
    std::vector<int> stops;
    std::vector<int> creates;
    std::vector<int> joins;
    std::vector<std::string> fileAtJoin; // the bookkeeping file when each join began

    void add(std::vector<int>& list, int id)
    {
        std::lock_guard lock(mutex);
        list.push_back(id);
        changed.notify_all();
    }
    std::vector<int> get(const std::vector<int>& list)
    {
        std::lock_guard lock(mutex);
        return list;
    }
    // For what the threads do in an order of their own.
    std::vector<int> sorted(const std::vector<int>& list)
    {
        std::vector<int> copy = get(list);
        std::sort(copy.begin(), copy.end());
        return copy;
    }
};

// A manager whose init() blocks, as a refresh loop does, until it is stopped.
class BlockingManager final : public tyxResourceManager {
public:
    BlockingManager(int id, Journal& journal)
        : id(id)
        , journal(journal)
    {
    }
    void init() override
    {
        journal.add(journal.inits, id);
        std::unique_lock lock(mutex);
        cond.wait(lock, [this] { return stopped; });
    }
    void stopResourceManagerJob() override
    {
        {
            std::lock_guard lock(mutex);
            stopped = true;
            cond.notify_all();
        }
        journal.add(journal.stops, id);
    }
    void cacheBuild() override { }
    void startInventory() override { }
    bool getInventoryJsonObject(std::vector<Json::Value>&) override { return false; }
    bool isRunning() override { return true; }
    bool isInventoryReady(int) override { return true; }

private:
    const int id;
    Journal& journal;
    std::mutex mutex;
    std::condition_variable cond;
    bool stopped = false;
};

// pthread underneath, recording each call; the creation for failId fails.
class RecordingThreads final : public tyx::JobThreads {
public:
    RecordingThreads(Journal& journal, std::string bookkeeping)
        : journal(journal)
        , bookkeeping(std::move(bookkeeping))
    {
    }
    int create(int id, pthread_t* thread, void* (*start)(void*), void* arg) override
    {
        journal.add(journal.creates, id);
        if (id == failId)
            return EAGAIN;
        return pthread_create(thread, nullptr, start, arg);
    }
    int join(int id, pthread_t thread) override
    {
        {
            std::lock_guard lock(journal.mutex);
            journal.fileAtJoin.push_back(readFile(bookkeeping));
        }
        journal.add(journal.joins, id);
        return pthread_join(thread, nullptr);
    }

    int failId = -1;

private:
    Journal& journal;
    const std::string bookkeeping;
};

int uptimeOneHour(struct sysinfo* info)
{
    info->uptime = 3600;
    return 0;
}

class JobManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(root.file("vital"));
        platformCheckAccess::setInstallRoot(root.path());
        tyx::setUptimeReaderForTest(uptimeOneHour);
        tyx::setJobThreadsForTest(&threads);
        for (int id = 0; id < 4; ++id)
            saved[id] = tyx::setFactoryManagerForTest(id, nullptr);
        installManagers({});
    }
    void TearDown() override
    {
        for (auto& [id, manager] : saved)
            tyx::setFactoryManagerForTest(id, manager);
        tyxConfigAccess::install(nullptr);
        tyx::setJobThreadsForTest(nullptr);
        tyx::setUptimeReaderForTest(nullptr);
        platformCheckAccess::setInstallRoot("");
    }

    // Fresh managers in the factory's slots, but none for the ids in nullSlots.
    void installManagers(const std::vector<int>& nullSlots)
    {
        managers.clear();
        for (int id = 0; id < 4; ++id) {
            managers.push_back(std::make_unique<BlockingManager>(id, journal));
            bool missing = std::find(nullSlots.begin(), nullSlots.end(), id) != nullSlots.end();
            tyx::setFactoryManagerForTest(id, missing ? nullptr : managers.back().get());
        }
    }
    void configure(const std::string& text)
    {
        config = tyxConfigAccess::fromText(text);
        tyxConfigAccess::install(config.get());
    }
    void waitForInits(size_t count)
    {
        std::unique_lock lock(journal.mutex);
        journal.changed.wait(lock, [&] { return journal.inits.size() == count; });
    }
    // Starts, waits until the enabled managers run, stops.
    bool runOnce(size_t runningManagers)
    {
        bool started = tyxJobManager::getInstance()->startResourceManagers();
        waitForInits(runningManagers);
        clock.set(stopTime);
        tyxJobManager::getInstance()->stopResourceManagers();
        return started;
    }
    std::string bookkeeping() const { return root.file("vital/korvTYXStartStop.txt"); }

    tyx::test::TempDir root;
    tyx::test::LogCapture log;
    tyx::test::FakeClock clock { startTime };
    Journal journal;
    RecordingThreads threads { journal, bookkeeping() };
    std::unique_ptr<tyxConfig> config;
    std::vector<std::unique_ptr<BlockingManager>> managers;
    std::map<int, tyxResourceManager*> saved;
};

const std::string startRecord = "current_start 1700000000\nlast_start 0\nlast_stop 0\n";
const std::string stopRecord = "last_start 1700000000\nlast_stop 1700003600\ncurrent_start 0\n";

TEST_F(JobManagerTest, AllEnabledRunUntilStoppedInOrder)
{
    configure(R"({"LoggingLevel":"Info","EnableResources":["All"]})");
    EXPECT_TRUE(runOnce(4));
    EXPECT_EQ(journal.get(journal.creates), (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_EQ(journal.get(journal.stops), (std::vector<int> { 1, 2, 3, 0 }));
    EXPECT_EQ(journal.get(journal.joins), (std::vector<int> { 1, 2, 3, 0 }));
    EXPECT_TRUE(log.contains("Creating thread for HostOSInfo"));
    EXPECT_TRUE(log.contains("stopping all the RM"));
    EXPECT_TRUE(log.contains("TYX Exiting Gracefully!"));
    // The start record is in place before the threads and stays until every join.
    EXPECT_EQ(journal.fileAtJoin, std::vector<std::string>(4, startRecord));
    EXPECT_EQ(readFile(bookkeeping()), stopRecord);
}

TEST_F(JobManagerTest, DisabledAndMissingManagersEndAtOnce)
{
    struct Case {
        const char* name;
        const char* config;
        std::vector<int> nullSlots; // ids this build has no manager for
        std::vector<int> running;
    };
    const Case cases[] = {
        { "OnlyHost", R"({"LoggingLevel":"Info","EnableResources":["HostOSInfo"]})", {}, { 1 } },
        { "NoneEnabled", R"({"LoggingLevel":"Info","EnableResources":["NVMeControllers"]})", {}, {} },
        { "NullSlotsCountAsDisabled", R"({"LoggingLevel":"Info","EnableResources":["All"]})", { 0, 2, 3 },
            { 1 } },
    };
    const char* names[] = { "FibreChannelDevices", "HostOSInfo", "StorageControllers", "EthernetDevices" };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configure(c.config);
        installManagers(c.nullSlots);
        journal.inits.clear();
        journal.stops.clear();
        journal.joins.clear();
        log.clear();

        EXPECT_TRUE(runOnce(c.running.size()));
        EXPECT_EQ(journal.sorted(journal.inits), c.running);
        EXPECT_EQ(journal.get(journal.stops), c.running);
        EXPECT_EQ(journal.get(journal.joins), (std::vector<int> { 1, 2, 3, 0 }));
        for (int id = 0; id < 4; ++id) {
            bool runs = std::find(c.running.begin(), c.running.end(), id) != c.running.end();
            std::string disabled
                = "Resource manager " + std::string(names[id]) + " [" + std::to_string(id) + "] is disabled.";
            EXPECT_EQ(log.contains(disabled), !runs) << disabled;
        }
    }
}

TEST_F(JobManagerTest, FailedThreadCreationIsNeverJoined)
{
    configure(R"({"LoggingLevel":"Info","EnableResources":["All"]})");
    threads.failId = 2;
    EXPECT_FALSE(runOnce(2));
    EXPECT_TRUE(log.contains("[ERROR]") && log.contains("Error:unable to create thread"));
    EXPECT_EQ(journal.get(journal.creates), (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ(journal.sorted(journal.inits), (std::vector<int> { 0, 1 }));
    // Every enabled manager is still asked to stop; only created threads are joined.
    EXPECT_EQ(journal.get(journal.stops), (std::vector<int> { 1, 2, 3, 0 }));
    EXPECT_EQ(journal.get(journal.joins), (std::vector<int> { 1, 0 }));
    EXPECT_EQ(readFile(bookkeeping()), stopRecord);
}

} // namespace
