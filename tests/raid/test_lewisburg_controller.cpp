/*
 * Tests the Intel SATA RAID controller driver against a faked sysfs tree, SCSI topology, location
 * provider and shell. The fixture builds one PCI function on a Brin platform, and its discovered()
 * helper adds ports and runs one discovery. Tests then compare the port name list with the port
 * records, which the driver keeps as two parallel lists and must sort and cut alike. Some tests
 * skip discovery, fill both lists by hand under controllerMutex and call a single step. The
 * platform chosen by start() decides the port limit and the number of the first slot, so it must
 * be set before the call under test.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "storage/internal/RegistrySeam.h"
#include "storage/internal/StorageManagerSeam.h"
#include "storage/tyxRegistryManager.h"
#include "tests/raid/LewisburgFixture.h"
#include "tests/support/FakeCommandRunner.h"
#include "tests/support/FakePhysLoc.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace tyx::test;
using ClassEntry = _TYX_STORAGE_CONTROLLER_CLASS_METADATA;

// Lists the names in record order, so that a test can compare the records with the port list from
// getPortVector.
std::vector<std::string> recordNames(const tyxStorageControllerInfo& info)
{
    std::vector<std::string> names;
    for (const auto& port : info.getControllerPortVector())
        names.push_back(port.getOSInstanceName());
    return names;
}

enum class Platform { brin, olvo, unknown };

// May be called again in the middle of a test: the loops below switch platform this way before
// they make the next controller.
void start(Platform platform)
{
    startPlatform(platform == Platform::brin ? brinImage()
            : platform == Platform::olvo     ? olvoImage("7311PID06050102")
                                             : unknownPlatformImage());
}

class LewisburgController : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The driver and the storage manager keep state outside the controller objects, so it is
        // cleared on both sides of each test. Without this, a result could depend on which test
        // ran before.
        tyx::resetLewisburgForTest();
        tyx::resetStorageManagerForTest();
        topology.pciFunction(intelPci, intelIds, "");
        start(Platform::brin);
    }
    void TearDown() override
    {
        tyx::resetLewisburgForTest();
        tyx::resetStorageManagerForTest();
        tyx::resetPlatformStateForTest();
    }
    // A controller of these hosts (made on first use, host n behind ata n + 1),
    // in this order, discovered once.
    HeldIntel discovered(const std::vector<int>& hosts, tyxStorageControllerInfo* info = nullptr)
    {
        HeldIntel controller(new IntelController);
        for (int number : hosts) {
            // A test may call this helper more than once with overlapping hosts. The set makes
            // sure that a host is put into the fake tree only the first time; later controllers
            // just get its path. Host 2 is made behind ata 3, and the tests of ATA device numbers
            // count on that step of one.
            if (made.insert(number).second)
                topology.host(number, intelPci, number + 1);
            controller->addPort(FakeScsiTopology::hostPath(number));
        }
        // Stands in when the caller passes no record, because discoverInventory needs one to fill.
        tyxStorageControllerInfo record;
        EXPECT_EQ(controller->discoverInventory(info != nullptr ? *info : record), 0);
        return controller;
    }

    LogCapture log { "Info", true };
    FakeSysfsTree tree;
    // Built on the tree, so it has to be declared after it: members are constructed in the order
    // of declaration.
    FakeScsiTopology topology { tree };
    FakePhysLocProvider locations;
    FakeCommandRunner shell;
    std::set<int> made;
};

TEST_F(LewisburgController, ItsClassIsTheOneRegisteredAtLoad)
{
    // Nothing in this test registers the class, so the single entry must have been put there while
    // the program was loading.
    const auto& classes = tyxRegistryManager<ClassEntry>::_registryList();
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes[0].className, "tyxLewisburgSATARAIDController");
    EXPECT_EQ(classes[0].claimDevice, &tyxLewisburgSATARAIDController::claimDevice);
    EXPECT_EQ(
        classes[0].refreshVendorInterfaceCache, &tyxLewisburgSATARAIDController::refreshVendorInterfaceCache);
}

TEST_F(LewisburgController, ClaimsOnlyTheIntelSataRaidRow)
{
    std::string pci = intelPci;
    // Starts as a value that is not null, so the checks below prove that a refused claim writes
    // null instead of leaving the pointer as it was. It is never followed.
    tyxStorageController* made = reinterpret_cast<tyxStorageController*>(1);
    EXPECT_FALSE(tyxLewisburgSATARAIDController::claimDevice(0x005D1000, 0x93631000, pci, true, &made));
    EXPECT_EQ(made, nullptr);
    // A matching board does not help when the chipset is another one; the loop below shows the
    // reverse, that a matching chipset is enough whatever the board.
    EXPECT_FALSE(tyxLewisburgSATARAIDController::claimDevice(0x12345678, intelBoard, pci, true, &made));
    EXPECT_EQ(made, nullptr);

    for (bool firstPass : { true, false }) {
        // Any board.
        ASSERT_TRUE(
            tyxLewisburgSATARAIDController::claimDevice(intelChipset, 0x00011234, pci, firstPass, &made));
        ASSERT_NE(made, nullptr);
        EXPECT_NE(dynamic_cast<tyxLewisburgSATARAIDController*>(made), nullptr);
        EXPECT_EQ(made->getFamilyFlags(), 1);
        EXPECT_EQ(made->getChipsetID(), intelChipset);
        EXPECT_EQ(made->getBoardID(), 0x00011234u);
        EXPECT_EQ(made->getPciLocation(), intelPci);
        EXPECT_EQ(made->getFoundOnFirstDiscoveryPass(), firstPass);
        // A claimed controller comes with one reference, which belongs to the caller. The release
        // below gives it back in each round.
        EXPECT_EQ(made->referenceCount(), 1);
        made->release();
    }
    // The board ID is logged without leading zeros: 0x00011234 appears as 0x11234.
    EXPECT_TRUE(log.hasLine("[DEBUG]", "STOR_LB: Claimed device [0000:00:17.0 0x28268086 0x11234].\n"));
}

TEST_F(LewisburgController, TheRecordHandedOutSaysSataTheOwnKeepsTheBaseProtocol)
{
    toolFile(tree, "/usr/sbin/mdadm");
    shell.answer(mdadmCommand, twoPlatformReport);
    locations.slot(intelPci, "00000000000C0017");
    tyxStorageControllerInfo info;
    HeldIntel controller = discovered({ 2 }, &info);
    // Only the copy given to the caller is changed to SATA. The controller's own inventory goes on
    // saying SAS/SATA, while the firmware version found is stored in both.
    EXPECT_EQ(info.getProtocol(), "SATA");
    EXPECT_EQ(info.getFirmwareVersion(), "6.2.0.1034");
    EXPECT_EQ(info.getModel(), intelModel);
    EXPECT_EQ(info.getPhysicalLocation(), "00000000000C0017");
    EXPECT_EQ(info.getState(), TYX_STATE_RUNNING);
    EXPECT_EQ(info.getEventInfoString(), "All ports of the Intel SATA RAID controller are now online.");
    EXPECT_EQ(controller->getInventory().getProtocol(), "SAS/SATA");
    EXPECT_EQ(controller->getInventory().getFirmwareVersion(), "6.2.0.1034");
}

TEST_F(LewisburgController, AnEmptyVersionIsNoVersion)
{
    toolFile(tree, "/usr/sbin/mdadm");
    // The report names this controller but has nothing after the colon of its version line, and
    // that must give an empty string, not stray text.
    shell.answer(mdadmCommand, "Version : \nController : /sys/devices/pci0000:00/0000:00:17.0 (SATA)\n");
    HeldIntel controller(new IntelController);
    EXPECT_EQ(controller->discoverFirmwareVersion(), "");
    // This address does not occur in the report at all, and the answer is the same empty string.
    HeldIntel other(new IntelController("0000:00:11.5"));
    EXPECT_EQ(other->discoverFirmwareVersion(), "");
}

TEST_F(LewisburgController, PortsInHostOrderCutToThePlatformsCount)
{
    tyxStorageControllerInfo info;
    // The hosts are passed out of order on purpose; both the names and the records must come back
    // sorted.
    HeldIntel controller = discovered({ 7, 2, 5 }, &info);
    EXPECT_EQ(controller->getPortVector(), hostPaths({ 2, 5, 7 }));
    EXPECT_EQ(recordNames(info), hostPaths({ 2, 5, 7 }));
    ASSERT_EQ(info.getControllerPortListSize(), 3u);
    // Record 0 is host 2 behind ata 3, and record 2 is host 7 behind ata 8. The numbers therefore
    // moved along with their names when the records were sorted.
    EXPECT_EQ(info.getControllerPort(0).getATADeviceNumber(), 3);
    EXPECT_EQ(info.getControllerPort(2).getATADeviceNumber(), 8);

    struct Case {
        Platform platform;
        std::vector<int> kept;
    };
    // Sorting is by number, not by text, which would put host10 before host2. Sorted, the six are
    // 1, 2, 3, 4, 10, 11. Olvo supports four ports and keeps the first four; Brin supports eight,
    // so nothing is cut; an unknown platform sets no limit and keeps them all.
    const std::vector<int> six = { 11, 3, 10, 1, 2, 4 };
    for (const Case& c :
        { Case { Platform::olvo, { 1, 2, 3, 4 } }, Case { Platform::brin, { 1, 2, 3, 4, 10, 11 } },
            Case { Platform::unknown, { 1, 2, 3, 4, 10, 11 } } }) {
        start(c.platform);
        tyxStorageControllerInfo cut;
        HeldIntel ports = discovered(six, &cut);
        EXPECT_EQ(ports->getPortVector(), hostPaths(c.kept)) << int(c.platform);
        EXPECT_EQ(recordNames(cut), hostPaths(c.kept)) << int(c.platform);
    }
}

TEST_F(LewisburgController, PortsAreOrderedOncePerDiscoveryCycle)
{
    HeldIntel controller = discovered({ 7, 2, 5 });
    // A port that turns up between two discoveries stays where it is until
    // the next one, whoever computes the status meanwhile.
    topology.host(1, intelPci, 2);
    // Goes to the end of the name list, after the sorted 2, 5, 7. The matching record is added by
    // hand below, to keep the two lists in step.
    controller->addPort(FakeScsiTopology::hostPath(1));
    {
        // Held while the record is added and the status computed, then released at the end of the
        // block, before the inventory is read and discovery runs again.
        std::lock_guard lock(controller->controllerMutex);
        tyxStorageControllerPortInfo port;
        port.setOSInstanceName(FakeScsiTopology::hostPath(1));
        controller->controllerInventory.addControllerPort(port);
        // Set by the first discovery. While it is true, computing the status leaves the order
        // alone, which is why host 1 is still last afterwards.
        EXPECT_TRUE(controller->portsOrdered);
        controller->computeControllerStatus();
    }
    EXPECT_EQ(controller->getPortVector(), hostPaths({ 2, 5, 7, 1 }));
    EXPECT_EQ(recordNames(controller->getInventory()), hostPaths({ 2, 5, 7, 1 }));

    tyxStorageControllerInfo info;
    // A new discovery sorts again although the flag was set, so host 1 now moves to the front of
    // both lists.
    controller->discoverInventory(info);
    EXPECT_EQ(controller->getPortVector(), hostPaths({ 1, 2, 5, 7 }));
    EXPECT_EQ(recordNames(info), hostPaths({ 1, 2, 5, 7 }));

    // Before any discovery, the first status computation orders them.
    HeldIntel fresh(new IntelController);
    std::lock_guard lock(fresh->controllerMutex);
    for (int number : { 5, 2 }) {
        fresh->addPort(FakeScsiTopology::hostPath(number));
        tyxStorageControllerPortInfo port;
        port.setOSInstanceName(FakeScsiTopology::hostPath(number));
        fresh->controllerInventory.addControllerPort(port);
    }
    // Here the flag is still unset, so this call does the sorting itself and then sets it: 5, 2
    // becomes 2, 5 in both lists.
    fresh->computeControllerStatus();
    EXPECT_EQ(fresh->getPortVector(), hostPaths({ 2, 5 }));
    EXPECT_EQ(recordNames(fresh->controllerInventory), hostPaths({ 2, 5 }));
    EXPECT_TRUE(fresh->portsOrdered);
}

TEST_F(LewisburgController, NamesWithoutAHostNumberGoLastInTheirOrder)
{
    // This platform has no port limit, so all seven names survive and the whole order can be
    // checked.
    start(Platform::unknown);
    // Three names end in a usable number: 12, 3 and 0. The other four do not count as numbered: a
    // letter, no host part, a minus sign, and a value too large for a 32-bit int.
    const std::vector<std::string> names = { "/sys/class/scsi_host/host12", "/sys/class/scsi_host/hostX",
        "/sys/class/scsi_host/host3", "/sys/class/other", "/sys/class/scsi_host/host-1",
        "/sys/class/scsi_host/host99999999999", "/sys/class/scsi_host/host0" };
    HeldIntel controller(new IntelController);
    {
        std::lock_guard lock(controller->controllerMutex);
        for (const std::string& name : names) {
            controller->addPort(name);
            tyxStorageControllerPortInfo port;
            port.setOSInstanceName(name);
            controller->controllerInventory.addControllerPort(port);
        }
        controller->computeControllerStatus();
    }
    // The numbered names come first as 0, 3, 12. The rest keep the order in which they were added,
    // so the sort must be stable for them.
    const std::vector<std::string> sorted = { "/sys/class/scsi_host/host0", "/sys/class/scsi_host/host3",
        "/sys/class/scsi_host/host12", "/sys/class/scsi_host/hostX", "/sys/class/other",
        "/sys/class/scsi_host/host-1", "/sys/class/scsi_host/host99999999999" };
    EXPECT_EQ(controller->getPortVector(), sorted);
    EXPECT_EQ(recordNames(controller->getInventory()), sorted);
}

TEST_F(LewisburgController, TheShorterCopyBoundsTheKeptPorts)
{
    HeldIntel controller(new IntelController);
    std::lock_guard lock(controller->controllerMutex);
    // Three names against the single record added below, so the two lists differ in length.
    for (int number : { 4, 3, 2 })
        controller->addPort(FakeScsiTopology::hostPath(number));
    tyxStorageControllerPortInfo port;
    port.setOSInstanceName(FakeScsiTopology::hostPath(9));
    controller->controllerInventory.addControllerPort(port);
    controller->computeControllerStatus();
    // Each list is sorted by itself and then cut to the shorter length, here one. The names 2, 3,
    // 4 keep host 2 and the records keep host 9; the two are not matched by name.
    EXPECT_EQ(controller->getPortVector(), hostPaths({ 2 }));
    EXPECT_EQ(recordNames(controller->controllerInventory), hostPaths({ 9 }));

    HeldIntel none(new IntelController);
    std::lock_guard noneLock(none->controllerMutex);
    none->addPort(FakeScsiTopology::hostPath(1));
    // With no record at all the shorter length is zero, so the only name is dropped. The lists
    // still count as ordered.
    none->computeControllerStatus();
    EXPECT_EQ(none->getPortListSize(), 0u);
    EXPECT_TRUE(none->portsOrdered);
}

TEST_F(LewisburgController, SlotsFromTheOffsetOfTheAtaDeviceNumber)
{
    struct Case {
        const char* what;
        Platform platform;
        std::vector<int> portNumbers;
        size_t names;
        int disk;
        std::string slot;
    };
    // The slot is the drive's ATA number less the lowest number among the ports, plus the
    // platform's first slot, 1 on Brin and 0 on Olvo. For ports 5, -1, 3 and drive 5 on Brin that
    // is 5 - 3 + 1 = 3. A drive whose number matches no port gets -1, even when it lies between
    // two of them. In the last two cases only the first two records count, so the base is 4 and
    // not 1: drive 6 gets 6 - 4 + 1 = 3.
    const std::vector<Case> cases = {
        { "Brin counts from 1", Platform::brin, { 1, 2, 3, 4 }, 4, 3, "3" },
        { "Olvo counts from 0", Platform::olvo, { 1, 2, 3, 4 }, 4, 3, "2" },
        { "an unknown platform has none", Platform::unknown, { 1, 2, 3, 4 }, 4, 3, "-1" },
        { "ports without a number take no part", Platform::brin, { 5, -1, 3 }, 3, 5, "3" },
        { "in any order", Platform::olvo, { -1, 3, 5 }, 3, 3, "0" },
        { "a drive without a number", Platform::brin, { 3, -1, 5 }, 3, -1, "-1" },
        { "a number no port has", Platform::brin, { 3, -1, 5 }, 3, 4, "-1" },
        { "no numbered port", Platform::brin, { -1, -1 }, 2, -1, "-1" },
        { "no ports", Platform::brin, {}, 0, 1, "-1" },
        { "only the records the port list names", Platform::brin, { 4, 6, 1 }, 2, 6, "3" },
        { "a record beyond the names is not found", Platform::brin, { 4, 6, 1 }, 2, 1, "-1" },
    };
    for (const Case& c : cases) {
        start(c.platform);
        HeldIntel controller(new IntelController);
        std::lock_guard lock(controller->controllerMutex);
        for (size_t i = 0; i < c.portNumbers.size(); ++i) {
            tyxStorageControllerPortInfo port;
            port.setATADeviceNumber(c.portNumbers[i]);
            controller->controllerInventory.addControllerPort(port);
            // Only the first records get a name, which makes the name list shorter than the record
            // list where a case asks for it. The host number in the name has no bearing on the
            // slot.
            if (i < c.names)
                controller->addPort(FakeScsiTopology::hostPath(static_cast<int>(i)));
        }
        tyxDiskInfo drive;
        // A slot from before, so a failed search must be seen to overwrite it with -1 rather than
        // leave 7 in place.
        drive.setSlot("7");
        drive.setATADeviceNumber(c.disk);
        // The return value reports only success, 0, or failure, -1; the slot itself is written
        // into the drive.
        EXPECT_EQ(controller->discoverPhysicalDiskSlotNumber(drive), c.slot == "-1" ? -1 : 0) << c.what;
        EXPECT_EQ(drive.getSlot(), c.slot) << c.what;
    }
}

TEST_F(LewisburgController, SlotMessages)
{
    HeldIntel controller(new IntelController);
    std::lock_guard lock(controller->controllerMutex);
    for (int number : { 3, -1, 5 }) {
        tyxStorageControllerPortInfo port;
        port.setATADeviceNumber(number);
        controller->controllerInventory.addControllerPort(port);
        controller->addPort(FakeScsiTopology::hostPath(number));
    }
    tyxDiskInfo drive;
    drive.setSerialNumber("WD-1");
    drive.setModel("WDC WD10");
    drive.setOSSCSILink("4:0:0:0");
    drive.setATADeviceNumber(5);
    // The base is 3, the lowest port number, since -1 is passed over. The offset is 5 - 3 = 2, and
    // Brin's first slot makes it 3. The message shows the offset, not the slot.
    EXPECT_EQ(controller->getDiskSlotNumberFromATADeviceNumber(drive), 3);
    EXPECT_TRUE(log.hasLine("[DEBUG]",
        "STOR_LB: Disk WD-1 found @ Offset [2]; (ATA device number: [5]; ATA device base: [3])\n"));
    // Lies between ports 3 and 5 but belongs to neither. The last two values in the message are
    // this number and the base, still 3.
    drive.setATADeviceNumber(4);
    EXPECT_EQ(controller->getDiskSlotNumberFromATADeviceNumber(drive), -1);
    EXPECT_TRUE(log.hasLine("[DEBUG]",
        "STOR_LB: Unable to determine disk slot # from ATA device numbers. (WD-1, WDC WD10, 4:0:0:0, 4, "
        "3)\n"));

    // The three port names remain, but without records there is no base, and the message then
    // shows -1 for it.
    controller->controllerInventory.clearControllerPortList();
    EXPECT_EQ(controller->getDiskSlotNumberFromATADeviceNumber(drive), -1);
    EXPECT_TRUE(log.hasLine("[DEBUG]",
        "STOR_LB: Unable to determine disk slot # from ATA device numbers. (WD-1, WDC WD10, 4:0:0:0, 4, "
        "-1)\n"));
}

TEST_F(LewisburgController, StatusTexts)
{
    const std::string offline
        = "The storage controller port has gone offline or will be removed from the system, "
          "or has been in recovery state for >= 60 seconds.";
    // The callers pass one less than the total, because the driver's text has that form: 7 of 8, 3
    // of 4, 2 of 3.
    auto atLeast = [](int down, int all) {
        return "At least " + std::to_string(down) + " of " + std::to_string(all)
            + " ports of the Intel SATA RAID controller have gone offline or will be removed from the "
              "system, or "
              "have been in recovery state for >= 60 seconds.";
    };
    struct Case {
        Platform platform;
        size_t records;
        STORAGE_EVENT_INFO_TYPE type;
        std::string text;
    };
    // A platform's own limit wins over the number of records: Brin says 7 of 8 with three records
    // and even with none, and Olvo says 3 of 4 with six. Only an unknown platform falls back on
    // the records. There a single record gives the text for one port, and no record gives an empty
    // text. Event types other than offline and online give an empty text as well.
    const std::vector<Case> cases = {
        { Platform::brin, 3, STORAGE_EVENT_INFO_PORTS_OFFLINE, atLeast(7, 8) },
        { Platform::brin, 0, STORAGE_EVENT_INFO_PORTS_OFFLINE, atLeast(7, 8) },
        { Platform::olvo, 6, STORAGE_EVENT_INFO_PORTS_OFFLINE, atLeast(3, 4) },
        { Platform::unknown, 3, STORAGE_EVENT_INFO_PORTS_OFFLINE, atLeast(2, 3) },
        { Platform::unknown, 1, STORAGE_EVENT_INFO_PORTS_OFFLINE, offline },
        { Platform::unknown, 0, STORAGE_EVENT_INFO_PORTS_OFFLINE, "" },
        { Platform::brin, 3, STORAGE_EVENT_INFO_PORTS_ONLINE,
            "All ports of the Intel SATA RAID controller are now online." },
        { Platform::brin, 3, STORAGE_EVENT_INFO_PORTS_DEGRADED, "" },
        { Platform::unknown, 3, static_cast<STORAGE_EVENT_INFO_TYPE>(0), "" },
    };
    for (const Case& c : cases) {
        start(c.platform);
        HeldIntel controller(new IntelController);
        for (size_t i = 0; i < c.records; ++i)
            controller->controllerInventory.addControllerPort(tyxStorageControllerPortInfo {});
        EXPECT_EQ(controller->formatControllerEventInfoString(c.type), c.text)
            << int(c.platform) << " " << c.records << " " << c.type;
    }
}

TEST_F(LewisburgController, TheBaseStatusKeepsItsOwnPortCount)
{
    // Two of Brin's eight ports, both running: the base counts the two.
    HeldIntel controller = discovered({ 2, 3 });
    // Changed after the first discovery saw both ports running, so the next one finds one of the
    // two offline.
    topology.hostAttribute(3, "state", "offline");
    tyxStorageControllerInfo info;
    controller->discoverInventory(info);
    // One port of two still runs, and that makes the controller degraded. A count against the
    // platform's eight ports would not show this.
    EXPECT_EQ(info.getState(), TYX_STATE_DEGRADED);
    EXPECT_EQ(info.getHealth(), TYX_HEALTH_CRITICAL);
    // The driver's text counts the platform's.
    EXPECT_EQ(info.getEventInfoString(),
        "At least 7 of 8 ports of the Intel SATA RAID controller have gone offline or will be removed from "
        "the "
        "system, or have been in recovery state for >= 60 seconds.");
}

// Loggers of their own, one after the other.
TEST(LewisburgPortCount, OneWarningPerProcessOnAnUnknownPlatform)
{
    const char* warning
        = "STOR_LB: Unable to determine max # supported controller ports due to unrecognized server model.\n";
    // Makes the warning available again, whatever ran earlier in this process.
    tyx::resetLewisburgForTest();
    HeldIntel controller(new IntelController);
    {
        LogCapture log { "Info", false };
        start(Platform::unknown);
        // Each call answers 0, which stands for no known limit, but only the first one logs.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(controller->getMaxSupportedControllerPorts(), 0u);
        EXPECT_EQ(log.count(warning), 1u);
    }

    // The first call uses the warning up even where the level keeps it out.
    tyx::resetLewisburgForTest();
    {
        LogCapture quiet { "Error", false };
        // Nothing is logged at this level, yet the call spends the one warning.
        controller->getMaxSupportedControllerPorts();
        EXPECT_EQ(quiet.count(warning), 0u);
    }
    {
        // There is no reset before this block, so the warning stays spent although the level would
        // now let it through. Formatting the offline text must not bring it back either.
        LogCapture again { "Info", false };
        controller->getMaxSupportedControllerPorts();
        controller->formatControllerEventInfoString(STORAGE_EVENT_INFO_PORTS_OFFLINE);
        EXPECT_EQ(again.count(warning), 0u);
    }

    // Allows the warning once more. Otherwise its absence on the known platforms below would prove
    // nothing.
    tyx::resetLewisburgForTest();
    {
        LogCapture known { "Info", false };
        struct Case {
            SmbiosBuilder image;
            size_t ports;
        };
        for (const Case& c : { Case { brinImage(), 8 }, Case { olvoImage("7311PID06050102"), 4 },
                 Case { olvoImage("7311PID06050101"), 4 } }) {
            startPlatform(c.image);
            EXPECT_EQ(controller->getMaxSupportedControllerPorts(), c.ports);
        }
        EXPECT_EQ(known.count(warning), 0u);
    }
    // This test does not use the fixture, so it has to clean up the shared state itself.
    tyx::resetLewisburgForTest();
    tyx::resetPlatformStateForTest();
}

}  // namespace
