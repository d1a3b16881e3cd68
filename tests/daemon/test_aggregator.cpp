/*
 * Drives the aggregator's background thread through its life: readiness passes over the resource
 * managers, a first push of the collected inventory, then a wait for the push period or a request.
 * Fake managers filed under ids 0 to 3 supply readiness and inventory, and a transfer capture
 * records what would go to the RMC and can hold or fail it. The aggregator is a single shared
 * instance, so state, waits and thread hooks are reset around each test. Tests usually stop the
 * thread before counting passes or pushes, because a running thread could still add to them.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "core/internal/ThreadStartSeam.h"
#include "daemon/internal/AggregatorSeam.h"
#include "daemon/internal/FactorySeam.h"
#include "daemon/tyxJsonAggregator.h"
#include "tests/support/ConfigOverride.h"
#include "tests/support/FakeResourceManager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RmcTransferCapture.h"
#include "tests/support/Waiting.h"

namespace {

using namespace std::chrono_literals;
using tyx::test::eventually;
using tyx::test::FakeResourceManager;

// Builds the one-member objects that serve as inventory, so expected documents stay short enough
// to compare whole.
Json::Value object(const std::string& key, const std::string& value)
{
    Json::Value o;
    o[key] = value;
    return o;
}

class Aggregator : public ::testing::Test {
protected:
    void SetUp() override
    {
        tyx::resetAggregatorForTest();
        // The first value shortens the wait of a readiness pass, the second the push period. 0ms
        // leaves the configured time in force, so by default a test sees quick passes but no
        // second push unless it asks for one.
        tyx::setAggregatorWaitOverride(1ms, 0ms);
        configure(R"({"EnableResources":["All"],"LoggingLevel":"Info"})");
    }
    void TearDown() override
    {
        // Stopping comes first: the thread must be gone before the state and hooks it uses are
        // reset, and before the fakes are destroyed with the fixture. Stopping again after a test
        // has already done so is allowed.
        aggregator()->stoptyxJsonAggregator();
        tyx::setThreadStartFailure({});
        tyx::setAggregatorWaitOverride(0ms, 0ms);
        tyx::resetAggregatorForTest();
        config.restore();
    }

    void configure(const std::string& text) { config.set(text); }
    static tyxJsonAggregator* aggregator() { return tyxJsonAggregator::getInstance(); }
    // With false the call starts the thread; the tests pass true to ask a running one for a push.
    void start() { aggregator()->sendInventory(false); }
    void stop() { aggregator()->stoptyxJsonAggregator(); }
    bool stopsAtOnce()
    {
        return tyx::test::stopsAtOnce([this] { stop(); });
    }
    std::vector<std::string> pushes() const { return rmc.payloads("WriteInventory"); }
    // Waits for the flag that the first push is over. It also goes up when the transfer failed or
    // there was nothing to send, so it proves an attempt and not a delivery.
    bool attempted() const
    {
        return eventually([] { return aggregator()->isInventorySent(); });
    }

    // Members are destroyed in reverse order, so the log capture, declared first, outlives the
    // other fakes.
    tyx::test::LogCapture log { "Info", true };
    tyx::test::RmcTransferCapture rmc;
    FakeResourceManager fc { 0 };
    FakeResourceManager host { 1 };
    FakeResourceManager storage { 2 };
    FakeResourceManager nic { 3 };
    tyx::test::ConfigOverride config;
};

TEST_F(Aggregator, ReadinessPassesEndOnceEveryEnabledManagerIsReady)
{
    struct Case {
        // The ready numbers give the first pass, counted from 0, in which a manager is ready, and
        // -1 means never. If the last one is ready in pass 3, passes 0 to 3 run, which makes 4.
        // With a manager that is never ready the thread gives up after 9.
        const char* name;
        int fcReady, hostReady, storageReady, nicReady;
        int passes;
    } cases[] = {
        { "all ready at once", 0, 0, 0, 0, 1 },
        { "the last ready after three passes", 0, 1, 3, 2, 4 },
        { "one never ready", -1, 0, 0, 0, 9 },
        { "none ever ready", -1, -1, -1, -1, 9 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tyx::resetAggregatorForTest();
        // These take over ids 0 to 3 from the fixture's managers, so each case starts with an
        // empty record of passes.
        FakeResourceManager fcs { 0 }, hosts { 1 }, storages { 2 }, nics { 3 };
        fcs.readyFromPass(c.fcReady);
        hosts.readyFromPass(c.hostReady);
        storages.readyFromPass(c.storageReady);
        nics.readyFromPass(c.nicReady);
        // An empty inventory is not sent, so one object is needed for the push that marks the end
        // of the passes.
        hosts.inventory({ object("Host", "h") });
        log.clear();
        // The capture keeps the pushes of earlier cases, so each case waits for one more than it
        // found.
        size_t before = pushes().size();
        start();
        ASSERT_TRUE(rmc.waitFor(before + 1));
        stop();

        std::vector<int> expected;
        for (int pass = 0; pass < c.passes; ++pass)
            expected.push_back(pass);
        // Every enabled manager is asked in every pass, ready or not.
        for (auto* manager : { &fcs, &hosts, &storages, &nics })
            EXPECT_EQ(manager->passesAsked(), expected);
        // The complaint about manager 0 is logged in each of the 9 passes when it is never ready.
        // The sleep message comes once per pass.
        EXPECT_EQ(log.count("JSON_AGGR: RM 0 not ready with inventory"), size_t(c.fcReady < 0 ? 9 : 0));
        EXPECT_EQ(log.count("Aggregator thread sleeping for 10 sec iteration no. "), size_t(c.passes));
        // The push goes ahead with whatever the managers hold.
        EXPECT_EQ(pushes().back(), R"({"HostDataCollection":{"Oem":{"Host":"h"}}})");
    }
}

TEST_F(Aggregator, DocumentFilesEachModuleUnderItsSections)
{
    // Several objects of one module stay separate entries in their section's array, in the order
    // given here. The storage types 1, 2 and 3 end up under StorageControllers, Drives and
    // Volumes.
    fc.inventory({ object("WWNN", "fc-1"), object("WWNN", "fc-2") }, true);
    host.inventory({ object("Host", "old"), object("Host", "h") });
    storage.typedInventory(1, { object("Controller", "c") });
    storage.typedInventory(2, { object("Drive", "d1"), object("Drive", "d2") });
    storage.typedInventory(3, { object("Volume", "v") });
    nic.inventory({ object("MACAddress", "m") });
    start();
    ASSERT_TRUE(rmc.waitFor(1));
    stop();
    // The host's last object stands; storage has no enclosures.
    const std::string expected = R"({"HostDataCollection":{)"
                                 R"("Drives":[{"Drive":"d1"},{"Drive":"d2"}],)"
                                 R"("EthernetDevices":[{"MACAddress":"m"}],)"
                                 R"("FibreChannelDevices":[{"WWNN":"fc-1"},{"WWNN":"fc-2"}],)"
                                 R"("Oem":{"Host":"h"},)"
                                 R"("StorageControllers":[{"Controller":"c"}],)"
                                 R"("Volumes":[{"Volume":"v"}]}})";
    // Comparing the whole text also fixes the order of the sections, which is by name and not by
    // manager id, and shows that a section without objects is left out.
    ASSERT_EQ(pushes(), std::vector<std::string> { expected });
    EXPECT_EQ(rmc.commands().size(), 1u);
    EXPECT_TRUE(log.contains("JSON_AGGR: *************printing final Json String*******\n"));
    EXPECT_TRUE(log.contains("JSON_AGGR: " + expected + "\n"));
    EXPECT_TRUE(log.contains("JSON_AGGR: RM inventory type: [1]\n"));
    EXPECT_TRUE(log.contains("JSON_AGGR: Success in delivering inventory string to RMC!\n"));
    EXPECT_TRUE(aggregator()->isInventorySent());
}

TEST_F(Aggregator, OnlyTheEnabledHostIsAskedAndPushed)
{
    configure(R"({"EnableResources":["HostOSInfo"],"LoggingLevel":"Info"})");
    host.inventory({ object("HostOSInfo", "h") });
    // The disabled managers hold inventory too, so asking one by mistake would show up in the
    // pushed document.
    for (auto* other : { &fc, &nic })
        other->inventory({ object("Other", "o") });
    storage.typedInventory(1, { object("Other", "o") });
    start();
    ASSERT_TRUE(rmc.waitFor(1));
    stop();
    EXPECT_EQ(pushes(), std::vector<std::string> { R"({"HostDataCollection":{"Oem":{"HostOSInfo":"h"}}})" });
    for (auto* other : { &fc, &storage, &nic }) {
        EXPECT_TRUE(other->passesAsked().empty());
        EXPECT_EQ(other->inventoryReads(), 0);
    }
}

TEST_F(Aggregator, EmptyInventoryIsNotSentYetCountsAsTheFirstPush)
{
    struct Case {
        const char* name;
        // NVMeControllers is a resource that none of the four managers answers for, so the first
        // case has managers filed but none enabled.
        const char* config;
        bool managers;
    } cases[] = {
        { "nothing enabled", R"({"EnableResources":["NVMeControllers"],"LoggingLevel":"Info"})", true },
        { "all lists empty", R"({"EnableResources":["All"],"LoggingLevel":"Info"})", true },
        { "no manager filed", R"({"EnableResources":["All"],"LoggingLevel":"Info"})", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tyx::resetAggregatorForTest();
        configure(c.config);
        tyxResourceManager* filed[4] = {};
        if (!c.managers)
            for (int id = 0; id < 4; ++id)
                filed[id] = tyx::setFactoryManagerForTest(id, nullptr);
        log.clear();
        start();
        // A fatal assertion would leave the test here, before the managers are filed again and the
        // thread is stopped.
        EXPECT_TRUE(attempted());
        // The factory is refilled after the stop, when the thread can no longer be asking it for
        // managers.
        stop();
        if (!c.managers)
            for (int id = 0; id < 4; ++id)
                tyx::setFactoryManagerForTest(id, filed[id]);
        EXPECT_TRUE(rmc.commands().empty());
        EXPECT_TRUE(log.hasLine("[WARNING]", "JSON_AGGR: No inventory information found!\n")) << log.text();
        // Without a manager to ask, one pass wait.
        EXPECT_EQ(log.count("Aggregator thread sleeping"), 1u);
    }
}

TEST_F(Aggregator, RequestDuringTheFirstPushIsKeptAndServedRightAfterIt)
{
    host.inventory({ object("Host", "h") });
    // The held transfer keeps the thread inside its first push, so the request below is certain to
    // arrive before that push is over.
    rmc.hold();
    start();
    ASSERT_TRUE(rmc.waitFor(1));
    aggregator()->sendInventory(true);
    // In spite of its wording, the message does not mean that the request is lost: the second push
    // below answers it.
    EXPECT_TRUE(log.contains("JSON_AGGR: Dropping inventory send request\n"));
    rmc.release();
    // The push period is a day: only the request explains a second push.
    ASSERT_TRUE(rmc.waitFor(2));
    EXPECT_EQ(pushes().size(), 2u);
}

TEST_F(Aggregator, RequestWhileWaitingForThePeriodStartsAPushAtOnce)
{
    host.inventory({ object("Host", "h") });
    start();
    ASSERT_TRUE(rmc.waitFor(1));
    // waitFor returns as soon as the transfer is seen, which may be before the push is over.
    // Waiting for the flag keeps the first request off the path tested above.
    ASSERT_TRUE(attempted());
    for (size_t push = 2; push <= 3; ++push) {
        aggregator()->sendInventory(true);
        ASSERT_TRUE(rmc.waitFor(push));
    }
    EXPECT_EQ(log.count("JSON_AGGR: Request to send inventory\n"), 2u);
    EXPECT_FALSE(log.contains("Dropping inventory send request"));
}

TEST_F(Aggregator, PushesFollowEveryPeriodAndFailuresAreNotRetried)
{
    // With a period of 2ms the thread pushes again and again, and the RMC answer of 1 makes each
    // transfer fail.
    tyx::setAggregatorWaitOverride(1ms, 2ms);
    host.inventory({ object("Host", "h") });
    rmc.answer(1);
    start();
    ASSERT_TRUE(rmc.waitFor(3));
    stop();
    // At least three, since more periods may pass between the third transfer and the stop.
    EXPECT_GE(log.count("JSON_AGGR: An Error occurred in delivering inventory string to RMC!\n"), 3u);
    // One transfer per period, the failed ones included.
    EXPECT_EQ(rmc.commands().size(), log.count("An Error occurred in delivering inventory string to RMC!"));
    EXPECT_TRUE(aggregator()->isInventorySent());
}

TEST_F(Aggregator, StopDuringTheReadinessPassesEndsThemWithoutAPush)
{
    // Dropping the override brings the configured 3600 seconds into force, so the thread is sure
    // to be waiting when the stop comes.
    tyx::setAggregatorWaitOverride(0ms, 0ms);
    configure(
        R"({"EnableResources":["All"],"LoggingLevel":"Info","InventoryQueryIntervalInSeconds":"3600"})");
    start();
    ASSERT_TRUE(eventually([this] { return log.contains("sleeping for 3600 sec iteration no. 1"); }));
    EXPECT_TRUE(stopsAtOnce());
    EXPECT_TRUE(rmc.commands().empty());
    EXPECT_FALSE(aggregator()->isInventorySent());
    // A pass waits first and asks afterwards, so a stop in the first wait leaves the managers
    // unasked.
    EXPECT_TRUE(host.passesAsked().empty());
}

TEST_F(Aggregator, StopBeforeTheFirstPassWaitIsSeenWithoutWaiting)
{
    tyx::setAggregatorWaitOverride(0ms, 0ms);
    configure(
        R"({"EnableResources":["All"],"LoggingLevel":"Info","InventoryQueryIntervalInSeconds":"3600"})");
    // No thread yet: the flag is set and nothing is joined.
    stop();
    // Starting does not clear the stop flag. The new thread finds it set on entering the readiness
    // check and leaves before its first wait, which is why "Thread signaled" is absent.
    start();
    EXPECT_TRUE(stopsAtOnce());
    EXPECT_TRUE(log.contains("JSON_AGGR: Entry checkIfInventoryReady\n"));
    EXPECT_FALSE(log.contains("Thread signaled"));
    EXPECT_TRUE(rmc.commands().empty());
    EXPECT_FALSE(aggregator()->isInventorySent());
}

TEST_F(Aggregator, StopDuringAPushLetsThePushComplete)
{
    host.inventory({ object("Host", "h") });
    rmc.hold();
    start();
    ASSERT_TRUE(rmc.waitFor(1));
    // The stop call gets the signal line into the log, but it must not return until the held
    // transfer is released. The three callables are the stop, the sign that it is under way, and
    // the release.
    EXPECT_TRUE(tyx::test::stopWaitsForWork([this] { stop(); },
        [this] { return log.contains("JSON_AGGR: Signaled for stop.\n"); }, [this] { rmc.release(); }));
    EXPECT_TRUE(log.contains("JSON_AGGR: Success in delivering inventory string to RMC!\n"));
    EXPECT_EQ(pushes().size(), 1u);
    EXPECT_TRUE(aggregator()->isInventorySent());
}

TEST_F(Aggregator, HugePeriodsMeanNotInThisRun)
{
    // The setting is the largest signed 64-bit number. Turning it into smaller units or adding it
    // to the present time does not fit that range, so the wait has to be limited instead of
    // wrapping round.
    struct Case {
        const char* name;
        const char* setting;
        bool firstPush;
    } cases[] = {
        { "push period", R"("PushInventoryFrequencyInMinutes":"9223372036854775807")", true },
        { "pass wait", R"("InventoryQueryIntervalInSeconds":"9223372036854775807")", false },
    };
    tyx::setAggregatorWaitOverride(0ms, 0ms);
    host.inventory({ object("Host", "h") });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tyx::resetAggregatorForTest();
        // In the second case the interval appears twice in the text, and the later, huge value is
        // the one that counts. In the first case the pass wait is a real second.
        configure(std::string(R"({"EnableResources":["All"],"InventoryQueryIntervalInSeconds":"1",)")
            + c.setting + "}");
        log.clear();
        size_t before = rmc.commands().size();
        start();
        if (c.firstPush) {
            ASSERT_TRUE(rmc.waitFor(before + 1));
        }
        // A deadline in the past would make the loop spin through passes
        // and pushes; a far one keeps the thread in its wait.
        ASSERT_TRUE(eventually([this] { return log.count("sleeping for") >= 1; }));
        // Gives a loop that does not wait enough time to show itself through extra pushes.
        std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(stopsAtOnce());
        EXPECT_EQ(rmc.commands().size(), before + (c.firstPush ? 1 : 0));
        EXPECT_EQ(log.count("Thread signaled"), c.firstPush ? 2u : 1u) << log.text();
    }
}

TEST_F(Aggregator, PushThreadThatCannotStartIsNeverJoined)
{
    // A nonzero result from the hook is treated as the error of the thread start, so no thread
    // exists for the later stop to join.
    tyx::setThreadStartFailure([](tyx::ThreadFunction, void*) { return EAGAIN; });
    start();
    EXPECT_TRUE(log.hasLine(
        "[ERROR]", "JSON_AGGR: Error: Unable to create thread: " + std::to_string(EAGAIN) + "\n"));
    stop();
    EXPECT_TRUE(log.contains("JSON_AGGR: Signaled for stop.\n"));
    EXPECT_FALSE(log.contains("Unable to join thread"));
    EXPECT_FALSE(aggregator()->isInventorySent());
}

TEST_F(Aggregator, LargeDocumentsAreLoggedAndSentWhole)
{
    // The percent signs would be taken as directives if the text were ever used as a format
    // string, and 20000 characters would show a fixed-size buffer by cutting the text.
    host.inventory({ object("Host", "%s%n " + std::string(20000, 'h')) });
    start();
    ASSERT_TRUE(rmc.waitFor(1));
    stop();
    ASSERT_EQ(pushes().size(), 1u);
    EXPECT_GT(pushes()[0].size(), 20000u);
    EXPECT_TRUE(log.hasLine("[INFO]", "JSON_AGGR: " + pushes()[0] + "\n"));
}

}  // namespace
