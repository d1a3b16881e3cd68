/*
 * Tests how the Lewisburg driver reconciles the drives of one discovery cycle with those of the
 * cycle before. Each test gives a controller its previous list through start(), runs a cycle with
 * step(), and checks the events raised, the push request, the drives whose status was refreshed
 * and the resulting lists. The status of each drive is scripted by serial number, so an outcome
 * depends only on how drives are paired by serial, slot, location and SCSI link. Captured events
 * pile up over a test, so loops note the count before a step and look only at what came after it.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <json/json.h>

#include "daemon/ResourceState.h"
#include "storage/internal/StorageManagerSeam.h"
#include "tests/raid/LewisburgFixture.h"
#include "tests/storage/ScriptedDiskStatus.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StorageEventCapture.h"

namespace {

using namespace tyx::test;

// The location of a drive whose place is not known. Together with slot -1 and an empty link it
// leaves a record with nothing to match it by.
constexpr const char* noLocation = "FFFFFFFFFFFFFFFF";
constexpr uint32_t eventsOn = tyxControllerEventsEnabled;
// The events flag is set here as well, but with disk polling off no drive event may be raised; a
// case below checks this.
constexpr uint32_t diskPollingOff = tyxControllerEventsEnabled | tyxControllerDiskPollingOff;

// Takes a single digit: the fixed part has 15 characters, and one more gives the 16 of a full
// location.
std::string bay(int n)
{
    return "00000000000D000" + std::to_string(n);
}

tyxDiskInfo disk(const std::string& serial, const std::string& slot, const std::string& location,
    const std::string& link, TYX_RESOURCE_STATE state = TYX_STATE_RUNNING)
{
    tyxDiskInfo d;
    d.setSerialNumber(serial);
    d.setSlot(slot);
    d.setPhysicalLocation(location);
    d.setOSSCSILink(link);
    d.setState(state);
    // Every state other than Running becomes critical here, predictive failure included. This is
    // the health a record starts with, not the one a scripted status gives it.
    d.setHealth(state == TYX_STATE_RUNNING ? TYX_HEALTH_OK : TYX_HEALTH_CRITICAL);
    return d;
}

// Drive n of the previous or current list: slot n, bay n, link n:0:0:0.
tyxDiskInfo placed(const std::string& serial, int n, TYX_RESOURCE_STATE state = TYX_STATE_RUNNING)
{
    // Slot, bay and link all come from the same number, so two drives placed at the same n share
    // every sign of place and differ only in serial number.
    std::string number = std::to_string(n);
    return disk(serial, number, bay(n), number + ":0:0:0", state);
}

// The driver with its drive status step scripted by serial number.
using SyncedIntel = ScriptedDiskStatus<IntelController>;
using Status = SyncedIntel::Status;

// The third value is the event text that goes with the status. A running drive has none, so its
// events carry an empty text.
const Status running { TYX_STATE_RUNNING, TYX_HEALTH_OK, "" };
const Status failed { TYX_STATE_FAILED, TYX_HEALTH_CRITICAL, "Drive failed." };
const Status offline { TYX_STATE_OFFLINE, TYX_HEALTH_CRITICAL, "Drive offline." };
const Status predicted { TYX_STATE_PREDICTIVE_FAILURE, TYX_HEALTH_WARNING, "Drive predicts." };

// Keeps the order of the list, which the tests compare as well.
std::vector<std::string> serials(const std::vector<tyxDiskInfo>& drives)
{
    std::vector<std::string> found;
    for (const auto& d : drives)
        found.push_back(d.getSerialNumber());
    return found;
}

class LewisburgDriveSync : public ::testing::Test {
protected:
    void SetUp() override { tyx::resetStorageManagerForTest(); }
    void TearDown() override { tyx::resetStorageManagerForTest(); }
    // The loops below rely on a request being used up when it is read: cases that expect no push
    // follow cases that expect one.
    bool pushRequested() { return tyx::test::takePushRequest(); }
    size_t eventCount() { return events.ids().size(); }

    LogCapture log { "Info", true };
    StorageEventCapture events;
};

TEST_F(LewisburgDriveSync, Reconciliation)
{
    // Names the link of drive 1, so it fits only a drive placed there; the second missing drive
    // spells out its own text.
    const std::string offlineText
        = "Disk (SCSI link: 1:0:0:0) detected to be offline in the current discovery cycle.";
    // Fits the cases where drive N takes the place of A. The event itself is raised for A, the
    // drive that left.
    const std::string replacedText
        = "Detected change in disk serial number (Current serial number: N; Last known serial number: A).";
    struct Case {
        const char* what;
        uint32_t flags;
        std::vector<tyxDiskInfo> previous;
        std::vector<tyxDiskInfo> found;
        // Keyed by serial number. A drive that is not listed raises no status event in these
        // cases.
        std::map<std::string, Status> status;
        // Each event: id, the payload's serial number and event text, its location.
        std::vector<int> ids;
        std::vector<std::string> payloads;
        bool push;
        std::vector<std::string> judged;  // whose status was refreshed
        std::vector<std::string> after;
    };
    // A missing drive raises 538 only if it was Running or in predictive failure and its location
    // is known: A and B do, while C, D and E do not. A new drive raises 540 when running, 538 when
    // failed, 539 when failure is predicted, and nothing when offline. A drive known by its link
    // alone, now in a bay that was empty, is handled twice, as the old drive and as a new one, and
    // so is judged twice. With events off the statuses, lists and pushes stay the same.
    const std::vector<Case> cases = {
        { "no drive found: each previous one with an identity is missing", eventsOn,
            { placed("A", 1), placed("B", 2, TYX_STATE_PREDICTIVE_FAILURE), placed("C", 3, TYX_STATE_FAILED),
                placed("D", 4, TYX_STATE_OFFLINE), disk("E", "5", noLocation, "5:0:0:0"),
                disk("F", "-1", noLocation, "") },
            {}, {}, { 538, 538 },
            { "A|" + offlineText + "|" + bay(1),
                "B|Disk (SCSI link: 2:0:0:0) detected to be offline in the current discovery cycle.|"
                    + bay(2) },
            true, {}, {} },
        { "a record without an identity is skipped and dropped", eventsOn,
            { disk("X", "-1", noLocation, "") }, {}, {}, {}, {}, false, {}, {} },
        { "a drive that stayed", eventsOn, { placed("A", 1) }, { placed("A", 1) }, { { "A", failed } },
            { 538 }, { "A|Drive failed.|" + bay(1) }, false, { "A" }, { "A" } },
        { "recognised by its SCSI link alone, then new as well", eventsOn, { placed("A", 1) },
            { disk("A", "5", bay(5), "1:0:0:0") }, { { "A", running } }, { 540 }, { "A||" + bay(5) }, true,
            { "A", "A" }, { "A" } },
        { "two empty slot texts match", eventsOn, { disk("B", "", noLocation, "") },
            { disk("B", "", bay(2), "2:0:0:0") }, { { "B", failed } }, { 538 },
            { "B|Drive failed.|" + bay(2) }, false, { "B" }, { "B" } },
        { "a Running drive replaced by a Running one", eventsOn, { placed("A", 1) }, { placed("N", 1) },
            { { "N", running } }, { 538 }, { "A|" + replacedText + "|" + bay(1) }, true, { "N" }, { "N" } },
        { "a replacement that fails is judged against the drive that left", eventsOn, { placed("A", 1) },
            { placed("N", 1) }, { { "N", failed } }, { 538, 538 },
            { "A|" + replacedText + "|" + bay(1), "N|Drive failed.|" + bay(1) }, true, { "N" }, { "N" } },
        { "the replacement of a failed drive", eventsOn, { placed("A", 1, TYX_STATE_FAILED) },
            { placed("N", 1) }, { { "N", running } }, { 540 }, { "N||" + bay(1) }, true, { "N" }, { "N" } },
        { "new drives at empty places are compared with an empty bay", eventsOn, {},
            { placed("R", 3), placed("F", 4), placed("O", 5), placed("P", 6) },
            { { "R", running }, { "F", failed }, { "O", offline }, { "P", predicted } }, { 540, 538, 539 },
            { "R||" + bay(3), "F|Drive failed.|" + bay(4), "P|Drive predicts.|" + bay(6) }, true,
            { "R", "F", "O", "P" }, { "R", "F", "O", "P" } },
        { "a drive without a place that matched nothing gets nothing", eventsOn, { placed("A", 1) },
            { placed("A", 1), disk("Z", "-1", noLocation, "9:0:0:0") }, {}, {}, {}, false, { "A" },
            { "A", "Z" } },
        { "a current record matched by two previous ones is reconciled twice", eventsOn,
            { placed("A", 1), disk("A", "-1", noLocation, "1:0:0:0") }, { placed("A", 1) },
            { { "A", failed } }, { 538, 538 }, { "A|Drive failed.|" + bay(1), "A|Drive failed.|" + bay(1) },
            false, { "A", "A" }, { "A" } },
        { "events off: status, take-over and pushes all the same", 0,
            { placed("A", 1), placed("B", 2), placed("C", 4) },
            { placed("N", 1), placed("B", 2), placed("D", 3) },
            { { "N", failed }, { "B", failed }, { "D", failed } }, {}, {}, true, { "N", "B", "D" },
            { "N", "B", "D" } },
        { "disk polling off is events off", diskPollingOff, { placed("A", 1) },
            { placed("A", 1), placed("D", 3) }, { { "A", failed }, { "D", failed } }, {}, {}, true,
            { "A", "D" }, { "A", "D" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new controller for each case, since the flags are fixed when it is made and its lists
        // must not carry over.
        SyncedIntel controller(c.flags);
        controller.status = c.status;
        // The capture is shared by all cases, so the events of earlier ones are counted here and
        // removed below.
        size_t before = eventCount();
        controller.start(c.previous);
        controller.step(c.found);
        std::vector<Json::Value> raised = events.events();
        raised.erase(raised.begin(), raised.begin() + static_cast<std::ptrdiff_t>(before));
        std::vector<int> ids;
        std::vector<std::string> payloads;
        for (const Json::Value& event : raised) {
            ids.push_back(event["ID"].asInt());
            const Json::Value& data = event["VariableData"];
            // Joins serial number, event text and location into one string, so that a mismatch
            // shows the whole event.
            payloads.push_back(data["Data"]["SerialNumber"].asString() + "|" + data["EventInfo"].asString()
                + "|" + event["PhysicalLocation"].asString());
        }
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(payloads, c.payloads);
        EXPECT_EQ(pushRequested(), c.push);
        EXPECT_EQ(controller.judged, c.judged);
        // Both lists must equal what was found: the step ends by making the current drives the
        // previous ones for the next cycle. Missing drives and records without an identity are
        // thereby forgotten.
        EXPECT_EQ(serials(controller.current()), c.after);
        EXPECT_EQ(serials(controller.previous()), c.after);
    }
}

// Drives that share one place (a port multiplier puts both behind one ATA
// port: one slot, one bay), as discovery finds them afresh each cycle, with
// only their serial numbers and SCSI links to tell them apart.
TEST_F(LewisburgDriveSync, DrivesSharingAPlacePairOneToOneOverCycles)
{
    // Sets neither state nor health, as for a drive just found. The slot and bay are the same for
    // each drive, so they cannot tell two of them apart.
    auto atPort = [](const std::string& serial, const std::string& link) {
        tyxDiskInfo d;
        d.setSerialNumber(serial);
        d.setSlot("3");
        d.setPhysicalLocation(bay(3));
        d.setOSSCSILink(link);
        return d;
    };
    // The same drive as an earlier cycle would have left it, with state and health filled in.
    auto settled = [&](const std::string& serial, const std::string& link) {
        tyxDiskInfo d = atPort(serial, link);
        d.setState(TYX_STATE_RUNNING);
        d.setHealth(TYX_HEALTH_OK);
        return d;
    };
    const tyxDiskInfo first = atPort("S1", "2:0:0:0");
    const tyxDiskInfo second = atPort("S2", "2:1:0:0");
    const tyxDiskInfo third = atPort("S3", "2:2:0:0");
    struct Cycle {
        std::vector<tyxDiskInfo> found;
        std::vector<std::string> judged;
        bool push;
        std::vector<std::string> events;  // id|serial|event text
    };
    struct Case {
        const char* what;
        std::vector<tyxDiskInfo> previous;
        std::vector<Cycle> cycles;
    };
    // S3 is reported as the replacement of S1, not of S2, because S2 is still there and keeps its
    // own pairing.
    const std::string replaced
        = "Detected change in disk serial number (Current serial number: S3; Last known serial number: S1).";
    // Drives are judged in the order of the previous list, which is the order found one cycle
    // earlier. In the first case the second cycle finds S2, S1, so the third judges S2 first. In
    // the second case S2 pairs with itself and S3 is left for S1: one event, and S3 is judged in
    // the place of S1. A cycle later S3 is an ordinary known drive, with no event and no push.
    const std::vector<Case> cases = {
        { "two drives on one port, in either order", { settled("S1", "2:0:0:0"), settled("S2", "2:1:0:0") },
            // Judged in the order of the previous list.
            { { { first, second }, { "S1", "S2" }, false, {} },
                { { second, first }, { "S1", "S2" }, false, {} },
                { { first, second }, { "S2", "S1" }, false, {} } } },
        { "one of two replaced: the one left keeps its drive",
            { settled("S1", "2:0:0:0"), settled("S2", "2:1:0:0") },
            { { { second, third }, { "S3", "S2" }, true, { "538|S1|" + replaced } },
                { { second, third }, { "S2", "S3" }, false, {} } } },
        { "a drive added beside one", { settled("S1", "2:0:0:0") },
            { { { first, second }, { "S1", "S2" }, true, { "540|S2|" } },
                { { first, second }, { "S1", "S2" }, false, {} },
                { { first, second }, { "S1", "S2" }, false, {} } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One controller serves all cycles of a case, because each cycle must start from the lists
        // the last one left.
        SyncedIntel controller(eventsOn);
        controller.status = { { "S1", running }, { "S2", running }, { "S3", running } };
        controller.start(c.previous);
        for (size_t n = 0; n < c.cycles.size(); ++n) {
            SCOPED_TRACE("cycle " + std::to_string(n + 1));
            const Cycle& cycle = c.cycles[n];
            size_t before = eventCount();
            // The harness goes on adding to this list, so it is emptied to hold the drives of one
            // cycle only.
            controller.judged.clear();
            controller.step(cycle.found);
            std::vector<Json::Value> raised = events.events();
            std::vector<std::string> texts;
            for (size_t e = before; e < raised.size(); ++e) {
                const Json::Value& data = raised[e]["VariableData"];
                texts.push_back(raised[e]["ID"].asString() + "|" + data["Data"]["SerialNumber"].asString()
                    + "|" + data["EventInfo"].asString());
            }
            EXPECT_EQ(texts, cycle.events);
            EXPECT_EQ(controller.judged, cycle.judged);
            EXPECT_EQ(pushRequested(), cycle.push);
            // The drives were found without a state, so Running must have been filled in during
            // the step, for both drives of the pair.
            for (const tyxDiskInfo& d : controller.current())
                EXPECT_STREQ(tyx::stateName(d.getState()), "Running") << d.getSerialNumber();
        }
    }
}

TEST_F(LewisburgDriveSync, TheSameDriveKeepsWhatThisCycleCouldNotRead)
{
    // A complete record from an earlier cycle; each value set below must survive a cycle that
    // reads less.
    tyxDiskInfo old = disk("A", "1", bay(1), "1:0:0:0");
    old.setPartNumber("TYX-PN-D001");
    old.setModel("ST1000NM0008-2F2100");
    old.setCapacityBytes(1000204886016);
    old.setProtocol("SATA");
    old.setMediaType("HDD");
    old.setRevision("SN05");
    old.setOSDeviceName("/dev/sg1");
    old.setIfTempPageSupported(false);
    old.setIfSSDWearPageSupported(false);

    // Recognised by its link, without serial, slot or location this time.
    tyxDiskInfo found = disk("", "-1", noLocation, "1:0:0:0");
    // A shortened reading: this is the beginning of the old model, as SN0 is of SN05, and ATA is
    // contained in SATA. Each time the fuller old text must win.
    found.setModel("ST1000NM0008");
    found.setRevision("SN0");
    found.setProtocol("ATA");
    SyncedIntel controller(eventsOn);
    controller.start({ old });
    controller.step({ found });
    std::vector<tyxDiskInfo> now = controller.current();
    // The drive must not appear twice, once from each list.
    ASSERT_EQ(now.size(), 1u);
    const tyxDiskInfo& d = now[0];
    EXPECT_EQ(d.getSerialNumber(), "A");
    EXPECT_EQ(d.getPartNumber(), "TYX-PN-D001");
    EXPECT_EQ(d.getModel(), "ST1000NM0008-2F2100");
    EXPECT_EQ(d.getCapacityBytes(), 1000204886016u);
    EXPECT_EQ(d.getProtocol(), "SATA");
    EXPECT_EQ(d.getMediaType(), "HDD");
    EXPECT_EQ(d.getRevision(), "SN05");
    EXPECT_EQ(d.getOSDeviceName(), "/dev/sg1");
    // Both flags were false in the old record and must be carried over with the rest.
    EXPECT_FALSE(d.getIfTempPageSupported());
    EXPECT_FALSE(d.getIfSSDWearPageSupported());
    EXPECT_EQ(d.getSlot(), "1");
    EXPECT_EQ(d.getPhysicalLocation(), bay(1));
    // Its place now known, it is no new drive either.
    EXPECT_EQ(controller.judged, std::vector<std::string> { "A" });
    // Filling gaps from the old record is not a change of inventory, so nothing is pushed and no
    // event is raised.
    EXPECT_FALSE(pushRequested());
    EXPECT_TRUE(events.ids().empty());

    struct Change {
        const char* what;
        void (*change)(tyxDiskInfo&);
        bool push;
    };
    // A new value that is part of the old one counts as a poor reading and not as a change: 05
    // lies within SN05, though not at its start. The reverse does count, so a model with one more
    // character is pushed. An empty protocol and 0xf are taken as not read.
    const std::vector<Change> changes = {
        { "empty protocol", [](tyxDiskInfo& d) { d.setProtocol(""); }, false },
        { "protocol 0xf", [](tyxDiskInfo& d) { d.setProtocol("0xf"); }, false },
        { "another protocol", [](tyxDiskInfo& d) { d.setProtocol("SAS"); }, true },
        { "another model", [](tyxDiskInfo& d) { d.setModel("WDC WD1003FBYZ"); }, true },
        { "a longer model", [](tyxDiskInfo& d) { d.setModel("ST1000NM0008-2F2100X"); }, true },
        { "a shortened revision", [](tyxDiskInfo& d) { d.setRevision("05"); }, false },
        { "another revision", [](tyxDiskInfo& d) { d.setRevision("SN06"); }, true },
        { "another capacity", [](tyxDiskInfo& d) { d.setCapacityBytes(1); }, true },
        { "another media type", [](tyxDiskInfo& d) { d.setMediaType("SSD"); }, true },
        { "another part number", [](tyxDiskInfo& d) { d.setPartNumber("TYX-PN-D002"); }, true },
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        // Removes the messages of earlier changes, which have the same text and would satisfy the
        // check below.
        log.clear();
        tyxDiskInfo same(old);
        // A full copy of the old record, so the one attribute altered next is the only difference
        // between the cycles.
        c.change(same);
        SyncedIntel again(eventsOn);
        again.start({ old });
        again.step({ same });
        EXPECT_EQ(pushRequested(), c.push);
        // Message and push must go together: the text has to be absent where no push is expected,
        // not merely present where one is.
        EXPECT_EQ(
            log.contains("STOR_LB: 1:0:0:0 - " + bay(1)
                + ": Detected change in inventory attributes. Updated inventory will be pushed to RMC.\n"),
            c.push);
    }
    // Changed attributes lead to a push alone; none of the rounds may have raised a drive event.
    EXPECT_TRUE(events.ids().empty());
}

TEST_F(LewisburgDriveSync, Messages)
{
    SyncedIntel controller(eventsOn);
    // X has neither location nor link and is skipped. A can be matched but is not found again, so
    // it is reported offline.
    controller.start({ disk("X", "-1", noLocation, ""), placed("A", 1) });
    // Z has a link but no place, so it is skipped as a possible new drive. N sits in bay 2, where
    // no drive was before.
    controller.step({ disk("Z", "-1", noLocation, "9:0:0:0"), placed("N", 2) });
    // Index 0 appears twice because it counts within each list: first X among the previous drives,
    // then Z among those found.
    const std::vector<std::string> lines = {
        "Skipping disk @ index 0 due to invalid location info and SCSI link. [FFFFFFFFFFFFFFFF, -1]",
        "1:0:0:0 - " + bay(1) + ": Disk detected as offline in the current discovery cycle.",
        "Skipping disk @ index 0 due to invalid location info. [FFFFFFFFFFFFFFFF, -1]",
        "2:0:0:0 - " + bay(2)
            + ": Detected new disk at previously-empty location in current discovery cycle.",
    };
    for (const std::string& line : lines)
        EXPECT_TRUE(log.hasLine("[DEBUG]", "STOR_LB: " + line + "\n")) << line;

    log.clear();
    // With no flags set, the message about a new drive is left out as well as its event, but its
    // status is still refreshed. The step runs without a start(), that is, with an empty previous
    // list.
    SyncedIntel quiet(0);
    quiet.step({ placed("N", 2) });
    EXPECT_FALSE(log.contains("Detected new disk"));
    EXPECT_EQ(quiet.judged, std::vector<std::string> { "N" });
}

TEST_F(LewisburgDriveSync, EventTextsAreCutAt255)
{
    // Longer than the limit by itself, so the text must be cut inside the first serial number.
    const std::string longSerial(300, 'S');
    SyncedIntel controller(eventsOn);
    // No status is scripted, so the replacement is the only source of an event and exactly one is
    // expected.
    controller.start({ placed("A", 1) });
    controller.step({ placed(longSerial, 1) });
    std::vector<Json::Value> raised = events.events();
    ASSERT_EQ(raised.size(), 1u);
    std::string text = raised[0]["VariableData"]["EventInfo"].asString();
    EXPECT_EQ(text.size(), 255u);
    // Searching backwards from position 0 can match only at the start, so this checks the
    // beginning: the text loses its end, not its front.
    EXPECT_EQ(text.rfind("Detected change in disk serial number (Current serial number: SSS", 0), 0u);
}

}  // namespace
