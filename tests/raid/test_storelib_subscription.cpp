// The event subscription against the simulated library, whose own thread
// calls back: registration, the records the subscriber gets, and the end
// of a subscription while a callback still runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "core/internal/ClockSeam.h"
#include "raid/tyxSASLSIEvent.h"
#include "tests/raid/StoreLibSim.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waiting.h"

namespace {

using namespace std::chrono_literals;
using tyx::test::eventually;
using tyx::test::StoreLibSim;
using tyx::test::twoControllers;

// Guards the five variables below, except that the condition variable needs no guard: the
// library's thread writes them in the subscriber while the test's thread reads or resets them.
std::mutex seenMutex;
std::condition_variable seenChanged;
std::vector<TYX_SAS_EVENT_DETAIL> seen;
std::vector<std::string> firstDriveStates;  // of controller 0, as the subscriber found them
// While true, the subscriber stays inside its callback; a test sets it to make an unsubscription
// meet a running callback.
bool holdSubscriber = false;
bool subscriberEntered = false;

// Runs on the library's thread. The inventory is read before the lock is taken, so seenMutex is
// not held during a call into the binding. The event is copied, since only a pointer is handed in.
// The final wait gives up the mutex while it blocks, so the test can still read the results and
// clear holdSubscriber; otherwise it passes straight through.
void recordEvent(TYX_SAS_EVENT_DETAIL* detail)
{
    std::string state = tyxStoreLibInterface::getInstance()->getPDInventoryForCtrl(0).at(0).state;
    std::unique_lock lock(seenMutex);
    seen.push_back(*detail);
    firstDriveStates.push_back(state);
    subscriberEntered = true;
    seenChanged.notify_all();
    seenChanged.wait(lock, [] { return !holdSubscriber; });
}

// The subscription and the binding are singletons that outlive each test, while the simulator and
// the log belong to one test. Whatever a test registers must therefore be gone before these
// members are destroyed.
class Subscription : public testing::Test {
protected:
    tyx::test::LogCapture log { "Info", true };
    StoreLibSim sim;
    tyxSASLSIEvent& events = *tyxSASLSIEvent::getInstance();
    tyxStoreLibInterface& binding = *tyxStoreLibInterface::getInstance();

    Subscription()
    {
        std::lock_guard lock(seenMutex);
        seen.clear();
        firstDriveStates.clear();
        holdSubscriber = false;
        subscriberEntered = false;
    }
    // The order matters: a held callback would keep the library from ever becoming idle, so it is
    // released first, and the unregistration comes while the simulator still exists. Tests that
    // have already unsubscribed lose nothing, as a second call issues no command.
    ~Subscription() override
    {
        release();
        sim.waitIdle();
        events.UnregisterForAEN();
    }

    // The extra commands are applied before the library is initialised, so a failure ordered there
    // can hit the registration. The cache is filled before registering because the subscriber
    // looks up a drive in it. A failed ASSERT leaves only this function, not the test that called
    // it.
    void start(const char* extra = "")
    {
        sim.control(twoControllers);
        sim.control(extra);
        ASSERT_TRUE(binding.tyxStoreInit());
        binding.cacheBuild("All");
        ASSERT_TRUE(events.RegisterForAEN(recordEvent));
    }
    std::vector<TYX_SAS_EVENT_DETAIL> delivered()
    {
        // Without this wait the copy could be taken while events are still on their way, and a
        // test that expects fewer events would pass by chance.
        EXPECT_TRUE(sim.waitIdle());
        std::lock_guard lock(seenMutex);
        return seen;
    }
    void release()
    {
        std::lock_guard lock(seenMutex);
        holdSubscriber = false;
        seenChanged.notify_all();
    }
};

TEST_F(Subscription, RegistersEachControllerWhoseSequenceIsKnown)
{
    // Only controller 1 fails to give its event sequence. The registration must go on with
    // controller 0 instead of failing as a whole.
    start("fail type=7 cmd=0 ctrl=1");
    EXPECT_TRUE(events.isRegistered());
    EXPECT_EQ(sim.query("registrations"), 1);
    EXPECT_EQ(events.registrationId(), static_cast<uint32_t>(sim.query("last-registration")));
    EXPECT_TRUE(
        log.contains("AEN Registration successful for [1] LSI MR controllers. (Unique ID: [0x5a01])"));
    EXPECT_TRUE(
        log.contains("Failed to determine event sequence info.                             Skipping AEN "
                     "registration for this controller. (ID: [1]; rval = [0x8002])"));
    // Events older than the registration are not replayed; controller 1 was left out.
    sim.control("event ctrl=1 code=0x0C locale=0x20\nevent ctrl=0 code=0x0C locale=0x20");
    // Controller 1's event was fired first, so the single result from controller 0 is not just the
    // one that arrived sooner.
    auto got = delivered();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].ctrlId, 0u);
}

