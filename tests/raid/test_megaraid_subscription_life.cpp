// The life of the MegaRAID event subscription as the storage manager drives
// it: ended by the last controller or by the storage stop (also while the
// library fires), made again for controllers that come later, and never
// doubled by an unsubscription that failed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "daemon/internal/AggregatorSeam.h"
#include "raid/internal/MegaRAIDSeam.h"
#include "raid/tyxMegaRAIDController.h"
#include "storage/SASResourceManager.h"
#include "tests/raid/MegaRaidStack.h"
#include "tests/support/Waiting.h"

namespace {

using namespace std::chrono_literals;
using tyx::test::eventually;
using tyx::test::MegaRaidStack;

const char* const scenario = R"(
controller id=0 serial=SVA pci=0000:18:00.0
pd ctrl=0 dev=8 slot=1 model=TYXD004HA0 serial=DA01 blocks=1000 state=0x18
pd ctrl=0 dev=9 slot=2 model=TYXD004HA0 serial=DA02 blocks=1000 state=0x18
controller id=1 serial=SVB pci=0000:86:00.0
pd ctrl=1 dev=20 slot=1 model=TYXD006HA0 serial=DC01 blocks=1000 state=0x18
)";

// The factory sees what the controllers' discoveries of the last rebuild
// read: a controller gone is removed by the rebuild after the one that saw
// it go.
void removeEveryController(MegaRaidStack& stack)
{
    stack.sim.control("remove ctrl=0\nremove ctrl=1");
    stack.rebuild();
    stack.rebuild();
}

// Every controller goes, and the last one fails to end the subscription:
// it stays registered, dropping every event.
void leaveTheSubscriptionBehind(MegaRaidStack& stack)
{
    stack.sim.control("fail type=0 cmd=2 count=3");
    removeEveryController(stack);
    EXPECT_EQ(stack.sim.query("registrations"), 1);
    EXPECT_TRUE(tyxMegaRAIDController::isAENRegistered);
    EXPECT_TRUE(tyxSASLSIEvent::isEnding());
}

const char* const failDA02 = "event ctrl=0 code=0x72 locale=0x02 class=0 argtype=15 dev=9 slot=2 state=0x11";

TEST(SubscriptionLife, TheStorageStopEndsItWhileTheLibraryFires)
{
    MegaRaidStack stack(scenario);
    ASSERT_EQ(stack.sim.query("registrations"), 1);
    std::atomic<bool> firing { true };
    std::thread library([&] {
        for (int i = 0; firing; ++i) {
            stack.sim.control(
                std::string("event ctrl=0 code=0x72 locale=0x02 class=0 argtype=15 dev=9 slot=2 state=")
                + (i % 2 == 0 ? "0x11" : "0x18"));
            std::this_thread::sleep_for(1ms);
        }
    });
    ASSERT_TRUE(eventually([&] { return stack.events.ids().size() >= 4; }));
    SASResourceManager::getInstance()->processResourceManagerStop();
    EXPECT_EQ(stack.sim.query("registrations"), 0);
    EXPECT_FALSE(tyxMegaRAIDController::isAENRegistered);
    // Nothing reaches the daemon after the stop.
    size_t delivered = stack.events.ids().size();
    std::this_thread::sleep_for(50ms);
    firing = false;
    library.join();
    EXPECT_TRUE(stack.sim.waitIdle());
    EXPECT_EQ(stack.events.ids().size(), delivered);
    EXPECT_EQ(tyxSASLSIEvent::epRemoveLock().refCount.load(), 0);
}

TEST(SubscriptionLife, ANewControllerAfterTheLastWentIsSubscribedAgain)
{
    MegaRaidStack stack(scenario);
    removeEveryController(stack);
    EXPECT_EQ(stack.sim.query("registrations"), 0);
    EXPECT_TRUE(stack.log.contains("No more LSI MegaRAID controllers remaining."));

    // A controller the initialise command never listed, with a new id.
    stack.sim.control("controller id=2 serial=SVN pci=0000:3b:00.0\n"
                      "pd ctrl=2 dev=50 slot=1 model=TYXD004HA0 serial=DN50 blocks=1000 state=0x18");
    stack.rebuild();
    EXPECT_EQ(stack.sim.query("registrations"), 1);
    EXPECT_TRUE(stack.log.contains("AEN Registration successful for [1] LSI MR controllers."));
    EXPECT_EQ(stack.controller(0).getSerialNumber(), "SVN");
    stack.fire("event ctrl=2 code=0x72 locale=0x02 class=0 argtype=15 dev=50 slot=1 state=0x11");
    EXPECT_EQ(stack.newIds(), std::vector<int> { 538 });
}

