// The MegaRAID event dispatch and analysis with the simulated library's
// thread calling back: which controller, drive or volume an event reaches,
// the status it leaves there, the events raised (once each) and the
// rebuild and push requests.
#include <gtest/gtest.h>

#include <memory>

#include "daemon/internal/AggregatorSeam.h"
#include "raid/tyxMegaRAIDController.h"
#include "tests/raid/MegaRaidStack.h"
#include "tests/support/ConfigOverride.h"

namespace {

using tyx::StorageRequests;
using tyx::test::MegaRaidStack;

// Controller 0 has drives in slot 1 of two enclosures and two drives
// without serial numbers; volume 0 is mirrored on DA01 and DA02.
const char* const scenario = R"(
controller id=0 serial=SVA firmware=4.680.00-8527 pci=0000:18:00.0
pd ctrl=0 dev=8 slot=1 model=TYXD004HA0 revision=N004 serial=DA01 blocks=1000 state=0x18
pd ctrl=0 dev=9 slot=2 model=TYXD004HA0 revision=N004 serial=DA02 blocks=1000 state=0x18
pd ctrl=0 dev=30 slot=1 model=TYXD004HA0 revision=N004 serial=DB01 blocks=1000 state=0x18
pd ctrl=0 dev=31 slot=5 model=TYXD004HA0 revision=N004 blocks=1000 state=0x18
pd ctrl=0 dev=32 slot=6 model=TYXD004HA0 revision=N004 blocks=1000 state=0x18
ld ctrl=0 target=0 level=1 state=3 blocks=1000 guid=000102030405060708090a0b0c0d0e0f members=8,9
controller id=1 serial=SVB firmware=4.720.00-8218 subdevice=0x9361 pci=0000:86:00.0
pd ctrl=1 dev=20 slot=1 model=TYXD006HA0 revision=TNA5 serial=DC01 blocks=1000 state=0x18
)";

constexpr StorageRequests none {};
constexpr StorageRequests rebuildAndPush { true, true };
constexpr StorageRequests rebuildOnly { true, false };

// The forwarding flag set for the life of the object.
class ForwardAllCriticalEvents {
public:
    ForwardAllCriticalEvents()
    {
        config.set(R"({"ForwardAllMegaRAIDCriticalOrHigherEvents":"true","LoggingLevel":"Info"})");
    }

private:
    tyx::test::ConfigOverride config;
};

// One event and what it must leave: the ids raised, the record's state and
// health afterwards, the requests made, and a log line (if any).
struct Step {
    std::string event;
    std::vector<int> ids;
    TYX_RESOURCE_STATE state;
    TYX_RESOURCE_HEALTH health;
    StorageRequests requests;
    const char* logged = nullptr;
};

template <typename Read> void run(MegaRaidStack& stack, const std::vector<Step>& steps, Read read)
{
    for (const Step& step : steps) {
        stack.log.clear();
        stack.fire(step.event);
        auto record = read();
        EXPECT_EQ(stack.newIds(), step.ids) << step.event;
        EXPECT_EQ(record.getState(), step.state) << step.event;
        EXPECT_EQ(record.getHealth(), step.health) << step.event;
        EXPECT_EQ(record.getEventState(), step.state) << step.event;
        EXPECT_EQ(record.getEventHealth(), step.health) << step.event;
        EXPECT_EQ(stack.requests(), step.requests) << step.event;
        if (step.logged != nullptr) {
            EXPECT_TRUE(stack.log.contains(step.logged)) << step.event << ": " << step.logged;
        }
    }
}

TEST(EventText, HexAndMessages)
{
    EXPECT_EQ(int_to_hex(0), "0x0000");
    EXPECT_EQ(int_to_hex(-1), "0xffffffff");
    EXPECT_EQ(int_to_hex(112), "0x0070");
    EXPECT_EQ(int_to_hex(0x12345), "0x12345");
    TYX_SAS_EVENT_DETAIL detail;
    detail.eventCode = 251;
    detail.description = "State change on VD 00";
    std::string extra = "Drive is in Failed state";
    EXPECT_EQ(tyxMegaRAIDController::getAddEventInfo(&detail),
        "[Msg # 0x00fb] State change on VD 00. Please refer to MegaRAID Software User Guide for further "
        "details.");
    EXPECT_EQ(tyxMegaRAIDController::getAddEventInfo(&detail, extra),
        "[Msg # 0x00fb] State change on VD 00. Drive is in Failed state. Please refer to MegaRAID Software "
        "User "
        "Guide for further details.");
}