// The controllers the library lists at registration, not those of the
// initialise command: one that came since is subscribed as well.
TEST_F(Subscription, SubscribesTheControllersListedNow)
{
    sim.control(twoControllers);
    ASSERT_TRUE(binding.tyxStoreInit());
    // Added after the initialise command, so only a fresh listing can find it; the count of 3 in
    // the log proves that one was made.
    sim.control("controller id=2 serial=SV2C pci=0000:3b:00.0");
    ASSERT_TRUE(events.RegisterForAEN(recordEvent));
    EXPECT_TRUE(log.contains("AEN Registration successful for [3] LSI MR controllers."));
    ASSERT_EQ(events.UnregisterForAEN(), 0);
    // The initialise command's list when the library cannot list them.
    sim.control("fail type=0 cmd=3");
    ASSERT_TRUE(events.RegisterForAEN(recordEvent));
    EXPECT_TRUE(log.contains("AEN Registration successful for [2] LSI MR controllers."));
    // A live registration is kept.
    ASSERT_TRUE(events.RegisterForAEN(recordEvent));
    // Three successful calls but two registrations: one with three controllers, one with the two
    // from the initialise command, and none for the call made while a registration was live.
    EXPECT_EQ(sim.query("registrations-made"), 2);
}

TEST_F(Subscription, RefusedRegistrations)
{
    sim.control(twoControllers);
    ASSERT_TRUE(binding.tyxStoreInit());
    // One failure for each of the two controllers, so none is left to select and the call fails
    // before it has anything to register.
    sim.control("fail type=7 cmd=0 count=2");
    EXPECT_FALSE(events.RegisterForAEN(recordEvent));
    EXPECT_TRUE(log.contains(
        "Unable to register for AEN: No controllers could be selected. (Total: [2]; Selected: [0])"));
    // From here the controllers are selected, but the register command itself is refused. 0x8009
    // has a text of its own, which goes into the log.
    sim.control("fail type=0 cmd=1 status=0x8009");
    EXPECT_FALSE(events.RegisterForAEN(recordEvent));
    EXPECT_TRUE(log.contains("RegisterAENCall failed Command Timeout"));
    // A status without a text is logged as a decimal number: 0x1234 is 4660.
    sim.control("fail type=0 cmd=1 status=0x1234");
    EXPECT_FALSE(events.RegisterForAEN(recordEvent));
    EXPECT_TRUE(log.contains("RegisterAENCall failed  (rval:4660)"));
    EXPECT_TRUE(log.contains("RegisterAEN command failed"));
    EXPECT_FALSE(events.isRegistered());
    EXPECT_EQ(sim.query("registrations"), 0);
}