// The factory makes the object of a new controller before it removes the
// vanished ones, so no removal is the last while a controller replaces the
// last one: the registration, made without the new controller's id, is
// made again, as it is for a controller that comes beside a live one.
TEST(SubscriptionLife, AControllerThatCameMeanwhileIsSubscribed)
{
    const char* const newController
        = "controller id=2 serial=SVN pci=0000:3b:00.0\n"
          "pd ctrl=2 dev=50 slot=1 model=TYXD004HA0 serial=DN50 blocks=1000 state=0x18";
    struct Case {
        const char* name;
        std::string change;
        bool firstStays;
    };
    const Case cases[] = {
        { "replacing", std::string("remove ctrl=0\n") + newController, false },
        { "beside", newController, true },
    };
    for (const Case& c : cases) {
        MegaRaidStack stack("controller id=0 serial=SVA pci=0000:18:00.0\n"
                            "pd ctrl=0 dev=9 slot=2 model=TYXD004HA0 serial=DA02 blocks=1000 state=0x18");
        stack.sim.control(c.change);
        stack.rebuild();
        stack.rebuild();
        EXPECT_EQ(stack.sim.query("registrations"), 1) << c.name;
        stack.fire("event ctrl=2 code=0x72 locale=0x02 class=0 argtype=15 dev=50 slot=1 state=0x11");
        EXPECT_EQ(stack.newIds(), std::vector<int> { 538 }) << c.name;
        EXPECT_EQ(stack.lastEvent()["VariableData"]["Data"]["SerialNumber"].asString(), "DN50") << c.name;
        if (c.firstStays) {
            stack.fire(failDA02);
            EXPECT_EQ(stack.newIds(), std::vector<int> { 538 }) << c.name;
        }
        // The stop still ends it once.
        long unregistered = stack.sim.query("commands 0/2");
        SASResourceManager::getInstance()->processResourceManagerStop();
        EXPECT_EQ(stack.sim.query("commands 0/2"), unregistered + 1) << c.name;
        EXPECT_EQ(stack.sim.query("registrations"), 0) << c.name;
    }
}

// A controller whose sequence information cannot be read was in the list
// the registration was made from: it does not make the registration again
// at every rebuild.
TEST(SubscriptionLife, AControllerLeftOutForItsSequenceKeepsTheRegistration)
{
    MegaRaidStack stack(std::string(scenario) + "fail type=7 cmd=0 ctrl=1 count=-1\n");
    for (int i = 0; i < 3; ++i)
        stack.rebuild();
    EXPECT_EQ(stack.sim.query("registrations-made"), 1);
    EXPECT_EQ(stack.sim.query("registrations"), 1);
    stack.fire(failDA02);
    EXPECT_EQ(stack.newIds(), std::vector<int> { 538 });
}

TEST(SubscriptionLife, AFailedUnsubscriptionIsEndedBeforeTheNextOne)
{
    MegaRaidStack stack(scenario);
    leaveTheSubscriptionBehind(stack);

    // The same controllers return: the old registration is ended first, so
    // each event arrives once.
    stack.sim.control(scenario);
    stack.rebuild();
    EXPECT_EQ(stack.sim.query("registrations"), 1);
    EXPECT_EQ(stack.sim.query("registrations-made"), 2);
    long delivered = stack.sim.query("delivered");
    stack.fire(failDA02);
    EXPECT_EQ(stack.sim.query("delivered"), delivered + 1);
    EXPECT_EQ(stack.newIds(), std::vector<int> { 538 });
}

TEST(SubscriptionLife, TheStorageStopEndsASubscriptionThatOutlivedItsControllers)
{
    MegaRaidStack stack(scenario);
    leaveTheSubscriptionBehind(stack);
    SASResourceManager::getInstance()->processResourceManagerStop();
    EXPECT_EQ(stack.sim.query("registrations"), 0);
    EXPECT_FALSE(tyxMegaRAIDController::isAENRegistered);
}