TEST(Dispatch, FiltersByLocaleAndClassAndRestoresReferences)
{
    MegaRaidStack stack(scenario);
    std::vector<int> before = stack.referenceCounts();
    struct Case {
        const char* locale;
        uint32_t eventClass;
        const char* logged;  // null: no line of the dispatch at all
    };
    const Case cases[] = {
        { "ENCLOSURE_EVENT", 4, nullptr },
        { "", 4, nullptr },
        { "ALL_EVENT", 4, "Received event of other locale ignoring the FW event." },
        { "PD_EVENT", 1, "Event received for lesser severity ignoring the FW event." },
        { "CTRL_EVENT", 0, "Event received for lesser severity ignoring the FW event." },
        { "LD_EVENT", 7, "Event received for lesser severity ignoring the FW event." },
        { "PD_EVENT", 5,
            "Ignoring CRITICAL/FATAL/DEAD event (96, 5) received for controller[NOPE] absent in TYX "
            "inventory." },
        { "PD_EVENT", 3, "Checking list of controllers size=2" },
    };
    for (const Case& c : cases) {
        stack.log.clear();
        TYX_SAS_EVENT_DETAIL detail;
        detail.eventLocale = c.locale;
        detail.eventClass = c.eventClass;
        detail.eventCode = 96;
        detail.ctrlSerialNumber = "NOPE";
        tyxMegaRAIDController::handleEvent(&detail);
        if (c.logged == nullptr) {
            EXPECT_FALSE(stack.log.contains("STOR_MR")) << c.locale;
            continue;
        }
        EXPECT_TRUE(stack.log.contains(
            "Locale received: " + std::string(c.locale) + ", eventClass= " + std::to_string(c.eventClass)))
            << c.locale;
        EXPECT_TRUE(stack.log.contains(c.logged)) << c.locale << " " << c.eventClass;
        EXPECT_FALSE(stack.log.contains("absent") && c.eventClass < 4) << c.locale;
    }
    EXPECT_EQ(stack.newIds(), std::vector<int> {});
    EXPECT_EQ(stack.referenceCounts(), before);
}

TEST(Dispatch, EveryControllerWithTheNamedSerialGetsTheEvent)
{
    MegaRaidStack stack(R"(
controller id=0 serial=TWIN pci=0000:18:00.0
controller id=1 serial=TWIN pci=0000:86:00.0
)");
    stack.fire("event ctrl=1 code=0x2A locale=0x20 class=2");
    EXPECT_EQ(stack.newIds(), (std::vector<int> { 398, 398 }));
    EXPECT_EQ(stack.controller(0).getHealth(), TYX_HEALTH_CRITICAL);
    EXPECT_EQ(stack.controller(1).getHealth(), TYX_HEALTH_CRITICAL);
    EXPECT_EQ(stack.referenceCounts(), (std::vector<int> { 1, 1 }));
}