TEST_F(Subscription, SubscriberGetsDecodedEvents)
{
    start();
    // Nine events go in and five come out. Dropped are the enclosure locale 0x04, the all-events
    // locale 0xFFFF, code 0x02 with locale 0, which its code makes a battery event, and the one
    // with status 1. The order of the rest is kept.
    sim.control(R"(event ctrl=0 code=0x1C4 locale=0x20 class=2 desc="Controller hot plug detected"
event ctrl=0 code=0x72 locale=0x02 class=0 argtype=15 dev=10 slot=3 state=0x18
event ctrl=1 code=0x60 locale=0x02 class=1 argtype=2 dev=20 slot=1
event ctrl=0 code=0x100 locale=0x04
event ctrl=0 code=0x100 locale=0xFFFF
event ctrl=0 code=0x02 locale=0
event ctrl=0 code=0x0C locale=0x20 status=1
event ctrl=1 code=0x8A locale=0 argtype=2 target=0
event ctrl=1 code=0xFB locale=0x01 class=5 argtype=8 target=0 state=2)");
    auto got = delivered();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].eventLocale, "CTRL_EVENT");
    EXPECT_EQ(got[0].eventCode, 0x1C4u);
    // Raw class 2 is delivered as 4, moved up by 2 as in the decoder.
    EXPECT_EQ(got[0].eventClass, 4u);
    EXPECT_EQ(got[0].ctrlSerialNumber, "SV0A");
    EXPECT_EQ(got[0].deviceSerialNumber, "NotAvailable");
    EXPECT_EQ(got[0].pdSlot, -1);
    EXPECT_EQ(got[0].ldTargetId, -1);
    EXPECT_EQ(got[0].newState, 0xFFFFFFFFu);
    EXPECT_EQ(got[0].description, "Controller hot plug detected");
    EXPECT_EQ(got[0].pdDeviceId, -1);
    EXPECT_EQ(got[1].eventLocale, "PD_EVENT");
    EXPECT_EQ(got[1].pdSlot, 3);
    EXPECT_EQ(got[1].pdDeviceId, 10);
    EXPECT_EQ(got[1].newState, 0x18u);
    // The event names only device 10 and slot 3; the serial number is looked up from them in the
    // inventory.
    EXPECT_EQ(got[1].deviceSerialNumber, "S3X0003");
    // Argument type 2 does not belong to a drive event, so dev and slot are not taken over. The
    // event is still delivered, with the marks for missing values and a line in the log.
    EXPECT_EQ(got[2].pdSlot, -1);
    EXPECT_EQ(got[2].deviceSerialNumber, "NotAvailable");
    EXPECT_EQ(got[2].ctrlSerialNumber, "SV1B");
    EXPECT_EQ(got[2].eventClass, 3u);
    EXPECT_TRUE(log.contains("Ignoring LSI MegaRAID PD-locale event argument type: [2]; Event code: [0x60]"));
    // Sent with locale 0, so the name comes from code 0x8A.
    EXPECT_EQ(got[3].eventLocale, "LD_EVENT");
    EXPECT_EQ(got[3].ldTargetId, 0);
    // Raw class 5 is outside the mapped range and becomes 7.
    EXPECT_EQ(got[4].eventClass, 7u);
    EXPECT_EQ(got[4].newState, 2u);
    EXPECT_TRUE(log.contains("[Msg # 0x01c4] Controller hot plug detected"));
}

TEST_F(Subscription, CacheOfTheLocaleIsRebuiltFirst)
{
    start();
    // The drive's state changes in the library without an event, so the cache still holds the old
    // one.
    sim.control("pd ctrl=0 dev=8 state=0x11");
    sim.control(
        "event ctrl=0 code=0x0C locale=0x20\nevent ctrl=0 code=0x72 locale=0x02 argtype=1 dev=8 slot=1");
    delivered();
    std::lock_guard lock(seenMutex);
    // The controller event leaves the drive cache alone, so the subscriber still finds Online. The
    // drive event rebuilds it before the subscriber is called, so there it already finds Failed.
    EXPECT_EQ(firstDriveStates, (std::vector<std::string> { "Online", "Failed" }));
}

