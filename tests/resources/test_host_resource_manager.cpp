/*
 * Checks the host object that HostResourceManager builds from system identity, interfaces,
 * localcli answers and one esxtop sample, and the readiness, push and refresh behaviour around it.
 * The fixture swaps clock, shell and host for fakes and moves the install root to a temporary
 * directory. A test sets the fakes, calls cacheBuild and reads the cached object back through
 * hostObject, so a change to a fake shows only after another build. Memory figures travel through
 * a scratch file that the esxtop command appends to and the build removes. One test runs the real
 * loop in its own thread.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "core/internal/ConfigSeam.h"
#include "core/internal/PlatformCheckSeam.h"
#include "core/internal/UtilsStateSeam.h"
#include "daemon/internal/AggregatorSeam.h"
#include "resources/HostResourceManager.h"
#include "resources/internal/HostMemorySeam.h"
#include "resources/internal/RefreshLoopSeam.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeCommandRunner.h"
#include "tests/support/FakeHostApi.h"
#include "tests/support/JsonText.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using tyx::test::compact;

constexpr std::time_t dec21_180200 = 1703181720;  // 2023-12-21 18:02:00 UTC

const std::string productCommand = "localcli system version get | grep -i Product";
const std::string versionCommand = "localcli system version get | grep -i Version:";

// esxtop -b: every field quoted, every line ending with a comma.
const std::string esxtopHeader
    = R"csv("(PDH-CSV 4.0) (UTC)(0)","\\esx01\Memory\Memory Overcommit (1 Minute Avg)","\\esx01\Memory\Memory Overcommit (5 Minute Avg)","\\esx01\Memory\Memory Overcommit (15 Minute Avg)","\\esx01\Memory\Machine MBytes","\\esx01\Memory\Kernel Managed MBytes","\\esx01\Memory\NonKernel MBytes","\\esx01\Memory\Kernel Reserved MBytes","\\esx01\Memory\Free MBytes",)csv";
// Yields 63.0 and 1.0 GiB in the tests: 65423.00 / 1024 is 63.89 and 2047.99 / 1024 is just under
// 2, and both are cut down to whole GiB, not rounded.
const std::string esxtopSample = esxtopHeader + "\n"
    + R"csv("12/21/2023 18:02:00","0.00","0.00","0.00","65423.00","1234","60000","500","2047.99",)csv" + "\n";

class HostManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The collection time is written in local time, so the zone is fixed to make "Dec 21
        // 18:02:00" hold on any machine. tzset makes the C library take up the new value.
        setenv("TZ", "UTC", 1);
        tzset();
        // The scratch file is created with fopen, which does not make directories.
        std::filesystem::create_directories(root.file("tmp"));
        platformCheckAccess::setInstallRoot(root.path());
        // This state and the failure flag below belong to the process, not to the manager. Without
        // both resets, results would depend on which test ran before.
        tyx::resetHostIdentityStateForTest();
        tyx::resetHostMemoryFailureLoggedForTest();
        host.identity("VMkernel", "esx01", "7.0.3", "#1 SMP Release build-21930508", "x86_64");
        host.interfaces({ { "lo", AF_INET, "127.0.0.1" }, { "vmk0", AF_INET, "10.20.30.40" },
            { "vmk1", AF_INET, "10.20.31.40" } });
        shell.answer(productCommand, "   Product: VMware ESXi\n");
        shell.answer(versionCommand, "   Version: 7.0.3\n");
        esxtopWrites(esxtopSample);
    }
    void TearDown() override { platformCheckAccess::setInstallRoot(""); }

    std::string memFile() const { return root.file("tmp/tyx-mem.txt"); }
    // The command appends with >>, so text already in the scratch file would come before the new
    // sample.
    std::string esxtopCommand() const
    {
        return "esxtop -c " + root.file("data/esxtopconf") + " -b -n 1 >> " + memFile();
    }
    // What the esxtop command appends to the scratch file, and its status.
    void esxtopWrites(const std::string& output, int status = 0)
    {
        // The text is written when the command runs, not here, which lets a test see what the
        // build does to the file beforehand. `output` is captured by value because the argument is
        // gone by then.
        shell.onRun(esxtopCommand(), status, [this, output] { appendTo(memFile(), output); });
    }
    // Reads the old text and writes everything anew, with the same result as appending. It returns
    // void because ASSERT_NE can leave only a function without a return value.
    static void appendTo(const std::string& path, const std::string& text)
    {
        std::string old = tyx::test::readFile(path);
        std::FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs((old + text).c_str(), file);
        std::fclose(file);
    }
    bool scratchFileLeft() const { return access(memFile().c_str(), F_OK) == 0; }

    static Json::Value hostObject(HostResourceManager& manager)
    {
        std::vector<Json::Value> list;
        // The call returns false although it delivers the object, so the result must be judged by
        // the list.
        EXPECT_FALSE(manager.getInventoryJsonObject(list));
        EXPECT_EQ(list.size(), 1u);
        // front() on an empty list would be undefined; a null value lets the caller's comparison
        // fail in the normal way.
        return list.empty() ? Json::Value() : list.front();
    }
    // Total first, free second; the expected pairs in the tests follow this order.
    static std::pair<double, double> memoryOf(const Json::Value& object)
    {
        const Json::Value& memory = object["HostOSInfo"]["OSMemorySummary"];
        return { memory["TotalSystemMemoryGiB"].asDouble(), memory["TotalFreeSystemMemoryGiB"].asDouble() };
    }

    tyx::test::TempDir root;
    tyx::test::FakeClock clock { dec21_180200 };
    tyx::test::LogCapture log;
    tyx::test::FakeCommandRunner shell;
    tyx::test::FakeHostApi host;
    HostResourceManager manager;
};

TEST_F(HostManagerTest, HostObjectMatchesTheExpectedDocument)
{
    manager.cacheBuild();
    // The product name appears without its blank, as VMwareESXi. The address of lo is left out,
    // since two other interfaces have one.
    EXPECT_EQ(compact(hostObject(manager)),
        R"({"CollectionInfo":{"CollectionFrequencyMin":1440,"CollectionType":"VantorKelsmin",)"
        R"("LastCollection":"Dec 21 18:02:00"},"HostOSInfo":{"HostName":"esx01","IPv4Addresses":)"
        R"([{"Address":"10.20.30.40"},{"Address":"10.20.31.40"}],)"
        R"("OSDescription":"VMkernel esx01 7.0.3 #1 SMP Release build-21930508 x86_64",)"
        R"("OSMemorySummary":{"TotalFreeSystemMemoryGiB":1.0,"TotalSystemMemoryGiB":63.0},)"
        R"("OSName":"VMwareESXi","OSType":104,"OSVersion":"7.0.3"}})");
    EXPECT_FALSE(scratchFileLeft());
    for (const char* line : { "HOST_RM: Starting Host resource manager cache build.\n",
             "HOST_RM:  Populating host information.\n", "HOST_RM: Exiting CacheBuild\n" })
        EXPECT_EQ(log.count(line), 1u) << line;
}

TEST_F(HostManagerTest, PushPeriodSaturatesAtTheDocumentsIntegerRange)
{
    struct Case {
        const char* minutes;
        int64_t sent;
    };
    // The first value is the largest that fits in 32 signed bits, and the others must stop there.
    // Cut to 32 bits, 2147483648 would turn negative and 4294967297 would become 1.
    const Case cases[] = {
        { "2147483647", 2147483647 },
        { "2147483648", 2147483647 },
        { "4294967297", 2147483647 },
        { "9223372036854775807", 2147483647 },
    };
    for (const auto& c : cases) {
        auto config = tyxConfigAccess::fromText(
            std::string(R"({"x":0,"PushInventoryFrequencyInMinutes":")") + c.minutes + "\"}");
        // install takes a plain pointer, so the earlier configuration has to be back before
        // `config` is destroyed at the end of this round. Reading the object after that also shows
        // that the period was fixed during the build.
        tyxConfig* previous = tyxConfigAccess::install(config.get());
        manager.cacheBuild();
        tyxConfigAccess::install(previous);
        Json::Value frequency = hostObject(manager)["CollectionInfo"]["CollectionFrequencyMin"];
        EXPECT_TRUE(frequency.isInt()) << c.minutes;
        EXPECT_EQ(frequency.asInt64(), c.sent) << c.minutes;
    }
}

TEST_F(HostManagerTest, EachRebuildReplacesTheHostObject)
{
    manager.cacheBuild();
    clock.set(dec21_180200 + 60);
    host.interfaces({ { "vmk0", AF_INET, "10.20.30.41" } });
    manager.cacheBuild();
    Json::Value object = hostObject(manager);
    EXPECT_EQ(object["CollectionInfo"]["LastCollection"].asString(), "Dec 21 18:03:00");
    EXPECT_EQ(compact(object["HostOSInfo"]["IPv4Addresses"]), R"([{"Address":"10.20.30.41"}])");
    // The second build replaced the first object instead of adding one.
    EXPECT_EQ(manager.getHostInventory().size(), 1u);
}

TEST_F(HostManagerTest, MemoryFromOneEsxtopSample)
{
    struct Case {
        const char* name;
        std::string output;
        // Wait status as system() reports it: the exit code sits in the second byte, so 1 << 8 is
        // exit code 1.
        int status;
        double totalGiB;
        double freeGiB;
    };
    // Without the header's last comma neither figure is given, not even the total, whose column is
    // intact. With two machine columns the last one wins: 32768 / 1024 is 32, where 1000 would
    // give 0, and 3071 / 1024 is cut to 2. A failing command gives zeros although its output is
    // well formed.
    const Case cases[] = {
        { "normal", esxtopSample, 0, 63.0, 1.0 },
        { "header without trailing comma",
            esxtopHeader.substr(0, esxtopHeader.size() - 1) + "\n"
                + R"csv("12/21/2023 18:02:00","0.00","0.00","0.00","65423.00","1234","60000","500","2047.99",)csv",
            0, 0.0, 0.0 },
        { "machine column twice",
            R"csv("(PDH-CSV 4.0) (UTC)(0)","\\esx01\Memory\Machine MBytes","\\esx01\Memory\Free MBytes","\\esx01\Memory\Machine MBytes",)csv"
            "\n"
            R"csv("12/21/2023 18:02:00","1000.00","3071.00","32768.00",)csv"
            "\n",
            0, 32.0, 2.0 },
        { "esxtop fails", esxtopSample, 1 << 8, 0.0, 0.0 },
    };
    for (const Case& c : cases) {
        esxtopWrites(c.output, c.status);
        manager.cacheBuild();
        EXPECT_EQ(memoryOf(hostObject(manager)), std::make_pair(c.totalGiB, c.freeGiB)) << c.name;
        // The file is gone after failures too, so the next case starts without old text.
        EXPECT_FALSE(scratchFileLeft()) << c.name;
    }
}

TEST_F(HostManagerTest, EsxtopFailureIsLoggedOncePerProcess)
{
    esxtopWrites("", 1 << 8);
    for (int rebuild = 0; rebuild < 3; ++rebuild) {
        manager.cacheBuild();
        EXPECT_EQ(memoryOf(hostObject(manager)), std::make_pair(0.0, 0.0));
    }
    // Three failed builds, one line: a flag remembers the first report, and SetUp clears it so
    // that the count starts from zero here.
    EXPECT_EQ(log.count("HOST_RM: Error occurred in fetching physical memory information : "), 1u);
}

TEST_F(HostManagerTest, OutputLeftByAnEarlierRunIsNotRead)
{
    // A complete sample of 8 and 4 GiB. Had it stayed in the file, its header and values would
    // come first; the 63 and 1 below show that it was dropped before esxtop ran.
    appendTo(memFile(),
        R"csv("(PDH-CSV 4.0) (UTC)(0)","\\esx01\Memory\Machine MBytes","\\esx01\Memory\Free MBytes",)csv"
        "\n"
        R"csv("12/20/2023 11:00:00","8192.00","4096.00",)csv"
        "\n");
    manager.cacheBuild();
    EXPECT_EQ(memoryOf(hostObject(manager)), std::make_pair(63.0, 1.0));
    EXPECT_FALSE(scratchFileLeft());
}

TEST_F(HostManagerTest, UnreadableOutputIsLoggedEveryTime)
{
    shell.onRun(esxtopCommand(), 0);  // succeeds but writes nothing
    manager.cacheBuild();
    manager.cacheBuild();
    EXPECT_EQ(memoryOf(hostObject(manager)), std::make_pair(0.0, 0.0));
    // Two builds, two lines: unlike the failing command, this message is not held back after the
    // first time.
    EXPECT_EQ(log.count("HOST_RM: Unable to fetch physical memory information.\n"), 2u);
}

TEST_F(HostManagerTest, AddressesInInterfaceOrderOrTheLoopbackText)
{
    using Interface = tyx::test::FakeHostApi::Interface;
    struct Case {
        const char* name;
        std::vector<Interface> interfaces;
        const char* expected;
    };
    const Case cases[] = {
        { "loopback only", { { "lo", AF_INET, "127.0.0.1" } }, R"([{"Address":"127.0.0.1"}])" },
        { "two, order kept", { { "vmk1", AF_INET, "192.168.7.2" }, { "vmk0", AF_INET, "10.0.0.9" } },
            R"([{"Address":"192.168.7.2"},{"Address":"10.0.0.9"}])" },
        { "one address on two interfaces",
            { { "vmk0", AF_INET, "10.0.0.9" }, { "vmk1", AF_INET, "10.0.0.9" } },
            R"([{"Address":"10.0.0.9"},{"Address":"10.0.0.9"}])" },
    };
    for (const Case& c : cases) {
        host.interfaces(c.interfaces);
        manager.cacheBuild();
        EXPECT_EQ(compact(hostObject(manager)["HostOSInfo"]["IPv4Addresses"]), c.expected) << c.name;
    }
}

TEST_F(HostManagerTest, DirectAddressReadingLeavesOutLo)
{
    // vmk0 appears twice: its IPv6 entry is skipped and its IPv4 entry is kept.
    host.interfaces(
        { { "lo", AF_INET, "127.0.0.1" }, { "vmk0", AF_INET6, "fe80::1" }, { "vmk0", AF_INET, "10.0.0.9" } });
    EXPECT_EQ(manager.getIPAddress(), std::vector<std::string> { "10.0.0.9" });
    // Each interface list handed out has been given back.
    EXPECT_EQ(host.listsNotFreed(), 0u);
}

TEST_F(HostManagerTest, TypedInventoryIsNotTheHostsToGive)
{
    manager.cacheBuild();
    // The entry already present shows that the call neither clears the list nor adds to it.
    std::vector<Json::Value> list { Json::Value("kept") };
    EXPECT_FALSE(manager.getInventoryJsonObject2(1, list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].asString(), "kept");
}

TEST_F(HostManagerTest, InitWithAHostRecordReturnsAtOnce)
{
    manager.cacheBuild();
    // A cached host object is taken as the sign of an active thread, so init starts none and the
    // test has nothing to join. A started loop would have logged its entry line.
    manager.init();
    EXPECT_TRUE(log.contains("HOST_RM: Entry init()\n"));
    EXPECT_TRUE(log.contains("HOST_RM: TYX thread for host already active. Cannot spawn another one.\n"));
    EXPECT_FALSE(log.contains("HOST_RM: Entry startInventory\n"));
}

TEST_F(HostManagerTest, IsRunningOnceAHostObjectExists)
{
    EXPECT_FALSE(manager.isRunning());
    // With an empty cache the call looks three times, counting retries from 0 to 2, and sleeps 3
    // seconds each time. The fake clock records the sleeps, so the test itself does not wait.
    EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds> { 3s, 3s, 3s }));
    EXPECT_TRUE(log.contains("HOST_RM: _cacheBuildInProgress = 0,HostInventory.size() =0,retryCount =2\n"));
    manager.cacheBuild();
    EXPECT_TRUE(manager.isRunning());
}

TEST_F(HostManagerTest, NotReadyInTheLastPassRequestsAPushAfterTheBuild)
{
    // The counter covers the whole process, so the test compares differences.
    uint64_t before = tyx::inventoryPushRequestsForTest();
    // Asking with 8, the last pass, while the cache is empty leaves a request behind that the next
    // finished build turns into one push.
    EXPECT_FALSE(manager.isInventoryReady(8));
    EXPECT_TRUE(log.contains("HOST_RM: Host cache ready 0\n"));
    manager.cacheBuild();
    EXPECT_EQ(tyx::inventoryPushRequestsForTest(), before + 1);
    EXPECT_TRUE(log.contains("HOST_RM: hostRM Requesting cache push\n"));
    EXPECT_TRUE(manager.isInventoryReady(8));
    manager.cacheBuild();
    // The request was used up by the first build, so this second one adds no push.
    EXPECT_EQ(tyx::inventoryPushRequestsForTest(), before + 1);
}

// The stop flag is class-wide and never cleared: the one test of the host's
// own loop in this program.
TEST_F(HostManagerTest, LoopRebuildsAfterEveryWaitUntilStopped)
{
    // Guards `samples`, which the loop's thread raises and the test's thread reads.
    std::mutex mutex;
    std::condition_variable ran;
    int samples = 0;
    // Replaces the answer set in SetUp. The lambda refers to local variables, which stay valid
    // because the thread is joined before the test returns.
    shell.onRun(esxtopCommand(), 0, [&] {
        appendTo(memFile(), esxtopSample);
        std::lock_guard lock(mutex);
        ++samples;
        ran.notify_all();
    });
    clock.set(dec21_180200 + 3600);  // past any rebuild of an earlier test here
    // Shortens the wait between rebuilds and has to be set before the thread starts to affect its
    // first wait.
    tyx::setRefreshWaitOverride(1ms);
    std::thread loop([this] { manager.startInventory(); });
    {
        std::unique_lock lock(mutex);
        // The predicate also covers samples taken before the wait began, which a bare wait would
        // miss. Three samples mean that the loop came round again after waiting; the 30 seconds
        // only bound a failure.
        EXPECT_TRUE(ran.wait_for(lock, 30s, [&] { return samples >= 3; }));
    }
    // Has to come before the join, which would otherwise wait for a loop that does not end.
    manager.stopResourceManagerJob();
    loop.join();
    tyx::setRefreshWaitOverride(0ms);
    // Read after the join, so no rebuild can run at the same time.
    EXPECT_EQ(memoryOf(hostObject(manager)), std::make_pair(63.0, 1.0));
    EXPECT_TRUE(manager.isInventoryReady(0));
}

}  // namespace
