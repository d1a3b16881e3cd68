/*
 * Exercises the generic storage controller over a fake tree of SCSI hosts: claiming a device,
 * reading its record and port states, polling, removal and the hand-over to a successor. Typically
 * addPort() names the hosts, discoverInventory() fills the current record, and a later change of a
 * host attribute is picked up by poll() or another discovery. Events come from comparing current
 * with previous records, so several tests write both directly to set up a past. Captured events
 * add up within a test, which is why loops note the count beforehand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <json/json.h>

#include "core/internal/PlatformSeam.h"
#include "daemon/JsonText.h"
#include "tests/hardware/PhysLocScenario.h"
#include "tests/storage/GenericFixture.h"
#include "tests/support/FakeClock.h"

namespace {

using namespace tyx::test;
using tyx::compactJsonText;

// The fake clock starts here, so expected recovery stamps are written as this value plus seconds.
constexpr std::time_t start = 1700000000;
constexpr const char* onlineText = "The storage controller port(s) are now online.";
// The wording for a controller with a single port. With several ports the text names numbers
// instead, as in "At least 3 of 4 ports".
constexpr const char* oneDownText
    = "The storage controller port has gone offline or will be removed from the system, "
      "or has been in recovery state for >= 60 seconds.";
constexpr const char* driveCode = "00000000000D0001";

// Only the state is set, because the status of the controller is computed from the states of its
// ports.
tyxStorageControllerPortInfo portIn(TYX_RESOURCE_STATE state)
{
    tyxStorageControllerPortInfo port;
    port.setState(state);
    return port;
}

// The location decides whether a drive can raise events, so callers pass a usable one. State and
// health are good, which makes any later event the result of what the test changes.
tyxDiskInfo runningDrive(const std::string& serial, const std::string& location)
{
    tyxDiskInfo drive;
    drive.setSerialNumber(serial);
    drive.setPhysicalLocation(location);
    drive.setOSSCSILink("2:0:1:0");
    drive.setState(TYX_STATE_RUNNING);
    drive.setHealth(TYX_HEALTH_OK);
    return drive;
}

class GenericControllerTest : public GenericStorageTest {
protected:
    // A controller of host2 and host3 (the latter behind ata3), discovered
    // once.
    Held discovered(bool firstPass = true)
    {
        // Some tests call this several times, so the hosts are put into the tree once and shared
        // by the controllers.
        if (!hostsMade) {
            topology.host(2, controllerPci);
            topology.host(3, controllerPci, 3);
            hostsMade = true;
        }
        Held controller(new GenericController(controllerPci, firstPass));
        controller->addPort(FakeScsiTopology::hostPath(2));
        controller->addPort(FakeScsiTopology::hostPath(3));
        tyxStorageControllerInfo info;
        EXPECT_EQ(controller->discoverInventory(info), 0);
        // Takes away any push the discovery asked for, so that a test starts without one.
        pushRequested();
        return controller;
    }
    FakeClock clock { start };
    bool hostsMade = false;
};

TEST_F(GenericControllerTest, ClaimFollowsTheCatalogue)
{
    std::string pci = controllerPci;
    tyxStorageController* made = nullptr;
    // A chipset that is not in the catalogue is refused, and the result pointer stays null.
    EXPECT_FALSE(tyxStorageController::claimDevice(0x12345678, trevixBoard, pci, true, &made));
    EXPECT_EQ(made, nullptr);

    // Only the any-board row of the chipset covers this board.
    ASSERT_TRUE(tyxStorageController::claimDevice(0x005D1000, 0x11111000, pci, true, &made));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getFamilyFlags(), 2);
    EXPECT_EQ(made->getChipsetID(), 0x005D1000u);
    EXPECT_EQ(made->getBoardID(), 0x11111000u);
    EXPECT_EQ(made->getPciLocation(), controllerPci);
    EXPECT_TRUE(made->getFoundOnFirstDiscoveryPass());
    EXPECT_TRUE(made->getNewDevice());
    // The caller receives the object with one reference, so each successful claim in this test
    // ends with a release().
    EXPECT_EQ(made->referenceCount(), 1);
    EXPECT_TRUE(debugLine("STOR_CTLR", "Claimed device [0000:03:00.0 0x5d1000 0x11111000]."));
    made->release();

    ASSERT_TRUE(tyxStorageController::claimDevice(trevixChipset, trevixBoard, pci, false, &made));
    // This board has family flags 4, while the any-board row above gave 2, so the board takes part
    // in choosing the row.
    EXPECT_EQ(made->getFamilyFlags(), 4);
    EXPECT_FALSE(made->getFoundOnFirstDiscoveryPass());
    made->release();
}

TEST_F(GenericControllerTest, RecordFromSysfs)
{
    // Both hosts sit at one PCI address and are therefore ports of the same controller. The extra
    // argument places host3 behind ata3.
    topology.host(2, controllerPci);
    topology.host(3, controllerPci, 3);
    topology.hostAttribute(2, "firmware_revision", "4.680.00-8527");
    topology.hostAttribute(2, "board_tracer", "SK12345678");
    // Overrides the driver name of host3 alone, so the two port records can be told apart below.
    topology.hostAttribute(3, "proc_name", "ahci");
    Held controller(new GenericController);
    controller->addPort(FakeScsiTopology::hostPath(2));
    controller->addPort(FakeScsiTopology::hostPath(3));

    tyxStorageControllerInfo info;
    EXPECT_EQ(controller->discoverInventory(info), 0);
    EXPECT_EQ(compactJsonText(tyx::controllerInventoryObject(info)),
        R"({"FirmwareVersion":"4.680.00-8527","Model":"Dalmor Trevix 2270-16i Controller","Oem":)"
        R"({"Description":"PCI 0000:03:00.0","PhysicalLocation":"00000000000C0003"},"PartNumber":"TYX-PN-H007",)"
        R"("Protocol":"SAS/SATA","SerialNumber":"SK12345678","Status":{"Health":"OK","State":"Running"}})");
    EXPECT_EQ(info.getChipsetID(), trevixChipset);
    EXPECT_EQ(info.getBoardID(), trevixBoard);
    EXPECT_EQ(info.getEventInfoString(), onlineText);
    ASSERT_EQ(info.getControllerPortListSize(), 2u);
    tyxStorageControllerPortInfo near = info.getControllerPort(0), far = info.getControllerPort(1);
    EXPECT_EQ(near.getOSInstanceName(), "/sys/class/scsi_host/host2");
    EXPECT_EQ(near.getDriverName(), "mpt3sas");
    // The path of host2 has no ATA part, which is reported as -1.
    EXPECT_EQ(near.getATADeviceNumber(), -1);
    EXPECT_EQ(near.getState(), TYX_STATE_RUNNING);
    EXPECT_EQ(near.getHealth(), TYX_HEALTH_OK);
    EXPECT_EQ(far.getDriverName(), "ahci");
    EXPECT_EQ(far.getATADeviceNumber(), 3);
    // After a discovery the previous record equals the current one, so the next comparison starts
    // from what was just read.
    EXPECT_EQ(compactJsonText(controller->prevControllerInventory.getVariableData()),
        compactJsonText(info.getVariableData()));
    EXPECT_TRUE(infoLine(
        "STOR_CTLR", "/sys/class/scsi_host/host2/firmware_revision: SCSI HOST HBA Firmware: 4.680.00-8527"));
    EXPECT_TRUE(infoLine(
        "STOR_CTLR", "/sys/class/scsi_host/host2/board_tracer: SCSI HOST HBA Board Tracer: SK12345678"));
    EXPECT_TRUE(debugLine(
        "STOR_CTLR", "Gathering inventory for controller @ 0000:03:00.0 [0x28F9005, 0x12009005] [0]."));
    EXPECT_TRUE(debugLine(
        "STOR_CTLR", "pciloc=[0000:03:00.0] phyloc=[00000000000C0003] Description=[PCI 0000:03:00.0]"));
    // The first readable firmware version counts as a change; the same one
    // again does not; another one does.
    EXPECT_TRUE(pushRequested());
    controller->discoverInventory(info);
    EXPECT_FALSE(pushRequested());
    topology.hostAttribute(2, "firmware_revision", "4.700.00-8600");
    controller->discoverInventory(info);
    EXPECT_TRUE(pushRequested());

    topology.removeHostAttribute(2, "firmware_revision");
    topology.removeHostAttribute(2, "board_tracer");
    controller->discoverInventory(info);
    // Values that can no longer be read become empty; the ones of the last discovery are not kept.
    EXPECT_EQ(info.getFirmwareVersion(), "");
    EXPECT_EQ(info.getSerialNumber(), "");

    // A removed controller keeps its last record and reads nothing.
    controller->addRef();
    controller->processDeviceRemoval();
    tyxStorageControllerInfo last = controller->getInventory();
    // Offers a new firmware version, so that a removed controller that still read its attributes
    // would show it.
    topology.hostAttribute(2, "firmware_revision", "9.9");
    // The earlier discoveries have logged "SCSI HOST HBA" lines, which would spoil the check that
    // none is written now.
    log.clear();
    EXPECT_EQ(controller->discoverInventory(info), 0);
    EXPECT_EQ(compactJsonText(info.getVariableData()), compactJsonText(last.getVariableData()));
    EXPECT_TRUE(debugLine("STOR_CTLR", "0000:03:00.0: Return last known inventory for removed controller."));
    EXPECT_FALSE(log.contains("SCSI HOST HBA"));
}

TEST_F(GenericControllerTest, CutPortAttributePathsAreNotRead)
{
    // Cut at 255 characters, the attribute paths of this 250-character port
    // name files that hold texts: "/proc_name" becomes "/proc", and so on.
    const std::string port = "/sys/class/scsi_host/" + std::string(229, 'h');
    tree.file(port + "/proc", "mpt3sas\n");
    tree.file(port + "/firm", "4.680.00-8527\n");
    tree.file(port + "/boar", "SK12345678\n");
    Held controller(new GenericController);
    controller->addPort(port);
    tyxStorageControllerInfo info;
    EXPECT_EQ(controller->discoverInventory(info), 0);
    // The decoy files hold plausible values. Empty fields show that a path that is too long is
    // skipped as a whole and not opened in its shortened form.
    EXPECT_EQ(info.getFirmwareVersion(), "");
    EXPECT_EQ(info.getSerialNumber(), "");
    ASSERT_EQ(info.getControllerPortListSize(), 1u);
    EXPECT_EQ(info.getControllerPort(0).getDriverName(), "");
    EXPECT_FALSE(log.contains("SCSI HOST HBA"));
    // The driver name, the firmware, the serial number and the state.
    EXPECT_EQ(log.count("Skipping " + port + ": path too long."), 4u);
}

TEST_F(GenericControllerTest, DescriptionCarriesTheGeoIDWhenThereIsOne)
{
    startPlatform(brinImage());
    // The first address has a geo ID in the platform data, which is appended after a space. The
    // second has none, and its description must end with the address, without a trailing space.
    struct Case {
        const char* pci;
        const char* description;
    } cases[] = {
        { "0000:60:00.0", "PCI 0000:60:00.0 r001u01p1i05" },
        { "0000:3b:00.0", "PCI 0000:3b:00.0" },
    };
    for (const auto& c : cases) {
        Held controller(new GenericController(c.pci));
        tyxStorageControllerInfo info;
        controller->discoverInventory(info);
        EXPECT_EQ(info.getDescription(), c.description);
        // No ports: nothing offline.
        EXPECT_EQ(info.getState(), TYX_STATE_RUNNING);
        EXPECT_EQ(info.getPhysicalLocation(), "FFFFFFFFFFFFFFFF");
    }
    // The platform data was started for this test alone and is taken down again, so that later
    // tests do not find its geo IDs.
    SmBiosDeinit();
    tyx::resetPlatformStateForTest();
}

TEST_F(GenericControllerTest, PortNumbersFromThePathAndTheLinkTarget)
{
    // Longer than the link text that is accepted, so that the case of host12 fails with error 36,
    // the name being too long.
    std::string longTarget(300, 'x');
    // The number must directly follow "ata" and fit an int. In "atax/ata3" the first match has no
    // digits and the later one is not used, and 99999999999 is too large, so both give -1. A plain
    // directory makes readlink fail with error 22, since it is not a link.
    struct Case {
        const char* name;
        std::string target;  // empty: a directory, not a link
        int ata;
        std::string line;
    } cases[] = {
        { "host7", "../../devices/pci0000:00/0000:00:17.0/ata12/host7/scsi_host/host7", 12, "" },
        { "host8", "../../devices/pci0000:00/0000:03:00.0/host8/scsi_host/host8", -1,
            "No ATA device number found for /sys/class/scsi_host/host8 "
            "(../../devices/pci0000:00/0000:03:00.0/host8/scsi_host/host8)." },
        { "host9", "../../devices/atax/ata3/host9", -1, "" },
        { "host10", "../../devices/ata99999999999/host10", -1, "" },
        { "host11", "", -1,
            "Unable to determine ATA port number for /sys/class/scsi_host/host11. readlink failed! (22)" },
        { "host12", "../" + longTarget, -1,
            "Unable to determine ATA port number for /sys/class/scsi_host/host12. readlink failed! (36)" },
    };
    Held controller(new GenericController);
    for (const auto& c : cases) {
        std::string path = "/sys/class/scsi_host/" + std::string(c.name);
        if (c.target.empty())
            tree.directory(path);
        else
            tree.link(path, c.target);
        controller->addPort(path);
    }
    // Ports are addressed by their index in the order in which they were added, which is the order
    // of the table.
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(controller->getATADeviceNumberForControllerPort(i), cases[i].ata) << cases[i].name;
        if (!cases[i].line.empty()) {
            EXPECT_TRUE(debugLine("STOR_CTLR", cases[i].line)) << cases[i].name;
        }
    }
    // Index 3 is host10, which shows that the whole number is read and not just its last digit.
    EXPECT_EQ(controller->getHostNumberForControllerPort(3), 10);
    // Empties the list so that the next paths start at index 0 again.
    controller->clearPortList();
    for (const char* path : { "/sys/class/scsi_host/host", "/sys/class/scsi_host/hostx2",
             "/sys/class/scsi_host/host99999999999", "/sys/class/scsi_host/host0" })
        controller->addPort(path);
    // No digits, other text before the digits and a number too large for an int all give -1. The
    // last path shows why the failure value is negative: 0 is a valid host number.
    EXPECT_EQ(controller->getHostNumberForControllerPort(0), -1);
    EXPECT_EQ(controller->getHostNumberForControllerPort(1), -1);
    EXPECT_EQ(controller->getHostNumberForControllerPort(2), -1);
    EXPECT_EQ(controller->getHostNumberForControllerPort(3), 0);
}

TEST_F(GenericControllerTest, MatchingIsByIdsAndTheExactLocationText)
{
    Held controller(new GenericController("0000:3b:00.0"));
    // The last argument takes no part in the match: a text is accepted here, and the calls below
    // pass null.
    EXPECT_TRUE(controller->isMatchingController(trevixChipset, trevixBoard, "0000:3b:00.0", "ignored"));
    // The location is compared as text, so capital hex digits or a trailing space already make it
    // another controller.
    EXPECT_FALSE(controller->isMatchingController(trevixChipset, trevixBoard, "0000:3B:00.0", nullptr));
    EXPECT_FALSE(controller->isMatchingController(trevixChipset, trevixBoard, "0000:3b:00.0 ", nullptr));
    // An ID of 0 is no wildcard here, although the catalogue has a row for any board.
    EXPECT_FALSE(controller->isMatchingController(trevixChipset, 0, "0000:3b:00.0", nullptr));
    EXPECT_FALSE(controller->isMatchingController(0, trevixBoard, "0000:3b:00.0", nullptr));
}

TEST_F(GenericControllerTest, PortStatusFromItsStateText)
{
    topology.host(2, controllerPci);
    Held controller(new GenericController);
    // The state text is matched without regard to case, and an unfamiliar word gives Unknown with
    // Critical health. A readable state other than recovery clears the recovery stamp. An
    // unreadable one counts as Offline but leaves the stamp at 123.
    struct Case {
        const char* text;  // null: no state attribute
        TYX_RESOURCE_STATE state;
        TYX_RESOURCE_HEALTH health;
        int64_t stamp;  // after a stamp of 123 before
    } cases[] = {
        { "running", TYX_STATE_RUNNING, TYX_HEALTH_OK, 0 },
        { "RUNNING", TYX_STATE_RUNNING, TYX_HEALTH_OK, 0 },
        { "created", TYX_STATE_CREATED, TYX_HEALTH_OK, 0 },
        { "Offline", TYX_STATE_OFFLINE, TYX_HEALTH_CRITICAL, 0 },
        { "failed", TYX_STATE_FAILED, TYX_HEALTH_CRITICAL, 0 },
        { "blocked", TYX_STATE_UNKNOWN, TYX_HEALTH_CRITICAL, 0 },
        { nullptr, TYX_STATE_OFFLINE, TYX_HEALTH_CRITICAL, 123 },
    };
    for (const auto& c : cases) {
        if (c.text)
            topology.hostAttribute(2, "state", c.text);
        else
            topology.removeHostAttribute(2, "state");
        // A new record for each case, so the state of one case cannot pass for the result of the
        // next.
        tyxStorageControllerPortInfo port;
        port.setOSInstanceName(FakeScsiTopology::hostPath(2));
        port.setLastRecoveryTimestamp(123);
        EXPECT_EQ(controller->discoverControllerPortStatus(port), 0);
        EXPECT_EQ(port.getState(), c.state) << (c.text ? c.text : "unreadable");
        EXPECT_EQ(port.getHealth(), c.health) << (c.text ? c.text : "unreadable");
        EXPECT_EQ(port.getLastRecoveryTimestamp(), c.stamp) << (c.text ? c.text : "unreadable");
    }

    // A path that would be cut is not read: cut at 255 characters, the
    // state's path of this 250-character port names a file with a state.
    const std::string longPort = "/sys/class/scsi_host/" + std::string(229, 'h');
    tree.file(longPort + "/stat", "running\n");
    tyxStorageControllerPortInfo cut;
    cut.setOSInstanceName(longPort);
    controller->discoverControllerPortStatus(cut);
    // The decoy file says "running", so Offline proves that it was not read.
    EXPECT_EQ(cut.getState(), TYX_STATE_OFFLINE);
    EXPECT_TRUE(debugLine("STOR_CTLR", "Skipping " + longPort + ": path too long."));
}

TEST_F(GenericControllerTest, RecoveryCountsAsRunningForSixtySeconds)
{
    topology.host(2, controllerPci);
    Held controller(new GenericController);
    // One record serves all the steps, because the start of the recovery is kept in it between
    // calls.
    tyxStorageControllerPortInfo port;
    port.setOSInstanceName(FakeScsiTopology::hostPath(2));
    // The stamp is set when recovery is first seen and stays while it lasts. At 59 seconds the
    // port still counts as Running; at 60 the limit is reached and it becomes Recovery. Running at
    // 91 clears the stamp, so the recovery at 95 gets a new start and another 60 seconds.
    struct Step {
        int at;
        const char* text;
        TYX_RESOURCE_STATE state;
        TYX_RESOURCE_HEALTH health;
        int64_t stamp;
    } steps[] = {
        { 0, "Recovery", TYX_STATE_RUNNING, TYX_HEALTH_OK, start },
        { 30, "recovery", TYX_STATE_RUNNING, TYX_HEALTH_OK, start },
        { 59, "recovery", TYX_STATE_RUNNING, TYX_HEALTH_OK, start },
        { 60, "recovery", TYX_STATE_RECOVERY, TYX_HEALTH_WARNING, start },
        { 90, "recovery", TYX_STATE_RECOVERY, TYX_HEALTH_WARNING, start },
        { 91, "running", TYX_STATE_RUNNING, TYX_HEALTH_OK, 0 },
        { 95, "recovery", TYX_STATE_RUNNING, TYX_HEALTH_OK, start + 95 },
    };
    for (const auto& s : steps) {
        // The clock is set before the status is read, since the duration is the current time less
        // the stamp.
        clock.set(start + s.at);
        topology.hostAttribute(2, "state", s.text);
        controller->discoverControllerPortStatus(port);
        EXPECT_EQ(port.getState(), s.state) << s.at;
        EXPECT_EQ(port.getHealth(), s.health) << s.at;
        EXPECT_EQ(port.getLastRecoveryTimestamp(), s.stamp) << s.at;
    }
    EXPECT_TRUE(
        debugLine("STOR_CTLR", "Controller port [/sys/class/scsi_host/host2] went into recovery mode."));
    EXPECT_TRUE(debugLine("STOR_CTLR",
        "Controller port [/sys/class/scsi_host/host2] in recovery mode for atleast 60 seconds."));

    // Discovery carries the start over by the port's name.
    clock.set(start);
    // Here the port records come from discovery and not from one record held by the test. The
    // second discovery is 61 seconds after the first, and it can report Recovery only if the old
    // stamp reached the new record.
    topology.hostAttribute(2, "state", "recovery");
    controller->addPort(FakeScsiTopology::hostPath(2));
    tyxStorageControllerInfo info;
    controller->discoverInventory(info);
    clock.set(start + 61);
    controller->discoverInventory(info);
    EXPECT_EQ(info.getControllerPort(0).getLastRecoveryTimestamp(), start);
    EXPECT_EQ(info.getControllerPort(0).getState(), TYX_STATE_RECOVERY);
    EXPECT_EQ(info.getState(), TYX_STATE_RECOVERING);
    // The port itself is at Warning, but it is the only one, so its controller is Critical.
    EXPECT_EQ(info.getHealth(), TYX_HEALTH_CRITICAL);
}

TEST_F(GenericControllerTest, StatusFromThePortStates)
{
    const auto R = TYX_STATE_RUNNING, C = TYX_STATE_CREATED, O = TYX_STATE_OFFLINE, F = TYX_STATE_FAILED,
               V = TYX_STATE_RECOVERY, U = TYX_STATE_UNKNOWN;
    // Health depends on how many ports are down or in recovery: one of four is a Warning, three of
    // four are Critical, one of two is Critical and two of three are still a Warning. The state
    // depends on which ones: { R, O, O, O } is Degraded because one port is up, while { O, O, F, F
    // } is Failed. Created counts as up. The text is empty for each Warning.
    struct Case {
        std::vector<TYX_RESOURCE_STATE> ports;
        TYX_RESOURCE_STATE state;
        TYX_RESOURCE_HEALTH health;
        std::string text;
    } cases[] = {
        { {}, TYX_STATE_RUNNING, TYX_HEALTH_OK, onlineText },
        { { R, R, R, R }, TYX_STATE_RUNNING, TYX_HEALTH_OK, onlineText },
        { { R, C }, TYX_STATE_RUNNING, TYX_HEALTH_OK, onlineText },
        { { R, R, R, O }, TYX_STATE_DEGRADED, TYX_HEALTH_WARNING, "" },
        { { R, O, O, O }, TYX_STATE_DEGRADED, TYX_HEALTH_CRITICAL,
            "At least 3 of 4 ports of the storage controller have gone offline or will be removed from the "
            "system, "
            "or have been in recovery state for >= 60 seconds." },
        { { O, O, O, O }, TYX_STATE_OFFLINE, TYX_HEALTH_CRITICAL,
            "At least 3 of 4 ports of the storage controller have gone offline or will be removed from the "
            "system, "
            "or have been in recovery state for >= 60 seconds." },
        { { O, O, F, F }, TYX_STATE_FAILED, TYX_HEALTH_CRITICAL,
            "At least 3 of 4 ports of the storage controller have gone offline or will be removed from the "
            "system, "
            "or have been in recovery state for >= 60 seconds." },
        { { F, U }, TYX_STATE_FAILED, TYX_HEALTH_CRITICAL,
            "At least 1 of 2 ports of the storage controller have gone offline or will be removed from the "
            "system, "
            "or have been in recovery state for >= 60 seconds." },
        { { O }, TYX_STATE_OFFLINE, TYX_HEALTH_CRITICAL, oneDownText },
        { { V }, TYX_STATE_RECOVERING, TYX_HEALTH_CRITICAL, oneDownText },
        { { R, V }, TYX_STATE_RECOVERING, TYX_HEALTH_CRITICAL,
            "At least 1 of 2 ports of the storage controller have gone offline or will be removed from the "
            "system, "
            "or have been in recovery state for >= 60 seconds." },
        { { R, R, R, V }, TYX_STATE_RECOVERING, TYX_HEALTH_WARNING, "" },
        { { R, V, O }, TYX_STATE_DEGRADED, TYX_HEALTH_WARNING, "" },
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        // A new controller for each case, because addControllerPort() adds to the list and the
        // ports of earlier cases would be counted too.
        Held controller(new GenericController);
        for (TYX_RESOURCE_STATE state : c.ports)
            controller->controllerInventory.addControllerPort(portIn(state));
        EXPECT_EQ(controller->computeControllerStatus(), 0);
        EXPECT_EQ(controller->controllerInventory.getState(), c.state) << k;
        EXPECT_EQ(controller->controllerInventory.getHealth(), c.health) << k;
        EXPECT_EQ(controller->controllerInventory.getEventInfoString(), c.text) << k;
    }
    Held controller(new GenericController);
    // There is no text for degraded ports, which is why the Warning rows above expect an empty
    // one.
    EXPECT_EQ(controller->formatControllerEventInfoString(STORAGE_EVENT_INFO_PORTS_DEGRADED), "");
    // A value outside the known kinds gives an empty text.
    EXPECT_EQ(controller->formatControllerEventInfoString(static_cast<STORAGE_EVENT_INFO_TYPE>(9)), "");
    // This controller has no ports, so there is no number to put into the text and it stays empty.
    EXPECT_EQ(controller->formatControllerEventInfoString(STORAGE_EVENT_INFO_PORTS_OFFLINE), "");
}

TEST_F(GenericControllerTest, ControllerEventsWithTheirHysteresis)
{
    const auto OK = TYX_HEALTH_OK, W = TYX_HEALTH_WARNING, C = TYX_HEALTH_CRITICAL;
    struct Step {
        TYX_RESOURCE_HEALTH health;
        int event;  // 0: none
    };
    // Critical raises 398 and OK raises 397, but only if the last event was not the same one;
    // Warning raises nothing. In "flapping", the second Critical is silent because 398 was the
    // last event, and so is the OK that follows OK and Warning. With nothing raised before, the
    // first OK or Critical gets through.
    struct Sequence {
        const char* name;
        TYX_RESOURCE_HEALTH first;
        std::vector<Step> steps;
    } sequences[] = {
        { "flapping", OK, { { C, 398 }, { W, 0 }, { C, 0 }, { OK, 397 }, { W, 0 }, { OK, 0 }, { C, 398 } } },
        { "from the start, to OK", W, { { OK, 397 } } },
        { "from the start, to Critical", W, { { C, 398 } } },
    };
    for (const auto& s : sequences) {
        // The memory of the last event belongs to the controller object, so each sequence begins
        // with a new one.
        Held controller(new GenericController);
        auto& current = controller->controllerInventory;
        auto& previous = controller->prevControllerInventory;
        current.setPhysicalLocation(controllerCode);
        current.setState(TYX_STATE_RUNNING);
        current.setHealth(s.first);
        // Makes the past equal to the present, so the first step is compared with the starting
        // health of the sequence.
        previous = current;
        size_t before = events.ids().size();
        std::vector<int> expected;
        for (const Step& step : s.steps) {
            current.setState(step.health == OK ? TYX_STATE_RUNNING : TYX_STATE_DEGRADED);
            current.setHealth(step.health);
            // The text carries the expected event number, which lets the check after the loop see
            // that the event took its text from the current record.
            current.setEventInfoString("text " + std::to_string(step.event));
            EXPECT_EQ(controller->generateEventOnStatusChange(), step.event != 0) << s.name;
            // The event check leaves the previous record alone, so the test moves it on, as a poll
            // does after judging.
            previous = current;
            if (step.event)
                expected.push_back(step.event);
        }
        std::vector<int> raised = events.ids();
        raised.erase(raised.begin(), raised.begin() + static_cast<long>(before));
        EXPECT_EQ(raised, expected) << s.name;
    }
    Json::Value last = events.events().back();
    EXPECT_EQ(last["PhysicalLocation"], controllerCode);
    EXPECT_EQ(last["VariableData"]["Type"], "Controller");
    EXPECT_EQ(last["VariableData"]["EventInfo"], "text 398");
    EXPECT_TRUE(infoLine("STOR_CTLR",
        "00000000000C0003: Detected controller status change. [CurrState=Degraded, PrevState=Running, "
        "CurrHealth=Critical, PrevHealth=OK]"));
    EXPECT_TRUE(infoLine("STOR_CTLR",
        "00000000000C0003: Event not generated for controller status change. [CurrState=Degraded, "
        "PrevState=Degraded, CurrHealth=Warning, PrevHealth=Critical]"));

    // No event without a usable place, or from an unknown past.
    struct Gate {
        const char* name;
        std::string previousLocation;
        std::string currentLocation;
        TYX_RESOURCE_STATE previousState;
    } gates[] = {
        { "no location", "", "", TYX_STATE_RUNNING },
        { "location not available", "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", TYX_STATE_RUNNING },
        { "location changed", controllerCode, "00000000000C0004", TYX_STATE_RUNNING },
        { "first discovery", controllerCode, controllerCode, TYX_STATE_UNKNOWN },
    };
    // Each gate goes from OK to Critical, which raised 398 above. The place or the unknown past is
    // therefore what holds the event back. A location that changed is refused even though both
    // codes are usable.
    size_t before = events.ids().size();
    for (const auto& g : gates) {
        // A new controller has no last event, so the hysteresis cannot be the reason for the
        // silence.
        Held controller(new GenericController);
        controller->prevControllerInventory.setPhysicalLocation(g.previousLocation);
        controller->prevControllerInventory.setState(g.previousState);
        controller->prevControllerInventory.setHealth(OK);
        controller->controllerInventory.setPhysicalLocation(g.currentLocation);
        controller->controllerInventory.setHealth(C);
        EXPECT_FALSE(controller->generateEventOnStatusChange()) << g.name;
    }
    EXPECT_EQ(events.ids().size(), before);
}

// Counts the disk status steps instead of querying a disk.
class CountingController : public GenericController {
public:
    int discoverPhysicalDiskStatus(tyxDiskInfo& drive) override
    {
        ++statusSteps;
        // Poll compares this state with the previous record, so a value other than the old one is
        // seen as a status change of the drive.
        drive.setState(nextState);
        return 0;
    }
    int statusSteps = 0;
    TYX_RESOURCE_STATE nextState = TYX_STATE_RUNNING;
};

TEST_F(GenericControllerTest, PollFollowsTheFlags)
{
    topology.host(2, controllerPci);
    // Polling needs the 4. Adding 1 leaves out the ports and adding 2 leaves out the drives, so 5
    // polls the drives only, 6 the ports only and 7 neither. Without the 4 nothing is polled, as 3
    // and 0 show.
    struct Case {
        uint32_t flags;
        bool ports;
        bool drives;
    } cases[] = {
        { 4, true, true },
        { 5, false, true },
        { 6, true, false },
        { 7, false, false },
        { 3, false, false },
        { 0, false, false },
    };
    for (const auto& c : cases) {
        // The host is shared by the cases and was set offline by the one before, so it is put back
        // before the discovery.
        topology.hostAttribute(2, "state", "running");
        std::unique_ptr<CountingController, Released> controller(new CountingController);
        controller->addPort(FakeScsiTopology::hostPath(2));
        tyxStorageControllerInfo info;
        controller->discoverInventory(info);
        // Written after the discovery and the same in both lists, so the new state from the status
        // step is the only difference for the drive.
        controller->physicalDrivesInventory = { runningDrive("D1", driveCode) };
        controller->prevPhysicalDrivesInventory = controller->physicalDrivesInventory;
        controller->nextState = TYX_STATE_FAILED;
        controller->setFlags(c.flags);
        // Clears a request left by the case before; the check below must see only what this poll
        // asks for.
        rebuildRequested();
        size_t before = events.ids().size();

        topology.hostAttribute(2, "state", "offline");
        controller->poll();
        tyxStorageControllerInfo after = controller->getInventory();
        // Compares two conditions: the port is Offline exactly when the flags let the ports be
        // polled, and still Running otherwise.
        EXPECT_EQ(after.getControllerPort(0).getState() == TYX_STATE_OFFLINE, c.ports) << c.flags;
        EXPECT_EQ(controller->statusSteps > 0, c.drives) << c.flags;
        std::vector<int> expected;
        if (c.ports)
            expected.push_back(398);
        if (c.drives)
            expected.push_back(538);
        std::vector<int> raised = events.ids();
        raised.erase(raised.begin(), raised.begin() + static_cast<long>(before));
        // The order matters too: the event of the controller comes before that of the drive.
        EXPECT_EQ(raised, expected) << c.flags;
        // A raised event asks for a rebuild.
        EXPECT_EQ(rebuildRequested(), !expected.empty()) << c.flags;
        if (c.ports) {
            EXPECT_EQ(after.getState(), TYX_STATE_OFFLINE);
            // Poll brings the previous record up to date after judging. Otherwise the next poll
            // would find the same change again.
            EXPECT_EQ(compactJsonText(controller->prevControllerInventory.getVariableData()),
                compactJsonText(after.getVariableData()));
            EXPECT_TRUE(infoLine("STOR_CTLR",
                "/sys/class/scsi_host/host2: Detected port status change. [Offline, Running, Critical, OK]"));
        }
        if (c.drives) {
            EXPECT_EQ(controller->prevPhysicalDrivesInventory[0].getState(), TYX_STATE_FAILED);
        }
    }
}

TEST_F(GenericControllerTest, DriveListsArePairedUpToTheShorterOne)
{
    std::unique_ptr<CountingController, Released> controller(new CountingController);
    // The present list is longer than the past one, so D2 has no counterpart to be compared with.
    controller->physicalDrivesInventory = { runningDrive("D1", driveCode), runningDrive("D2", "00000000000D0002") };
    controller->prevPhysicalDrivesInventory = { runningDrive("D1", driveCode) };
    controller->setFlags(tyxControllerEventsEnabled | tyxControllerPortPollingOff);
    controller->poll();
    // One pair exists, so one drive goes through the status step and D2 is passed over.
    EXPECT_EQ(controller->statusSteps, 1);

    controller->addRef();
    controller->processDeviceRemoval();
    std::vector<tyxDiskInfo> drives = controller->getPhysicalDrivesInventory();
    EXPECT_EQ(drives[0].getState(), TYX_STATE_OFFLINE);
    // Removal walks the same pairs: D1 turns Offline, while D2 has no past record and stays as it
    // was.
    EXPECT_EQ(drives[1].getState(), TYX_STATE_RUNNING);
    EXPECT_EQ(controller->prevPhysicalDrivesInventory.size(), 1u);
}

TEST_F(GenericControllerTest, PollCarriesTheRecoveryStartOfAPortThatLooksUnchanged)
{
    topology.host(2, controllerPci);
    Held controller(new GenericController);
    controller->addPort(FakeScsiTopology::hostPath(2));
    tyxStorageControllerInfo info;
    controller->discoverInventory(info);
    // With drive polling off, the events below can come only from the controller.
    controller->setFlags(tyxControllerEventsEnabled | tyxControllerDiskPollingOff);

    // Into recovery between two discoveries: Running for 60 seconds, the
    // start kept in the current record, then Recovery.
    topology.hostAttribute(2, "state", "recovery");
    // The poll at 5 is the first to see the recovery and sets the stamp. At 64 it has lasted 59
    // seconds. The port reads as Running all this time, so nothing looks changed and the stamp
    // must be kept all the same; if it were lost, each poll would start the 60 seconds afresh.
    for (int at : { 5, 30, 64 }) {
        clock.set(start + at);
        controller->poll();
        tyxStorageControllerPortInfo port = controller->getInventory().getControllerPort(0);
        EXPECT_EQ(port.getState(), TYX_STATE_RUNNING) << at;
        EXPECT_EQ(port.getLastRecoveryTimestamp(), start + 5) << at;
    }
    EXPECT_TRUE(events.ids().empty());
    // 65 - 5 = 60 seconds, so the limit is reached.
    clock.set(start + 65);
    controller->poll();
    EXPECT_EQ(controller->getInventory().getControllerPort(0).getState(), TYX_STATE_RECOVERY);
    EXPECT_EQ(controller->getInventory().getState(), TYX_STATE_RECOVERING);
    topology.hostAttribute(2, "state", "running");
    controller->poll();
    EXPECT_EQ(controller->getInventory().getControllerPort(0).getLastRecoveryTimestamp(), 0);
    // The only port in recovery makes the controller Critical, which raises 398, and its return to
    // running raises 397. The polls before the limit added nothing.
    EXPECT_EQ(events.ids(), (std::vector<int> { 398, 397 }));

    // Port records fewer than the ports (a driver's record): only the pairs
    // that exist are polled.
    controller->prevControllerInventory.clearControllerPortList();
    topology.hostAttribute(2, "state", "offline");
    controller->poll();
    // Without a previous port record there is no pair, so the port is not read and keeps Running
    // although its host says offline.
    EXPECT_EQ(controller->getInventory().getControllerPort(0).getState(), TYX_STATE_RUNNING);
}

TEST_F(GenericControllerTest, RemovalMarksEverythingOfflineWithTheEventsThatAreOn)
{
    // The bits are those of the poll: 4 turns events on, 1 leaves out the controller and 2 the
    // drives. They affect the events only; the records are marked Offline in each case, even with
    // flags of 0.
    struct Case {
        uint32_t flags;
        std::vector<int> events;
    } cases[] = {
        { 4, { 398, 538 } },
        { 5, { 538 } },
        { 6, { 398 } },
        { 7, {} },
        { 0, {} },
    };
    for (const auto& c : cases) {
        Held controller = discovered();
        tyxDiskInfo present = runningDrive("D1", driveCode);
        // A drive that was already missing before the removal. Its state and text are set so that
        // the checks below can tell whether the removal touched it.
        tyxDiskInfo missing = runningDrive("D2", "00000000000D0002");
        missing.setDeviceMissing(true);
        missing.setEventInfoString("gone");
        controller->physicalDrivesInventory = { present, missing };
        controller->prevPhysicalDrivesInventory = controller->physicalDrivesInventory;
        controller->setFlags(c.flags);
        size_t before = events.ids().size();

        controller->addRef();  // the test's; the removal drops the list's
        controller->processDeviceRemoval();
        EXPECT_TRUE(controller->isRemoved());
        // Two references before the removal and one after it, the one the test holds.
        EXPECT_EQ(controller->referenceCount(), 1);
        std::vector<int> raised = events.ids();
        raised.erase(raised.begin(), raised.begin() + static_cast<long>(before));
        EXPECT_EQ(raised, c.events) << c.flags;

        tyxStorageControllerInfo record = controller->getInventory();
        EXPECT_EQ(record.getState(), TYX_STATE_OFFLINE);
        EXPECT_EQ(record.getHealth(), TYX_HEALTH_CRITICAL);
        for (const auto& port : record.getControllerPortVector())
            EXPECT_EQ(port.getState(), TYX_STATE_OFFLINE);
        std::vector<tyxDiskInfo> drives = controller->getPhysicalDrivesInventory();
        EXPECT_EQ(drives[0].getState(), TYX_STATE_OFFLINE);
        EXPECT_EQ(drives[0].getHealth(), TYX_HEALTH_CRITICAL);
        EXPECT_EQ(
            drives[0].getEventInfoString(), "Unable to determine the transport protocol of the disk drive.");
        // The missing drive is passed over and keeps its state and text, and it adds no second 538
        // to the events.
        EXPECT_EQ(drives[1].getState(), TYX_STATE_RUNNING);
        EXPECT_EQ(drives[1].getEventInfoString(), "gone");
        // The past is marked as well, so a later comparison finds no change that would be reported
        // again.
        EXPECT_EQ(controller->prevPhysicalDrivesInventory[0].getState(), TYX_STATE_OFFLINE);

        // Once removed: no second release, no events switched, no poll.
        controller->processDeviceRemoval();
        EXPECT_EQ(controller->referenceCount(), 1);
        EXPECT_FALSE(controller->enableEvents());
        EXPECT_FALSE(controller->disableEvents());
        controller->poll();
        EXPECT_EQ(events.ids().size(), before + c.events.size());
    }
    // The first case raised 398 and then 538, so index 1 is the event of its drive.
    Json::Value drive = events.events()[1];
    EXPECT_EQ(drive["ID"], 538);
    EXPECT_EQ(drive["PhysicalLocation"], driveCode);
    EXPECT_EQ(
        drive["VariableData"]["EventInfo"], "Unable to determine the transport protocol of the disk drive.");
    EXPECT_TRUE(debugLine("STOR_CTLR", "Controller @ [0000:03:00.0] removal processing started."));
}

TEST_F(GenericControllerTest, AHotAddedControllerIsJudgedAgainstAnOfflinePast)
{
    // False marks the controller as found after the first discovery pass, which is what makes it
    // hot-added.
    Held controller = discovered(false);
    controller->physicalDrivesInventory = { runningDrive("D1", driveCode) };
    controller->prevPhysicalDrivesInventory = controller->physicalDrivesInventory;
    EXPECT_TRUE(controller->enableEvents());
    // The records are the same in both lists, so a plain comparison would raise nothing. Both
    // events come from taking the past as Offline: the controller rises to OK with 397 and the
    // drive to Running with 540.
    EXPECT_EQ(events.ids(), (std::vector<int> { 397, 540 }));
    EXPECT_EQ(controller->controllerFlags, tyxControllerEventsEnabled);
    // Its past is now what it has.
    EXPECT_EQ(controller->prevControllerInventory.getState(), TYX_STATE_RUNNING);
    EXPECT_EQ(controller->prevPhysicalDrivesInventory[0].getState(), TYX_STATE_RUNNING);

    // Found on the first pass, or after the pass that found it: nothing.
    Held first = discovered(true);
    EXPECT_TRUE(first->enableEvents());
    Held later = discovered(false);
    // Found late but no longer new, so turning its events on does not report its arrival again.
    later->setNewDevice(false);
    EXPECT_TRUE(later->enableEvents());
    EXPECT_EQ(events.ids().size(), 2u);
}

// The drive lists of a hot-added controller may differ in length: its first
// walk has no past drives, and a past drive without a place gets no
// placeholder. Only the pairs that exist are judged.
TEST_F(GenericControllerTest, AHotAddedControllerJudgesOnlyTheDrivePairsItHas)
{
    const std::vector<tyxDiskInfo> drives { runningDrive("D1", driveCode),
        runningDrive("D2", "00000000000D0002") };
    // The controller gives its 397 whatever the lists hold. A 540 needs a drive with both a
    // present and a past record: with two present and one past, D1 is reported and D2 is not.
    struct Case {
        long current;
        long previous;
        std::vector<int> events;
    } cases[] = {
        { 1, 0, { 397 } },
        { 0, 1, { 397 } },
        { 2, 1, { 397, 540 } },
        { 1, 2, { 397, 540 } },
    };
    for (const auto& c : cases) {
        Held controller = discovered(false);
        // Both lists take drives from the front, so D1 comes first wherever a list is not empty
        // and the pairs match by position.
        controller->physicalDrivesInventory.assign(drives.begin(), drives.begin() + c.current);
        controller->prevPhysicalDrivesInventory.assign(drives.begin(), drives.begin() + c.previous);
        size_t before = events.ids().size();
        EXPECT_TRUE(controller->enableEvents());
        std::vector<int> raised = events.ids();
        raised.erase(raised.begin(), raised.begin() + static_cast<long>(before));
        EXPECT_EQ(raised, c.events) << c.current << " " << c.previous;
        // The judging neither fills up the shorter list nor cuts the longer one.
        EXPECT_EQ(controller->physicalDrivesInventory.size(), static_cast<size_t>(c.current));
        ASSERT_EQ(controller->prevPhysicalDrivesInventory.size(), static_cast<size_t>(c.previous));
        // A past drive without a present one is left as it was.
        if (c.previous > c.current) {
            EXPECT_EQ(controller->prevPhysicalDrivesInventory.back().getState(), TYX_STATE_RUNNING);
        }
    }
}

TEST_F(GenericControllerTest, AdditionTakesOverTheRecordsOfTheObjectItReplaces)
{
    Held previous = discovered();
    // Different serial numbers in the two lists show later that each was taken over into its own
    // place.
    previous->physicalDrivesInventory = { runningDrive("D1", driveCode) };
    previous->prevPhysicalDrivesInventory = { runningDrive("D0", driveCode) };
    previous->setFlags(5);
    // A value that differs from the -1 of a new object, so the check below can tell whether the
    // memory of the last event was copied.
    previous->lastControllerEvent = 1;

    Held successor(new GenericController("0000:03:00.0", false));
    // The successor has one port and its predecessor has two, which tells the port list of the
    // object apart from the port records of the inventory.
    successor->addPort(FakeScsiTopology::hostPath(3));
    // Without a predecessor there is nothing to take over, and the records stay empty.
    successor->processDeviceAddition(nullptr);
    EXPECT_EQ(successor->getInventory().getControllerPortListSize(), 0u);
    successor->processDeviceAddition(previous.get());
    EXPECT_EQ(compactJsonText(successor->getInventory().getVariableData()),
        compactJsonText(previous->getInventory().getVariableData()));
    // Two port records came over with the inventory, although the successor was given a single
    // port. Until it runs its own discovery, its record describes what the predecessor saw.
    EXPECT_EQ(successor->getInventory().getControllerPortListSize(), 2u);
    EXPECT_EQ(successor->prevControllerInventory.getState(), TYX_STATE_RUNNING);
    EXPECT_EQ(successor->getPhysicalDrivesInventory()[0].getSerialNumber(), "D1");
    EXPECT_EQ(successor->prevPhysicalDrivesInventory[0].getSerialNumber(), "D0");
    EXPECT_EQ(successor->controllerFlags, 5u);
    // Its own identity and memory stay.
    EXPECT_EQ(successor->lastControllerEvent, -1);
    EXPECT_EQ(successor->getPortVector(), (std::vector<std::string> { "/sys/class/scsi_host/host3" }));
    EXPECT_FALSE(successor->getFoundOnFirstDiscoveryPass());
    EXPECT_TRUE(successor->getNewDevice());
    // The hand-over copies records and takes no further reference on the successor.
    EXPECT_EQ(successor->referenceCount(), 1);
}

}  // namespace