TEST_F(Subscription, UnsubscribingWaitsForTheRunningCallback)
{
    start();
    {
        std::lock_guard lock(seenMutex);
        holdSubscriber = true;
    }
    sim.control("event ctrl=0 code=0x0C locale=0x20");
    {
        std::unique_lock lock(seenMutex);
        // The unsubscription may start only once the callback is known to be inside the
        // subscriber; otherwise it could finish first and the test would show nothing.
        ASSERT_TRUE(seenChanged.wait_for(lock, 10s, [] { return subscriberEntered; }));
    }
    // Runs on a thread of its own because it blocks until the callback ends. No ASSERT may stand
    // between here and the release: leaving early would destroy the future, which waits for its
    // task, before the fixture could release the callback.
    auto unsubscribed = std::async(std::launch::async, [&] { return events.UnregisterForAEN(); });
    EXPECT_EQ(unsubscribed.wait_for(200ms), std::future_status::timeout);
    // The library itself would hold the command until the callback returns:
    // the unsubscription must not issue it before.
    EXPECT_EQ(sim.query("commands 0/2"), 0);
    release();
    // Safe to wait for only after the release, since the call cannot return while the callback is
    // held.
    EXPECT_EQ(unsubscribed.get(), 0);
    EXPECT_FALSE(events.isRegistered());
    EXPECT_EQ(sim.query("registrations"), 0);

    // A callback that starts now does nothing, even when the library calls it.
    long commands = sim.query("commands");
    _SL_EVENT_DETAIL_T record {};
    storelib::put<uint16_t>(record.bytes + storelib::eventDetail, storelib::detailLocale, 0x20);
    // Called directly, as the library would for an event already on its way. The null record is
    // accepted in the same state. Both return 0, issue no command and add nothing to the delivered
    // events.
    EXPECT_EQ(AENCallBack(&record), 0);
    EXPECT_EQ(AENCallBack(nullptr), 0);
    EXPECT_EQ(sim.query("commands"), commands);
    EXPECT_EQ(delivered().size(), 1u);
    // No references are left: each callback has given back its own, and the subscription has given
    // up the one it holds while live.
    EXPECT_EQ(tyxSASLSIEvent::epRemoveLock().refCount.load(), 0);
}

TEST_F(Subscription, UnsubscribingWithoutSubscriptionIssuesNothing)
{
    sim.control(twoControllers);
    ASSERT_TRUE(binding.tyxStoreInit());
    long commands = sim.query("commands");
    EXPECT_EQ(events.UnregisterForAEN(), 0);
    EXPECT_EQ(sim.query("commands"), commands);
}

TEST_F(Subscription, FailedUnregisterKeepsTheSubscription)
{
    // Three failures are ordered because the unregistration tries three times; with fewer, a later
    // attempt would succeed.
    start("fail type=0 cmd=2 count=3");
    tyx::test::FakeClock clock(1000);
    // The fake clock records the pauses instead of sleeping. It is a local object, so it has to be
    // taken out again before the test ends.
    tyx::setClock(&clock);
    EXPECT_EQ(events.UnregisterForAEN(), 0x8002);
    tyx::setClock(nullptr);
    // Two pauses for three attempts: one after each failure that is followed by another try, none
    // after the last.
    EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds> { 100ms, 100ms }));
    EXPECT_TRUE(events.isRegistered());
    EXPECT_TRUE(
        log.contains("Failed to unregister AEN for LSI MR controllers on attempt #3. (Unique ID: [0x5a01]; "
                     "rval: [0x8002])"));
    // The ordered failures are used up, so this call succeeds, which shows that the kept
    // subscription can still be ended.
    EXPECT_EQ(events.UnregisterForAEN(), 0);
    EXPECT_EQ(sim.query("registrations"), 0);
}

TEST_F(Subscription, ANewSubscriptionAcceptsEventsAgain)
{
    start();
    ASSERT_EQ(events.UnregisterForAEN(), 0);
    sim.control("fail type=0 cmd=1");
    EXPECT_FALSE(events.RegisterForAEN(recordEvent));
    // A refused registration must leave the lock marked as removed, so that a late callback is
    // still turned away. Only a successful one opens it again.
    EXPECT_TRUE(tyxSASLSIEvent::epRemoveLock().removed.load());
    ASSERT_TRUE(events.RegisterForAEN(recordEvent));
    EXPECT_FALSE(tyxSASLSIEvent::epRemoveLock().removed.load());
    // The one reference is the subscription's own; callbacks add theirs only while they run.
    EXPECT_EQ(tyxSASLSIEvent::epRemoveLock().refCount.load(), 1);
    sim.control("event ctrl=1 code=0x0C locale=0x20");
    EXPECT_EQ(delivered().size(), 1u);
}

}  // namespace

namespace {

// Atomic because the library's thread counts while the test's thread reads.
std::atomic<int> counted { 0 };

void countEvent(TYX_SAS_EVENT_DETAIL*)
{
    ++counted;
    // The pause makes it likely that the unsubscription finds a callback still running.
    std::this_thread::sleep_for(1ms);
}

}  // namespace

