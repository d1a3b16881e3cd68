/*
 * Drives the drive and volume synchronisation of a controller with hand-made lists, and checks
 * which records survive, which drives are judged, which events go out and whether a push is asked
 * for. A test seeds the current list with start(); each step() then makes that list the previous
 * one before the comparison, so consecutive steps form a history. Drive statuses come from a
 * script keyed by serial number. The event capture grows for a whole test, so tests with several
 * cases count from a size taken at the start of each case. The push request is global state that
 * pushRequested() clears when it looks.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <json/json.h>

#include "storage/internal/StorageManagerSeam.h"
#include "storage/tyxStorageController.h"
#include "tests/storage/ScriptedDiskStatus.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StorageEventCapture.h"

namespace {

// Counts as having no usable location: drives that carry it are paired by their slot, and the
// event check refuses to raise an event for it.
constexpr const char* noLocation = "FFFFFFFFFFFFFFFF";
constexpr const char* bay1 = "00000000000000A1";
constexpr const char* bay2 = "00000000000000A2";

// The defaults describe a healthy running drive, so a case names only what differs. The OS link is
// built from the slot: slot "1" gives 2:0:1:0, which is the prefix DriveEventCheck expects in its
// log lines.
tyxDiskInfo disk(const std::string& serial, const std::string& slot, const std::string& location,
    TYX_RESOURCE_STATE state = TYX_STATE_RUNNING, TYX_RESOURCE_HEALTH health = TYX_HEALTH_OK)
{
    tyxDiskInfo d;
    d.setSerialNumber(serial);
    d.setSlot(slot);
    d.setPhysicalLocation(location);
    d.setState(state);
    d.setHealth(health);
    d.setOSSCSILink("2:0:" + slot + ":0");
    return d;
}

// The base's synchronisation with a scripted disk status step.
class SyncController : public tyx::test::ScriptedDiskStatus<tyxStorageController> {
public:
    // With flags of 0 a drive step raises no events. check() can still raise them, because it
    // calls the event check directly and the flags are not consulted there.
    explicit SyncController(uint32_t flags)
        : ScriptedDiskStatus(flags)
    {
    }

    // Both records are copies because the event check may change the current one: a return to
    // Running empties its event text. The caller sees that change through text, which is read
    // after the call.
    bool check(tyxDiskInfo current, tyxDiskInfo previous, std::string* text = nullptr)
    {
        bool raised = generateEventOnStatusChange(&current, &previous);
        if (text)
            *text = current.getEventInfoString();
        return raised;
    }

    // Volume step.
    void volumeStep(const std::vector<tyxLogicalDiskInfo>& previous, const std::vector<tyxLogicalDiskInfo>& found)
    {
        // The lock is held from filling the lists until the step has ended, as in the drive step
        // of the base, so nobody sees lists that are set but not yet synchronised.
        std::lock_guard lock(controllerMutex);
        // The serial number is part of the log lines of the volume step, which VolumeStep looks
        // for as "Controller [SN CSN]".
        controllerInventory.setSerialNumber("CSN");
        prevLogicalDiskInventory = previous;
        logicalDiskInventory = found;
        synchronizeLogicalDiskInventory();
    }
    std::vector<tyxLogicalDiskInfo> previousVolumes()
    {
        std::lock_guard lock(controllerMutex);
        return prevLogicalDiskInventory;
    }
};

// The missing flag becomes part of the text, so a single comparison covers identity, order and
// placeholders: a vanished drive A reads "A(missing)".
std::vector<std::string> serials(const std::vector<tyxDiskInfo>& drives)
{
    std::vector<std::string> found;
    for (const auto& d : drives)
        found.push_back(d.getSerialNumber() + (d.getDeviceMissing() ? "(missing)" : ""));
    return found;
}

class DriveSync : public ::testing::Test {
protected:
    // The push request lives outside the fixture. A request left by an earlier test would be taken
    // for one of this test, so the state is reset before as well as after.
    void SetUp() override { tyx::resetStorageManagerForTest(); }
    void TearDown() override { tyx::resetStorageManagerForTest(); }
    bool pushRequested() { return tyx::test::takePushRequest(); }

    tyx::test::LogCapture log { "Info", true };
    tyx::test::StorageEventCapture events;
};

TEST_F(DriveSync, PairedBySlotWithTheSameSerialNumber)
{
    SyncController controller(tyxControllerEventsEnabled);
    tyxDiskInfo old = disk("A", "3", noLocation);
    // The flag is turned off only in the old record. The drive that step() finds is a new record,
    // so seeing the flag off there shows that pairing carries over what was learned about the
    // drive.
    old.setIfTempPageSupported(false);
    controller.start({ old });
    controller.step({ disk("A", "3", noLocation) });
    std::vector<tyxDiskInfo> now = controller.current();
    ASSERT_EQ(serials(now), std::vector<std::string> { "A" });
    EXPECT_FALSE(now[0].getIfTempPageSupported());
    EXPECT_TRUE(now[0].getIfSSDWearPageSupported());
    EXPECT_EQ(controller.judged, std::vector<std::string> { "A" });
    // The drive was judged again, but a pair that stays the same is no reason for a push.
    EXPECT_FALSE(pushRequested());
    EXPECT_EQ(serials(controller.previous()), serials(now));
}

TEST_F(DriveSync, APreviousDriveWithoutAPlaceDropsOut)
{
    SyncController controller(tyxControllerEventsEnabled);
    // Slot -1 and an empty location leave nothing to pair a later find with. Such a drive gets no
    // placeholder and is dropped from the previous list too, without an event or a push, unlike a
    // vanished drive that had a place.
    controller.start({ disk("A", "-1", "") });
    controller.step({});
    EXPECT_TRUE(controller.current().empty());
    EXPECT_TRUE(controller.previous().empty());
    EXPECT_TRUE(log.contains("Skipping prev disk @ index 0 due to invalid location info. [, -1]"));
    EXPECT_TRUE(events.ids().empty());
    EXPECT_FALSE(pushRequested());
}

TEST_F(DriveSync, AVanishedDriveKeepsAPlaceholder)
{
    // The placeholder and the push are expected with each set of flags; the flags decide only
    // about the events. An event needs the events flag set and disk polling not switched off.
    struct Case {
        uint32_t flags;
        std::vector<int> events;
    } cases[] = {
        { tyxControllerEventsEnabled, { 538 } },
        // A MegaRAID controller: disk polling off, so no event.
        { tyxControllerEventsEnabled | tyxControllerDiskPollingOff | tyxControllerPortPollingOff, {} },
        { 0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        size_t before = events.ids().size();
        SyncController controller(c.flags);
        controller.start({ disk("A", "2", bay2) });
        controller.step({});
        std::vector<tyxDiskInfo> now = controller.current();
        ASSERT_EQ(serials(now), std::vector<std::string> { "A(missing)" });
        // The placeholder is a copy of the old Running record that is turned Offline and Critical.
        // That change from Running is what raises 538.
        EXPECT_EQ(now[0].getState(), TYX_STATE_OFFLINE);
        EXPECT_EQ(now[0].getHealth(), TYX_HEALTH_CRITICAL);
        // The look also clears the request, so the next check in this case sees only what the next
        // step asks for.
        EXPECT_TRUE(pushRequested());
        std::vector<Json::Value> raised = events.events();
        ASSERT_EQ(raised.size() - before, c.events.size());
        if (!c.events.empty()) {
            EXPECT_EQ(raised.back()["ID"], 538);
            EXPECT_EQ(raised.back()["PhysicalLocation"], bay2);
            EXPECT_EQ(raised.back()["VariableData"]["Data"]["SerialNumber"], "A");
        }

        // Still gone: the placeholder stays, with no push and no event.
        controller.step({});
        EXPECT_EQ(serials(controller.current()), std::vector<std::string> { "A(missing)" });
        EXPECT_FALSE(pushRequested());
        // Still counted from the start of the case: the second step compares an Offline
        // placeholder with an Offline record, which is no change.
        EXPECT_EQ(events.ids().size() - before, c.events.size());

        // Back: paired with its placeholder; a Running drive raises 540.
        controller.step({ disk("A", "2", bay2) });
        EXPECT_EQ(serials(controller.current()), std::vector<std::string> { "A" });
        // A drive that returns to its placeholder counts as known, so it asks for no push, while a
        // drive in an empty bay does.
        EXPECT_FALSE(pushRequested());
        if (!c.events.empty()) {
            EXPECT_EQ(events.ids().back(), 540);
        }
    }
}

TEST_F(DriveSync, ANewDriveInAnEmptyBay)
{
    SyncController controller(tyxControllerEventsEnabled);
    // Only F has a script. N keeps the Running state that disk() gave it, although it passes
    // through the status step as well.
    controller.status["F"] = { TYX_STATE_FAILED, TYX_HEALTH_CRITICAL, "unreadable" };
    controller.start({});
    controller.step({ disk("N", "1", bay1) });
    EXPECT_EQ(controller.judged, std::vector<std::string> { "N" });
    EXPECT_TRUE(pushRequested());
    EXPECT_TRUE(events.ids().empty());  // a new Running drive raises nothing

    controller.step({ disk("N", "1", bay1), disk("F", "2", bay2) });
    EXPECT_TRUE(pushRequested());
    std::vector<Json::Value> raised = events.events();
    // N now pairs with its own record and is unchanged, so the single event belongs to F, which is
    // new and Failed. A new drive is thus reported when it arrives in a bad state.
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0]["ID"], 538);
    EXPECT_EQ(raised[0]["VariableData"]["EventInfo"], "unreadable");
    EXPECT_EQ(raised[0]["PhysicalLocation"], bay2);
}

// Slot numbers repeat across enclosures: two drives in slot 2, both
// without a location. Each pairs with its own previous record.
TEST_F(DriveSync, DrivesSharingAPlacePairByTheirSerialNumbers)
{
    SyncController controller(tyxControllerEventsEnabled);
    controller.status["A"] = { TYX_STATE_RUNNING, TYX_HEALTH_OK, "" };
    controller.status["B"] = { TYX_STATE_RUNNING, TYX_HEALTH_OK, "" };
    controller.start({ disk("A", "2", noLocation), disk("B", "2", noLocation) });
    // The first rebuild leaves the order B, A behind, so the second one pairs against a previous
    // list in the other order. Both must give the same result.
    for (int rebuild = 0; rebuild < 2; ++rebuild) {
        // The drives are found in the opposite order. Taking the first previous record in slot 2
        // would pair B with the record of A, which would look like a replaced drive and ask for a
        // push.
        controller.step({ disk("B", "2", noLocation), disk("A", "2", noLocation) });
        EXPECT_EQ(serials(controller.current()), (std::vector<std::string> { "B", "A" }));
        EXPECT_FALSE(pushRequested()) << "rebuild " << rebuild;
    }

    // A third drive at the shared place is new: judged, and a push.
    controller.judged.clear();
    controller.step({ disk("B", "2", noLocation), disk("A", "2", noLocation), disk("C", "2", noLocation) });
    EXPECT_EQ(controller.judged, (std::vector<std::string> { "B", "A", "C" }));
    EXPECT_TRUE(pushRequested());

    // Three previous drives at the place, one found: it pairs with its own
    // record, the other two keep placeholders.
    controller.step({ disk("A", "2", noLocation) });
    // The found drive comes first and the placeholders follow in the order of the previous list,
    // which was B, A, C; without A that leaves B, then C.
    EXPECT_EQ(serials(controller.current()), (std::vector<std::string> { "A", "B(missing)", "C(missing)" }));
    EXPECT_TRUE(pushRequested());
    // The previous list keeps its three records; placeholders are added to the current list only.
    EXPECT_EQ(controller.previous().size(), 3u);
}

TEST_F(DriveSync, ThePairedDrivesEventKeepsTheTextOfItsStatus)
{
    SyncController controller(tyxControllerEventsEnabled);
    // The old record is Running and the script makes the drive Failed, so the step raises 538. The
    // text set by the status step has to survive the pairing until the event is built from the
    // record.
    controller.status["A"] = { TYX_STATE_FAILED, TYX_HEALTH_CRITICAL, "SMART error log has 3 entries." };
    controller.start({ disk("A", "1", bay1) });
    controller.step({ disk("A", "1", bay1) });
    std::vector<Json::Value> raised = events.events();
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0]["ID"], 538);
    EXPECT_EQ(raised[0]["VariableData"]["EventInfo"], "SMART error log has 3 entries.");
}

TEST_F(DriveSync, AReplacedDriveReportsTheDepartureThenTheNewDrive)
{
    const std::string changed
        = "Detected change in disk serial number (Current serial number: NEW; Last known serial number: OLD).";
    // The old drive gives a 538 if it was Running or in Predictive Failure, and nothing if it was
    // already Failed or Offline. The new drive is then judged by its own state: 540 for Running,
    // 538 for Failed, none for Offline. Running replaced by Failed therefore gives 538 twice,
    // first for OLD and then for NEW.
    struct Case {
        TYX_RESOURCE_STATE oldState;
        TYX_RESOURCE_STATE newState;
        std::vector<int> ids;
    } cases[] = {
        { TYX_STATE_RUNNING, TYX_STATE_RUNNING, { 538, 540 } },
        { TYX_STATE_PREDICTIVE_FAILURE, TYX_STATE_RUNNING, { 538, 540 } },
        { TYX_STATE_FAILED, TYX_STATE_RUNNING, { 540 } },
        { TYX_STATE_OFFLINE, TYX_STATE_RUNNING, { 540 } },
        { TYX_STATE_RUNNING, TYX_STATE_FAILED, { 538, 538 } },
        { TYX_STATE_RUNNING, TYX_STATE_OFFLINE, { 538 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(tyx::stateName(c.oldState)) + " -> " + tyx::stateName(c.newState));
        size_t before = events.ids().size();
        SyncController controller(tyxControllerEventsEnabled);
        controller.status["NEW"] = { c.newState, TYX_HEALTH_OK, "status text" };
        controller.start({ disk("OLD", "1", bay1, c.oldState) });
        controller.step({ disk("NEW", "1", bay1) });
        EXPECT_TRUE(pushRequested());
        std::vector<Json::Value> raised = events.events();
        // Drops the events of the earlier cases, so that index 0 is the first event of this case.
        raised.erase(raised.begin(), raised.begin() + static_cast<long>(before));
        std::vector<int> ids;
        for (const auto& e : raised)
            ids.push_back(e["ID"].asInt());
        EXPECT_EQ(ids, c.ids);
        // The departure is the first event when there are two, and the only one when the new drive
        // is Offline. In the other rows with one event, that event is the 540 of the new drive, so
        // there is no departure to check.
        if (c.ids.size() == 2 || c.newState == TYX_STATE_OFFLINE) {
            EXPECT_EQ(raised[0]["VariableData"]["Data"]["SerialNumber"], "OLD");
            EXPECT_EQ(raised[0]["VariableData"]["EventInfo"], changed);
        }
        if (c.ids.size() == 2) {
            EXPECT_EQ(raised[1]["VariableData"]["Data"]["SerialNumber"], "NEW");
            // The 540 goes out with an empty text although the script set one; the 538 keeps it.
            EXPECT_EQ(raised[1]["VariableData"]["EventInfo"], c.newState == TYX_STATE_RUNNING ? "" : "status text");
        }
        // The bay is taken by the new drive, so the old one leaves no placeholder.
        EXPECT_EQ(serials(controller.current()), std::vector<std::string> { "NEW" });
    }
}

TEST_F(DriveSync, DriveEventCheck)
{
    // The event follows the state, not the health: Running gives 540, Predictive Failure 539,
    // Failed or Offline 538. Offline after Failed is silent, and so is Degraded. The last rows
    // show the choice of location: the current one is used if it is set, as bay1 against bay2, and
    // an empty one falls back to the previous.
    struct Case {
        TYX_RESOURCE_STATE current, previous;
        const char* currentLocation;
        const char* previousLocation;
        int id;  // 0: none
        const char* location;
    } cases[] = {
        { TYX_STATE_RUNNING, TYX_STATE_OFFLINE, bay1, bay1, 540, bay1 },
        { TYX_STATE_PREDICTIVE_FAILURE, TYX_STATE_RUNNING, bay1, bay1, 539, bay1 },
        { TYX_STATE_FAILED, TYX_STATE_RUNNING, bay1, bay1, 538, bay1 },
        { TYX_STATE_FAILED, TYX_STATE_UNKNOWN, bay1, bay1, 538, bay1 },
        { TYX_STATE_OFFLINE, TYX_STATE_RUNNING, bay1, bay1, 538, bay1 },
        { TYX_STATE_OFFLINE, TYX_STATE_PREDICTIVE_FAILURE, bay1, bay1, 538, bay1 },
        { TYX_STATE_OFFLINE, TYX_STATE_FAILED, bay1, bay1, 0, nullptr },
        { TYX_STATE_DEGRADED, TYX_STATE_RUNNING, bay1, bay1, 0, nullptr },
        { TYX_STATE_RUNNING, TYX_STATE_RUNNING, bay1, bay1, 0, nullptr },  // health alone
        { TYX_STATE_FAILED, TYX_STATE_RUNNING, noLocation, noLocation, 0, nullptr },
        { TYX_STATE_FAILED, TYX_STATE_RUNNING, "", bay2, 538, bay2 },
        { TYX_STATE_FAILED, TYX_STATE_RUNNING, bay1, bay2, 538, bay1 },
    };
    SyncController controller(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(tyx::stateName(c.current)) + " <- " + tyx::stateName(c.previous) + " @ "
            + c.currentLocation + "/" + c.previousLocation);
        size_t before = events.ids().size();
        // The health is Warning here and OK in the previous record, so it differs in each row. The
        // row from Running to Running thereby shows that a change of health alone raises nothing.
        tyxDiskInfo current = disk("A", "1", c.currentLocation, c.current, TYX_HEALTH_WARNING);
        current.setEventInfoString("text");
        std::string text;
        bool raised = controller.check(current, disk("A", "1", c.previousLocation, c.previous), &text);
        EXPECT_EQ(raised, c.id != 0);
        std::vector<Json::Value> all = events.events();
        ASSERT_EQ(all.size() - before, c.id != 0 ? 1u : 0u);
        if (c.id != 0) {
            EXPECT_EQ(all.back()["ID"], c.id);
            EXPECT_EQ(all.back()["PhysicalLocation"], c.location);
            EXPECT_EQ(all.back()["VariableData"]["EventInfo"], c.id == 540 ? "" : "text");
            EXPECT_EQ(text, c.id == 540 ? "" : "text");
        }
    }
    EXPECT_TRUE(log.hasLine("[INFO]", "STOR_CTLR: 2:0:1:0: Event not generated for disk status change.\n"));
    EXPECT_TRUE(log.contains("2:0:1:0: Invalid physical location detected. [OldLoc=FFFFFFFFFFFFFFFF, "
                             "NewLoc=FFFFFFFFFFFFFFFF, CurrState=Failed, PrevState=Running, CurrHealth=Warning, "
                             "PrevHealth=OK]"));
    EXPECT_TRUE(log.contains("2:0:1:0: 00000000000000A1 - Detected disk status change. [CurrState=Running, "
                             "PrevState=Offline, CurrHealth=Warning, PrevHealth=OK]"));
    // The first document is the 540 of the first row; the source and the type are checked on this
    // one.
    Json::Value document = events.events().front();
    EXPECT_EQ(document["Source"], "TYX");
    EXPECT_EQ(document["VariableData"]["Type"], "Drive");
}

// The ID is derived from the name, so a volume with an empty name is logged as "LD-". The state is
// Optimal, which lets the test see whether a placeholder keeps it.
tyxLogicalDiskInfo volume(const std::string& name, bool missing = false, bool deleted = false)
{
    tyxLogicalDiskInfo v;
    v.setDurableName(name);
    v.setLogicalDiskID("LD-" + name);
    v.setDeviceMissing(missing);
    v.setDeletedEventReceived(deleted);
    v.setState(TYX_STATE_OPTIMAL);
    return v;
}

TEST_F(DriveSync, VolumeStep)
{
    SyncController controller(tyxControllerEventsEnabled);
    // The previous list holds one volume for each outcome: found again, newly gone, already
    // missing, deleted on purpose, and without a name. The last two must not come back, since a
    // deleted volume is expected to be gone and an empty name cannot be matched.
    controller.volumeStep({ volume("kept"), volume("gone"), volume("again", true), volume("deleted", false, true),
                              volume("") },
        { volume("kept") });
    std::vector<tyxLogicalDiskInfo> now = controller.getLogicalDiskInventory();
    std::vector<std::string> names;
    for (const auto& v : now)
        names.push_back(v.getDurableName() + (v.getDeviceMissing() ? "(missing)" : ""));
    EXPECT_EQ(names, (std::vector<std::string> { "kept", "gone(missing)", "again(missing)" }));
    // The placeholder of a volume keeps its old state and is marked by the missing flag alone,
    // while the placeholder of a drive turns Offline and Critical.
    EXPECT_EQ(now[1].getState(), TYX_STATE_OPTIMAL);
    // The previous list changes only in the missing flag of the new placeholder.
    std::vector<tyxLogicalDiskInfo> previous = controller.previousVolumes();
    ASSERT_EQ(previous.size(), 5u);
    EXPECT_TRUE(previous[1].getDeviceMissing());
    EXPECT_FALSE(previous[0].getDeviceMissing());
    EXPECT_TRUE(log.contains("Controller [SN CSN]: Added placeholder for LD [gone] in latest inventory."));
    EXPECT_TRUE(log.contains("Controller [SN CSN]: Re-added missing LD [again] to latest inventory."));
    EXPECT_TRUE(log.contains(
        "Controller [SN CSN]: Omitting LD [deleted] that has received deleted-event. (Device not missing)"));
    EXPECT_TRUE(log.contains("Controller [SN CSN]: Found a logical disk with empty durable name. [LogicalDiskID = LD-]"));
    // Events are enabled, yet a volume that goes missing raises none and asks for no push.
    EXPECT_TRUE(events.ids().empty());
    EXPECT_FALSE(pushRequested());
}

}  // namespace