TEST(ControllerEvents, FailureAndRecoveryOnceEach)
{
    MegaRaidStack stack(scenario);
    auto controller = [&] { return stack.controller(0); };
    run(stack,
        {
            { "event ctrl=0 code=0x1F9 locale=0x20 class=0", {}, TYX_STATE_RUNNING, TYX_HEALTH_OK, none,
                "Dropping the event as Device already in OK state." },
            { R"(event ctrl=0 code=0x2A locale=0x20 class=3 desc="Fatal firmware error")", { 398 },
                TYX_STATE_FAILED, TYX_HEALTH_CRITICAL, none },
            { "event ctrl=0 code=0x2B locale=0x20 class=2", {}, TYX_STATE_FAILED, TYX_HEALTH_CRITICAL, none,
                "already in CRITICAL state" },
            { "event ctrl=0 code=0x0D locale=0x20 class=0", {}, TYX_STATE_FAILED, TYX_HEALTH_CRITICAL, none },
            { "event ctrl=0 code=0x2C locale=0x20 class=1", {}, TYX_STATE_FAILED, TYX_HEALTH_CRITICAL, none },
            { "event ctrl=0 code=0x1F9 locale=0x20 class=0", { 397 }, TYX_STATE_RUNNING, TYX_HEALTH_OK,
                none },
        },
        controller);

    std::vector<Json::Value> events = stack.events.events();
    ASSERT_EQ(events.size(), 2u);
    const Json::Value& failed = events[0];
    EXPECT_EQ(failed["Source"].asString(), "TYX");
    EXPECT_EQ(failed["PhysicalLocation"].asString(), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(failed["VariableData"]["Type"].asString(), "Controller");
    EXPECT_EQ(failed["VariableData"]["Data"]["SerialNumber"].asString(), "SVA");
    EXPECT_EQ(failed["VariableData"]["EventInfo"].asString(),
        "[Msg # 0x002a] Fatal firmware error. Please refer to MegaRAID Software User Guide for further "
        "details.");

    // A status set by an event survives the next storage rebuild.
    stack.fire("event ctrl=0 code=0x2A locale=0x20 class=4");
    stack.rebuild();
    EXPECT_EQ(controller().getState(), TYX_STATE_FAILED);
    EXPECT_EQ(controller().getEventHealth(), TYX_HEALTH_CRITICAL);

    ForwardAllCriticalEvents flag;
    stack.newIds();
    stack.fire("event ctrl=0 code=0x2A locale=0x20 class=2");
    EXPECT_EQ(stack.newIds(), std::vector<int> { 398 });
}

TEST(VolumeEvents, DegradeOfflineAndRestore)
{
    MegaRaidStack stack(scenario);
    auto volume = [&] { return stack.volume(0, "0"); };
    const char* degraded
        = R"(event ctrl=0 code=0xFB locale=0x01 class=2 argtype=8 target=0 state=2 desc="State change on VD 00")";
    stack.fire(degraded);
    EXPECT_EQ(stack.newIds(), std::vector<int> { 681 });
    Json::Value event = stack.lastEvent();
    EXPECT_FALSE(event.isMember("PhysicalLocation"));
    const Json::Value& payload = event["VariableData"];
    EXPECT_EQ(payload["Type"].asString(), "Volume");
    EXPECT_EQ(payload["EventInfo"].asString(),
        "[Msg # 0x00fb] State change on VD 00. Please refer to MegaRAID Software User Guide for further "
        "details.");
    EXPECT_EQ(payload["Data"]["DurableName"].asString(), "000102030405060708090a0b0c0d0e0f");
    ASSERT_EQ(payload["Data"]["Drives"].size(), 2u);
    EXPECT_EQ(payload["Data"]["Drives"][0]["SerialNumber"].asString(), "DA01");
    EXPECT_EQ(payload["Data"]["Drives"][1]["SerialNumber"].asString(), "DA02");
    EXPECT_EQ(payload["Data"]["Drives"][1]["Oem"]["Slot"].asString(), "2");
    EXPECT_EQ(payload["Data"]["Drives"][0].size(), 8u);
    stack.requests();

    const char* ignoredFatal = "Ignoring FATAL event as device already in CRITICAL state.";
    run(stack,
        {
            { "event ctrl=0 code=0xFB locale=0x01 class=2 argtype=8 target=0", {}, TYX_STATE_DEGRADED,
                TYX_HEALTH_WARNING, none, ignoredFatal },
            { "event ctrl=0 code=0xFC locale=0x01 class=3 argtype=8 target=0", { 681 }, TYX_STATE_OFFLINE,
                TYX_HEALTH_CRITICAL, none },
            { "event ctrl=0 code=0xFC locale=0x01 class=2 argtype=8 target=0", {}, TYX_STATE_OFFLINE,
                TYX_HEALTH_CRITICAL, none, ignoredFatal },
            { "event ctrl=0 code=0x12C locale=0x01 class=2 argtype=8 target=0", {}, TYX_STATE_OFFLINE,
                TYX_HEALTH_CRITICAL, none, ignoredFatal },
            { "event ctrl=0 code=0xF9 locale=0x01 class=0 argtype=8 target=0", { 683 }, TYX_STATE_OPTIMAL,
                TYX_HEALTH_OK, none },
            { "event ctrl=0 code=0xF9 locale=0x01 class=0 argtype=8 target=0", {}, TYX_STATE_OPTIMAL,
                TYX_HEALTH_OK, none, "Ignoring event ID 249  INFO event as device is already in OK state" },
            { "event ctrl=0 code=0xFA locale=0x01 class=1 argtype=8 target=0", { 681 },
                TYX_STATE_PARTIALLY_DEGRADED, TYX_HEALTH_WARNING, none },
            { "event ctrl=0 code=0xFA locale=0x01 class=1 argtype=8 target=0", {},
                TYX_STATE_PARTIALLY_DEGRADED, TYX_HEALTH_WARNING, none,
                "Ignoring WARNING event as device is already in BAD state" },
            // Created: a rebuild and a push, nothing changed, whatever the class.
            { "event ctrl=0 code=0x8A locale=0x01 class=2 argtype=2 target=5", {},
                TYX_STATE_PARTIALLY_DEGRADED, TYX_HEALTH_WARNING, rebuildAndPush },
            { "event ctrl=0 code=0xFC locale=0x01 class=2 argtype=8 target=7", {},
                TYX_STATE_PARTIALLY_DEGRADED, TYX_HEALTH_WARNING, none,
                "Ignoring CRITICAL/FATAL event (252, 4) received for VD[7] absent in TYX inventory." },
            { "event ctrl=0 code=0x8B locale=0x01 class=0 argtype=2 target=7", {},
                TYX_STATE_PARTIALLY_DEGRADED, TYX_HEALTH_WARNING, none },
        },
        volume);
    stack.log.clear();
    stack.fire("event ctrl=0 code=0xFD locale=0x01 class=2 argtype=8 target=7");
    EXPECT_FALSE(stack.log.contains("VD[7]"));

    // Deleted: the flag for the next rebuild's synchronisation, a rebuild, no push.
    EXPECT_FALSE(volume().getDeletedEventReceived());
    stack.fire("event ctrl=0 code=0x8B locale=0x01 class=0 argtype=2 target=0");
    EXPECT_TRUE(volume().getDeletedEventReceived());
    EXPECT_EQ(stack.requests(), rebuildOnly);
    EXPECT_EQ(stack.newIds(), std::vector<int> {});
}

TEST(VolumeEvents, ForwardingFlagRepeatsCriticalEvents)
{
    MegaRaidStack stack(scenario);
    ForwardAllCriticalEvents flag;
    run(stack,
        {
            { "event ctrl=0 code=0xFC locale=0x01 class=2 argtype=8 target=0", { 681 }, TYX_STATE_OFFLINE,
                TYX_HEALTH_CRITICAL, none },
            { "event ctrl=0 code=0xFC locale=0x01 class=2 argtype=8 target=0", { 681 }, TYX_STATE_OFFLINE,
                TYX_HEALTH_CRITICAL, none },
            { "event ctrl=0 code=0x12C locale=0x01 class=3 argtype=8 target=0", { 681 }, TYX_STATE_FAILED,
                TYX_HEALTH_CRITICAL, none },
        },
        [&] { return stack.volume(0, "0"); });
}

TEST(DriveEvents, StateChangesErrorsAndFailuresOfOneDrive)
{
    MegaRaidStack stack(scenario);
    auto drive = [&] { return stack.drive("DA02"); };
    const std::string pd = "event ctrl=0 locale=0x02 dev=9 slot=2 ";
    run(stack,
        {
            { (pd + "code=0x72 class=0 argtype=15 state=0x11"), { 538 }, TYX_STATE_FAILED,
                TYX_HEALTH_CRITICAL, none },
            { (pd + "code=0x72 class=0 argtype=15 state=0x11"), {}, TYX_STATE_FAILED, TYX_HEALTH_CRITICAL,
                none, "Skipping the event as fru is already BAD state" },
            { (pd + "code=0x72 class=0 argtype=15 state=0x14"), { 540 }, TYX_STATE_REBUILD, TYX_HEALTH_OK,
                none },
            // Unconfigured bad gives way to Failed.
            { (pd + "code=0x72 class=0 argtype=15 state=0x01"), { 538 }, TYX_STATE_FAILED,
                TYX_HEALTH_CRITICAL, none },
            // No new state in the argument: unknown, nothing raised.
            { (pd + "code=0x72 class=0 argtype=1"), {}, TYX_STATE_UNKNOWN, TYX_HEALTH_CRITICAL, none,
                "State variable not recognized by TYX SAS RM. Skipping the event" },
            // A state change acts only as information.
            { (pd + "code=0x72 class=1 argtype=15 state=0x18"), {}, TYX_STATE_UNKNOWN, TYX_HEALTH_CRITICAL,
                none },
            { (pd + "code=0x72 class=0 argtype=15 state=0x18"), { 540 }, TYX_STATE_ONLINE, TYX_HEALTH_OK,
                none },
            { (pd + "code=0x72 class=0 argtype=15 state=0x18"), {}, TYX_STATE_ONLINE, TYX_HEALTH_OK, none,
                "Skipping the event as fru is already OK" },
            { (pd + "code=0x60 class=1 argtype=1"), { 539 }, TYX_STATE_PREDICTIVE_FAILURE, TYX_HEALTH_WARNING,
                none },
            { (pd + "code=0x60 class=1 argtype=1"), {}, TYX_STATE_PREDICTIVE_FAILURE, TYX_HEALTH_WARNING,
                none, "Ignoring WARNING event as device is already in BAD state" },
            { (pd + "code=0x57 class=0 argtype=1"), {}, TYX_STATE_PREDICTIVE_FAILURE, TYX_HEALTH_WARNING,
                none, "Error reported on PD [DA02] @ slot [2] for controller [SVA]." },
            { (pd + "code=0x10E class=2 argtype=1"), { 538 }, TYX_STATE_FAILED, TYX_HEALTH_CRITICAL, none },
            { (pd + "code=0x10E class=3 argtype=1"), {}, TYX_STATE_FAILED, TYX_HEALTH_CRITICAL, none,
                "Ignoring FATAL event as device already in CRITICAL state." },
            // A predictive failure of a failed drive is reported.
            { (pd + "code=0x57 class=0 argtype=1"), { 539 }, TYX_STATE_PREDICTIVE_FAILURE, TYX_HEALTH_WARNING,
                none, "Reporting predictive failure event on PD [DA02] @ slot [2] for controller [SVA]." },
            // Removal: a rebuild at once and a push after it; 538 only once.
            { (pd + "code=0x70 class=0 argtype=1"), { 538 }, TYX_STATE_OFFLINE, TYX_HEALTH_CRITICAL,
                rebuildAndPush, "TYX has realized that PD has been removed" },
            { (pd + "code=0x70 class=1 argtype=1"), {}, TYX_STATE_OFFLINE, TYX_HEALTH_CRITICAL,
                rebuildAndPush },
            // Dead (class 6) passes the dispatch and changes nothing.
            { (pd + "code=0x10E class=4 argtype=1"), {}, TYX_STATE_OFFLINE, TYX_HEALTH_CRITICAL, none },
        },
        drive);

    Json::Value event = stack.events.events().at(0);
    EXPECT_EQ(event["ID"].asInt(), 538);
    EXPECT_EQ(event["PhysicalLocation"].asString(), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(event["VariableData"]["Type"].asString(), "Drive");
    EXPECT_EQ(event["VariableData"]["Data"]["SerialNumber"].asString(), "DA02");
    EXPECT_EQ(event["VariableData"]["Data"]["Oem"]["Slot"].asString(), "2");
    EXPECT_EQ(event["VariableData"]["EventInfo"].asString(),
        "[Msg # 0x0072] . Please refer to MegaRAID Software User Guide for further details.");
    EXPECT_EQ(stack.events.events().at(1)["VariableData"]["EventInfo"].asString(), "");

    // A warning-class error report ends its line without a period.
    stack.fire("event ctrl=1 code=0x57 locale=0x02 class=1 argtype=1 dev=20 slot=1");
    EXPECT_EQ(stack.newIds(), std::vector<int> { 539 });
    EXPECT_TRUE(stack.log.hasLine(
        "[INFO]", "Reporting predictive failure event on PD [DC01] @ slot [1] for controller [SVB]\n"));
}

// The forwarding flag lets critical and fatal reports of a failed drive
// through again, with the drive's status unchanged.
TEST(DriveEvents, ForwardingFlagRepeatsCriticalEvents)
{
    MegaRaidStack stack(scenario);
    ForwardAllCriticalEvents flag;
    const std::string pd = "event ctrl=0 locale=0x02 dev=9 slot=2 argtype=1 code=0x10E ";
    run(stack,
        {
            { pd + "class=2", { 538 }, TYX_STATE_FAILED, TYX_HEALTH_CRITICAL, none },
            { pd + "class=2", { 538 }, TYX_STATE_FAILED, TYX_HEALTH_CRITICAL, none },
            { pd + "class=3", { 538 }, TYX_STATE_FAILED, TYX_HEALTH_CRITICAL, none },
        },
        [&] { return stack.drive("DA02"); });
}

TEST(DriveEvents, InsertionTakesTheDriveFromTheCache)
{
    MegaRaidStack stack(scenario);
    size_t drives = stack.driveCount(0);
    stack.fire("event ctrl=0 code=0x5B locale=0x02 class=0 argtype=1 dev=77 slot=9");
    EXPECT_TRUE(stack.log.contains(
        "Unable to fetch inventory of newly inserted drive [Slot 9]; No drive event will be generated."));
    EXPECT_EQ(stack.newIds(), std::vector<int> {});
    EXPECT_EQ(stack.requests(), none);
    EXPECT_EQ(stack.driveCount(0), drives);

    // In a new slot: the list grows; 540 with an empty text.
    stack.sim.control("pd ctrl=0 dev=40 slot=9 model=TYXD004HA0 serial=DN09 blocks=1000 state=0x18");
    stack.fire("event ctrl=0 code=0x5B locale=0x02 class=0 argtype=1 dev=40 slot=9");
    EXPECT_EQ(stack.newIds(), std::vector<int> { 540 });
    EXPECT_EQ(stack.lastEvent()["VariableData"]["EventInfo"].asString(), "");
    EXPECT_EQ(stack.requests(), rebuildAndPush);
    EXPECT_EQ(stack.driveCount(0), drives + 1);
    EXPECT_EQ(stack.drive("DN09").getState(), TYX_STATE_ONLINE);
    EXPECT_TRUE(stack.log.contains("TYX has realized that PD has been inserted to existing  location"));

    // A failed drive in the place of the only drive of its slot: that record
    // is overwritten; 538 names the drive's state.
    stack.sim.control(
        "remove ctrl=0 dev=9\npd ctrl=0 dev=41 slot=2 model=TYXD004HA0 serial=DN02 blocks=1000 state=0x11");
    stack.fire(
        R"(event ctrl=0 code=0x5B locale=0x02 class=0 argtype=1 dev=41 slot=2 desc="Inserted: PD 29")");
    EXPECT_EQ(stack.newIds(), std::vector<int> { 538 });
    EXPECT_EQ(stack.lastEvent()["VariableData"]["EventInfo"].asString(),
        "[Msg # 0x005b] Inserted: PD 29. Drive is in Failed state. Please refer to MegaRAID Software User "
        "Guide for further details.");
    EXPECT_EQ(stack.requests(), rebuildAndPush);
    EXPECT_EQ(stack.driveCount(0), drives + 1);
    EXPECT_TRUE(stack.drives("DA02").empty());
    EXPECT_EQ(stack.drive("DN02").getHealth(), TYX_HEALTH_CRITICAL);
    EXPECT_EQ(stack.drive("DN02").getEventHealth(), TYX_HEALTH_UNKNOWN);
}

// Slots repeat across enclosures, and drives may lack serial numbers: an
// event reaches the drive it names and no other.
TEST(DriveEvents, SlotsRepeatAcrossEnclosures)
{
    MegaRaidStack stack(scenario);
    stack.fire("event ctrl=0 code=0x70 locale=0x02 class=0 argtype=1 dev=8 slot=1");
    EXPECT_EQ(stack.newIds(), std::vector<int> { 538 });
    EXPECT_EQ(stack.lastEvent()["VariableData"]["Data"]["SerialNumber"].asString(), "DA01");
    EXPECT_EQ(stack.drive("DA01").getState(), TYX_STATE_OFFLINE);
    EXPECT_EQ(stack.drive("DB01").getState(), TYX_STATE_ONLINE);
    EXPECT_EQ(stack.drive("DB01").getEventHealth(), TYX_HEALTH_OK);

    // The drive without a serial number in slot 5, not the one in slot 6.
    stack.fire("event ctrl=0 code=0x72 locale=0x02 class=0 argtype=15 dev=31 slot=5 state=0x11");
    EXPECT_EQ(stack.newIds(), std::vector<int> { 538 });
    std::vector<tyxDiskInfo> unnamed = stack.drives("");
    ASSERT_EQ(unnamed.size(), 2u);
    EXPECT_EQ(unnamed[0].getState(), TYX_STATE_FAILED);
    EXPECT_EQ(unnamed[1].getState(), TYX_STATE_ONLINE);

    // A drive the library's cache does not know is matched by its slot, and
    // a drive whose serial number is "NotAvailable" matches such an event.
    stack.sim.control("pd ctrl=0 dev=33 slot=7 model=TYXD004HA0 serial=NotAvailable blocks=1000 state=0x18");
    stack.rebuild();
    stack.fire("event ctrl=0 code=0x10E locale=0x02 class=2 argtype=1 dev=78 slot=2");
    EXPECT_EQ(stack.newIds(), (std::vector<int> { 538, 538 }));
    EXPECT_EQ(stack.drive("DA02").getState(), TYX_STATE_FAILED);
    EXPECT_EQ(stack.drive("NotAvailable").getState(), TYX_STATE_FAILED);

    // A new drive in slot 1 of the first enclosure (two records hold slot
    // 1): picked by its device id and appended; the other enclosure's
    // drive is left alone.
    stack.sim.control("remove ctrl=0 dev=8");
    stack.rebuild();
    stack.requests();
    stack.sim.control("pd ctrl=0 dev=42 slot=1 model=TYXD004HA0 serial=DN01 blocks=1000 state=0x18");
    stack.fire("event ctrl=0 code=0x5B locale=0x02 class=0 argtype=1 dev=42 slot=1");
    EXPECT_EQ(stack.newIds(), std::vector<int> { 540 });
    EXPECT_EQ(stack.lastEvent()["VariableData"]["Data"]["SerialNumber"].asString(), "DN01");
    EXPECT_EQ(stack.drive("DB01").getEventHealth(), TYX_HEALTH_OK);
    EXPECT_TRUE(stack.drive("DA01").getDeviceMissing());

    // The removed drive returns: its own record takes it.
    stack.sim.control("pd ctrl=0 dev=8 slot=1 model=TYXD004HA0 serial=DA01 blocks=1000 state=0x18");
    stack.fire("event ctrl=0 code=0x5B locale=0x02 class=0 argtype=1 dev=8 slot=1");
    EXPECT_EQ(stack.newIds(), std::vector<int> { 540 });
    EXPECT_FALSE(stack.drive("DA01").getDeviceMissing());
    EXPECT_EQ(stack.drive("DA01").getState(), TYX_STATE_ONLINE);
    stack.rebuild();
    EXPECT_EQ(stack.drive("DA01").getEventHealth(), TYX_HEALTH_OK);
}

// Two enclosures of one controller, their bays numbered alike.
const char* const twoEnclosures = R"(
controller id=0 serial=SVA pci=0000:18:00.0
enclosure ctrl=0 dev=252 model=SEP serial=SEPA
pd ctrl=0 dev=8 slot=1 model=TYXD004HA0 serial=DA01 blocks=1000 state=0x18
pd ctrl=0 dev=9 slot=2 model=TYXD004HA0 serial=DA02 blocks=1000 state=0x18
enclosure ctrl=0 dev=253 model=SEP serial=SEPB
pd ctrl=0 dev=30 slot=1 model=TYXD004HA0 serial=DB01 blocks=1000 state=0x18
pd ctrl=0 dev=31 slot=2 model=TYXD004HA0 serial=DB02 blocks=1000 state=0x18
)";

// The events delivered since the last call, each as its id and the serial
// number of the drive it names ("538 DB01").
std::vector<std::string> raised(MegaRaidStack& stack)
{
    size_t fresh = stack.newIds().size();
    std::vector<Json::Value> all = stack.events.events();
    std::vector<std::string> named;
    for (size_t i = all.size() - fresh; i < all.size(); ++i)
        named.push_back(std::to_string(all[i]["ID"].asInt()) + " "
            + all[i]["VariableData"]["Data"]["SerialNumber"].asString());
    return named;
}

// In a burst of drive events the callback's own rebuild drops each pulled
// drive before the next event names it: every event still reaches the drive
// it names, and none reaches the other enclosure's drive in the same bay.
TEST(DriveEvents, ABurstReachesOnlyTheDrivesItNames)
{
    MegaRaidStack stack(twoEnclosures);
    // Enclosure B loses both drives at once; the second pull is reported
    // once more as a state change.
    stack.fire(R"(remove ctrl=0 dev=30
remove ctrl=0 dev=31
event ctrl=0 code=0x70 locale=0x02 class=0 argtype=1 dev=30 slot=1
event ctrl=0 code=0x70 locale=0x02 class=0 argtype=1 dev=31 slot=2
event ctrl=0 code=0x72 locale=0x02 class=0 argtype=15 dev=31 slot=2 state=0x10)");
    EXPECT_EQ(raised(stack), (std::vector<std::string> { "538 DB01", "538 DB02" }));
    EXPECT_TRUE(stack.log.contains("Skipping the event as fru is already BAD state"));
    for (const char* serial : { "DA01", "DA02" }) {
        EXPECT_EQ(stack.drive(serial).getState(), TYX_STATE_ONLINE) << serial;
        EXPECT_EQ(stack.drive(serial).getEventHealth(), TYX_HEALTH_OK) << serial;
    }

    // The rebuild the removals asked for leaves B's drives as placeholders:
    // a late report of the first pull reaches its own placeholder.
    stack.rebuild();
    ASSERT_TRUE(stack.drive("DB01").getDeviceMissing());
    stack.log.clear();
    stack.fire("event ctrl=0 code=0x10E locale=0x02 class=2 argtype=1 dev=30 slot=1");
    EXPECT_EQ(raised(stack), std::vector<std::string> {});
    EXPECT_TRUE(stack.log.contains("Ignoring FATAL event as device already in CRITICAL state."));
    EXPECT_EQ(stack.drive("DA01").getEventHealth(), TYX_HEALTH_OK);

    // A drive that neither the library nor the driver knows, in a bay of
    // both enclosures, is no drive of the list.
    stack.fire("event ctrl=0 code=0x10E locale=0x02 class=2 argtype=1 dev=78 slot=1");
    EXPECT_EQ(raised(stack), std::vector<std::string> {});
    EXPECT_TRUE(stack.log.contains("Ignoring CRITICAL/FATAL/WARNING event (270, 4) received for PD "
                                   "[NotAvailable] @ slot [1] absent in TYX inventory."));

    // A's drive in the bay of the second pull really fails later.
    stack.fire("event ctrl=0 code=0x72 locale=0x02 class=0 argtype=15 dev=9 slot=2 state=0x11");
    EXPECT_EQ(raised(stack), std::vector<std::string> { "538 DA02" });

    // A drive inserted into B's first bay is pulled again with A's drive of
    // that bay, before any rebuild: the insertion made its device id known.
    stack.sim.control("pd ctrl=0 dev=42 slot=1 model=TYXD004HA0 serial=DN01 blocks=1000 state=0x18");
    stack.fire("event ctrl=0 code=0x5B locale=0x02 class=0 argtype=1 dev=42 slot=1");
    EXPECT_EQ(raised(stack), std::vector<std::string> { "540 DN01" });
    stack.fire(R"(remove ctrl=0 dev=8
remove ctrl=0 dev=42
event ctrl=0 code=0x70 locale=0x02 class=0 argtype=1 dev=8 slot=1
event ctrl=0 code=0x70 locale=0x02 class=0 argtype=1 dev=42 slot=1)");
    EXPECT_EQ(raised(stack), (std::vector<std::string> { "538 DA01", "538 DN01" }));
}

// A drive the library's cache knows and the list does not yet (its
// insertion unseen) is taken for the one drive of its bay; in a bay that
// both enclosures use it is taken for none.
TEST(DriveEvents, AnUnlistedDriveIsTakenForItsBayOnlyWhenOneDriveHoldsIt)
{
    MegaRaidStack stack(scenario);
    stack.sim.control("pd ctrl=0 dev=40 slot=2 model=TYXD004HA0 serial=DN02 blocks=1000 state=0x18\n"
                      "pd ctrl=0 dev=41 slot=1 model=TYXD004HA0 serial=DN01 blocks=1000 state=0x18");
    tyxStoreLibInterface::getInstance()->cacheBuild("PD_EVENT");
    stack.fire("event ctrl=0 code=0x10E locale=0x02 class=2 argtype=1 dev=40 slot=2");
    EXPECT_EQ(stack.newIds(), std::vector<int> { 538 });
    EXPECT_EQ(stack.drive("DA02").getState(), TYX_STATE_FAILED);
    stack.fire("event ctrl=0 code=0x10E locale=0x02 class=2 argtype=1 dev=41 slot=1");
    EXPECT_EQ(stack.newIds(), std::vector<int> {});
    EXPECT_TRUE(stack.log.contains("Ignoring CRITICAL/FATAL/WARNING event (270, 4) received for PD [DN01] @ "
                                   "slot [1] absent in TYX inventory."));
}

TEST(DriveEvents, UnmatchedEvents)
{
    MegaRaidStack stack(scenario);
    stack.fire("event ctrl=1 code=0x10E locale=0x02 class=2 argtype=1 dev=99 slot=8");
    EXPECT_TRUE(stack.log.contains("Ignoring CRITICAL/FATAL/WARNING event (270, 4) received for PD "
                                   "[NotAvailable] @ slot [8] absent in TYX inventory."));
    stack.log.clear();
    stack.fire("event ctrl=1 code=0x10E locale=0x02 class=0 argtype=1 dev=99 slot=8");
    EXPECT_FALSE(stack.log.contains("absent in TYX inventory"));
    EXPECT_EQ(stack.newIds(), std::vector<int> {});
}

TEST(DriveEvents, AControllerWithoutDrivesSaysNothing)
{
    MegaRaidStack stack("controller id=0 serial=SVE pci=0000:18:00.0");
    stack.fire("event ctrl=0 code=0x10E locale=0x02 class=2 argtype=1 dev=99 slot=8");
    EXPECT_TRUE(stack.log.contains("Locale received: PD_EVENT, eventClass= 4"));
    EXPECT_FALSE(stack.log.contains("absent in TYX inventory"));
}

// An event the gate drops still leaves its status: the repeat is not raised.
TEST(DriveEvents, EventsBeforeTheFirstPushAreDropped)
{
    MegaRaidStack stack(scenario);
    tyx::setInventorySentForTest(false);
    stack.fire("event ctrl=0 code=0x72 locale=0x02 class=0 argtype=15 dev=9 slot=2 state=0x11");
    EXPECT_EQ(stack.newIds(), std::vector<int> {});
    EXPECT_EQ(stack.drive("DA02").getEventHealth(), TYX_HEALTH_CRITICAL);
    tyx::setInventorySentForTest(true);
    stack.fire("event ctrl=0 code=0x72 locale=0x02 class=0 argtype=15 dev=9 slot=2 state=0x11");
    EXPECT_EQ(stack.newIds(), std::vector<int> {});
}

}  // namespace