TEST_F(Subscription, NoCallbackReachesTheSubscriberAfterUnsubscribing)
{
    sim.control(twoControllers);
    ASSERT_TRUE(binding.tyxStoreInit());
    ASSERT_TRUE(events.RegisterForAEN(countEvent));
    std::atomic<bool> firing { true };
    // Keeps firing events for both controllers during the whole unsubscription, so that callbacks
    // meet it at any point.
    std::thread library([&] {
        while (firing) {
            sim.control("event ctrl=0 code=0x0C locale=0x20\nevent ctrl=1 code=0x0C locale=0x20");
            std::this_thread::sleep_for(1ms);
        }
    });
    // Makes sure that events are flowing before the subscription ends; otherwise the final
    // comparison could hold with none delivered.
    ASSERT_TRUE(eventually([] { return counted.load() >= 5; }));
    ASSERT_EQ(events.UnregisterForAEN(), 0);
    // Read after the call has returned, when no callback may be in the subscriber. Events go on
    // being fired for another 50 ms, and none of them may raise the count.
    int atEnd = counted.load();
    std::this_thread::sleep_for(50ms);
    firing = false;
    library.join();
    // Lets the events already fired run out, so that a late callback would still show in the
    // count.
    EXPECT_TRUE(sim.waitIdle());
    EXPECT_EQ(counted.load(), atEnd);
    EXPECT_EQ(tyxSASLSIEvent::epRemoveLock().refCount.load(), 0);
}

// An edited scenario file fires what a controller would report for the
// change, after the library took the new contents.
TEST_F(Subscription, AnEditedScenarioFiresTheEventsOfTheChange)
{
    tyx::test::TempDir dir;
    std::string path = dir.write("scenario", twoControllers);
    sim.control("load file=" + path);
    ASSERT_TRUE(binding.tyxStoreInit());
    binding.cacheBuild("All");
    ASSERT_TRUE(events.RegisterForAEN(recordEvent));
    sim.control("watch file=" + path + " interval=10");

    // Replaced whole, as an editor or sed -i does.
    std::string edited = std::string(twoControllers)
        + "remove ctrl=0 dev=9\npd ctrl=0 dev=8 state=0x11\npd ctrl=0 dev=11 slot=4 serial=NEW4\n"
          "ld ctrl=0 target=0 state=2\nld ctrl=0 target=1 state=9\n";
    dir.write("scenario.new", edited);
    // The rename swaps the file in one step, so the watcher cannot read it half written.
    ASSERT_EQ(std::rename(dir.file("scenario.new").c_str(), path.c_str()), 0);
    ASSERT_TRUE(eventually([&] { return delivered().size() == 4; }));
    auto got = delivered();
    EXPECT_EQ(got[0].eventCode, 0x70u);
    EXPECT_EQ(got[0].pdSlot, 2);
    // Drive 9 is gone from the library by now, yet its removal event still carries its serial
    // number.
    EXPECT_EQ(got[0].deviceSerialNumber, "WFK00002");
    EXPECT_EQ(got[1].eventCode, 0x72u);
    EXPECT_EQ(got[1].newState, 0x11u);
    EXPECT_EQ(got[1].eventClass, 2u);
    EXPECT_EQ(got[2].eventCode, 0x5Bu);
    EXPECT_EQ(got[2].pdDeviceId, 11);
    EXPECT_EQ(got[2].deviceSerialNumber, "NEW4");  // the callback's cache rebuild came first
    EXPECT_EQ(got[3].eventCode, 0xFBu);
    EXPECT_EQ(got[3].eventClass, 4u);
    EXPECT_EQ(got[3].ldTargetId, 0);
    EXPECT_EQ(sim.query("reloads"), 1);
    {
        std::lock_guard lock(seenMutex);
        // Entry 1 belongs to the state change of drive 8, the second event.
        EXPECT_EQ(firstDriveStates.at(1), "Failed");
    }

    // The same contents again: read again, nothing to report.
    dir.write("scenario.new", edited);
    ASSERT_EQ(std::rename(dir.file("scenario.new").c_str(), path.c_str()), 0);
    // The second reload proves that the file was read again; only then does an unchanged count of
    // 4 mean that equal contents fire nothing.
    ASSERT_TRUE(eventually([&] { return sim.query("reloads") == 2; }));
    EXPECT_EQ(delivered().size(), 4u);
    // The temporary directory goes at the end of this body, before the simulator, so the watch
    // command is given without a file while the path still exists.
    sim.control("watch");
}