std::atomic<bool> dispatchHeld { false };

// Holds the event dispatch, which has its controllers but has refreshed
// none, until the subscription is ending.
void holdUntilTheSubscriptionEnds()
{
    dispatchHeld = true;
    eventually([] { return tyxSASLSIEvent::isEnding(); });
}

// The hold above for the life of the object.
class DispatchHold {
public:
    DispatchHold()
    {
        dispatchHeld = false;
        tyx::setDispatchHoldForTest(holdUntilTheSubscriptionEnds);
    }
    ~DispatchHold() { tyx::setDispatchHoldForTest(nullptr); }
};

// The last removal ends the subscription with the controller's mutex
// released: the callback it waits for still refreshes that controller.
TEST(SubscriptionLife, TheLastRemovalEndsItWithoutTheControllerMutex)
{
    MegaRaidStack stack("controller id=0 serial=SVA pci=0000:18:00.0\n"
                        "pd ctrl=0 dev=9 slot=2 model=TYXD004HA0 serial=DA02 blocks=1000 state=0x18");
    DispatchHold hold;
    stack.sim.control(failDA02);
    ASSERT_TRUE(eventually([] { return dispatchHeld.load(); }));
    // This rebuild sees the controller go; the next removes it.
    stack.sim.control("remove ctrl=0");
    stack.rebuild();
    std::atomic<bool> removed { false };
    std::thread worker([&] {
        stack.rebuild();
        removed = true;
    });
    if (!eventually([&] { return removed.load(); })) {
        // The callback waits for the controller's mutex, the removal for the
        // callback: neither can end, nor can this process.
        ADD_FAILURE() << "the last removal and the event callback wait for each other";
        std::fflush(stdout);
        std::_Exit(1);
    }
    worker.join();
    EXPECT_TRUE(stack.sim.waitIdle());
    EXPECT_EQ(stack.sim.query("registrations"), 0);
    EXPECT_FALSE(tyxMegaRAIDController::isAENRegistered);
    EXPECT_EQ(stack.newIds(), std::vector<int> {});
}

// With the worker running: a state change is only reported; a removal is
// reported, rebuilt at once and pushed once; the stop ends the subscription.
TEST(SubscriptionLife, TheWorkerRebuildsAndPushesOnceForARemoval)
{
    tyx::test::LogCapture log { "Info", true };
    tyx::test::StoreLibSim sim;
    tyx::test::StorageEventCapture events;
    tyx::resetStorageManagerForTest();
    tyx::setStorageWaitOverride(1h);
    sim.control(scenario);
    SASResourceManager& manager = *SASResourceManager::getInstance();
    // The count lasts for the whole process: earlier tests may have raised it.
    const uint64_t before = tyx::inventoryPushRequestsForTest();
    std::thread worker([&] { manager.init(); });
    // The first rebuild subscribes and pushes its new drives.
    ASSERT_TRUE(eventually([&] { return tyx::inventoryPushRequestsForTest() == before + 1; }));
    ASSERT_EQ(sim.query("registrations"), 1);
    auto builds = [&] { return log.count("SAS_RM: Building storage cache."); };
    size_t built = builds();
    const uint64_t pushes = before + 1;

    sim.control(failDA02);
    ASSERT_TRUE(sim.waitIdle());
    EXPECT_EQ(events.ids(), std::vector<int> { 538 });
    sim.control("remove ctrl=0 dev=8\nevent ctrl=0 code=0x70 locale=0x02 class=0 argtype=1 dev=8 slot=1");
    ASSERT_TRUE(sim.waitIdle());
    EXPECT_EQ(events.ids(), (std::vector<int> { 538, 538 }));
    ASSERT_TRUE(eventually([&] { return tyx::inventoryPushRequestsForTest() == pushes + 1; }));
    EXPECT_EQ(builds(), built + 1);

    EXPECT_TRUE(tyx::test::stopsAtOnce([&] { manager.stopResourceManagerJob(); }));
    worker.join();
    EXPECT_EQ(sim.query("registrations"), 0);
    EXPECT_EQ(tyx::inventoryPushRequestsForTest(), pushes + 1);
    tyx::setStorageWaitOverride(0ms);
    tyx::resetStorageManagerForTest();
    tyx::resetMegaRAIDForTest();
}

}  // namespace
