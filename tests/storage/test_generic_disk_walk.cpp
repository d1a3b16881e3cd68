/*
 * Checks how a storage controller finds and identifies disks, using a made-up sysfs tree and
 * scripted answers to SCSI commands. One group of tests runs the whole inventory walk: class
 * entries are matched to the controller's PCI address, sg nodes are opened, and the disks found
 * are merged with the list of the walk before. The other group calls the identification steps
 * singly on a record that holds little more than a SCSI link. A test lays out devices and answers,
 * runs the code, then compares records, log lines and open counts. Log, call records and topology
 * persist within a test, so repeated rounds have to clear them or compare before and after.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "daemon/JsonText.h"
#include "storage/internal/DiskIdentification.h"
#include "tests/storage/GenericFixture.h"

namespace {

using namespace tyx::test;
using tyx::compactJsonText;

// Reduces drives to their links, in list order, so one comparison covers membership, order and the
// missing mark: a vanished disk reads "2:0:10:0(missing)".
std::vector<std::string> links(const std::vector<tyxDiskInfo>& drives)
{
    std::vector<std::string> found;
    for (const tyxDiskInfo& d : drives)
        found.push_back(d.getOSSCSILink() + (d.getDeviceMissing() ? "(missing)" : ""));
    return found;
}

// Sets just the serial number page and the sg name; the other attributes keep the defaults of
// ScsiDeviceFiles. With an empty sg name the walk reports that it failed to get the generic
// device.
ScsiDeviceFiles sasFiles(const std::string& serial, const std::string& generic)
{
    ScsiDeviceFiles files;
    files.vpdPage80 = vpdPage80(serial);
    files.generic = generic;
    return files;
}

// Model and revision are deliberately shorter than what the disk itself reports, so a test can
// tell which source won: "404Q" here, "HXT7404Q" after the ATA identity was read.
ScsiDeviceFiles sataFiles(const std::string& generic)
{
    ScsiDeviceFiles files;
    files.vendor = "ATA     ";
    files.model = "SAMSUNG MZ7LH480";
    files.rev = "404Q";
    files.vpdPage80 = vpdPage80("S3Z8NB0K123456");
    files.generic = generic;
    files.block = "sdb";
    // Counted in blocks of 512 bytes: 937703088 * 512 = 480103981056, the capacity expected in the
    // drive's JSON.
    files.size = "937703088";
    return files;
}

// Lays out three hosts, of which host 2 alone sits on the controller's own PCI function. Hosts 5
// and 6 have addresses that a loose comparison would confuse with it.
class DiskWalk : public GenericStorageTest {
protected:
    void SetUp() override
    {
        GenericStorageTest::SetUp();
        topology.host(2, controllerPci);
        // Differs from the controller's address in the function digit alone, so a match on bus and
        // device would wrongly accept host 5.
        topology.pciFunction("0000:03:00.1", trevixIds);
        topology.host(5, "0000:03:00.1");
        // The controller's address only inside a longer path component.
        topology.pciFunction("0000:03:00.00", trevixIds);
        topology.host(6, "0000:03:00.00");
    }
    // Runs one discovery on the fixture's controller and checks what must hold after any such
    // walk: it returns 0, no descriptor stays open, and no stored record keeps a handle.
    std::vector<tyxDiskInfo> walk()
    {
        std::vector<tyxDiskInfo> drives { tyxDiskInfo() };  // replaced, not appended to
        EXPECT_EQ(controller->discoverPhysicalDiskInventory(drives), 0);
        EXPECT_EQ(device.stillOpen(), 0);
        // Both stored lists are checked because the system reuses descriptor numbers: a record
        // that kept its old handle could later address a different open file.
        for (const tyxDiskInfo& d : controller->physicalDrivesInventory)
            EXPECT_EQ(d.getOSSGHandle(), -1) << d.getOSSCSILink();
        for (const tyxDiskInfo& d : controller->prevPhysicalDrivesInventory)
            EXPECT_EQ(d.getOSSGHandle(), -1) << d.getOSSCSILink();
        return drives;
    }

    // Created while the fixture is constructed, thus before SetUp() adds the hosts to the
    // topology.
    Held controller { new GenericController };
};

// Links are ordered as text, not by number: "2:0:10:0" precedes "2:0:2:0" because '1' sorts before
// '2'.
TEST_F(DiskWalk, KeepsTheDisksOfTheControllersFunctionInNameOrder)
{
    topology.device(2, 0, 10, 0, sasFiles("ZBX0010", "sg3"));
    topology.device(2, 0, 2, 0, sataFiles("sg2"));
    // The disks on hosts 5 and 6 get no scripted answers. They must be dropped before their nodes
    // are touched, which the count of two opens confirms.
    topology.device(5, 0, 0, 0, sasFiles("ZBX0500", "sg5"));
    topology.device(6, 0, 0, 0, sasFiles("ZBX0600", "sg6"));
    answerSasDisk(device, "/dev/sg3", {});
    answerSataDisk(device, "/dev/sg2", {});
    // The slot text leads to the place in two steps: "2:0:10:0" has slot "1", which becomes bay 1,
    // and the provider returns 00000000000D0001 for that bay.
    controller->slots = { { "2:0:10:0", "1" }, { "2:0:2:0", "2" } };
    locations.bay(controllerPci, 1, "00000000000D0001");
    locations.bay(controllerPci, 2, "00000000000D0002");

    std::vector<tyxDiskInfo> drives = walk();
    EXPECT_EQ(links(drives), (std::vector<std::string> { "2:0:10:0", "2:0:2:0" }));
    ASSERT_EQ(drives.size(), 2u);
    // New drives at places: judged by the synchronisation with their open
    // handles.
    EXPECT_EQ(compactJsonText(tyx::driveInventoryObject(drives[0])),
        R"({"CapacityBytes":1200000860160,"MediaType":"HDD","Model":"ST1200MM0009","Oem":{"PhysicalLocation":)"
        R"("00000000000D0001","Slot":"1"},"PartNumber":"","Protocol":"SAS","Revision":"CN03","SerialNumber":)"
        R"("ZBX0010","Status":{"Health":"OK","State":"Running"}})");
    // Model and revision are the longer ones from the ATA identity, not the "SAMSUNG MZ7LH480" and
    // "404Q" of sysfs, and the protocol has gone from ATA to SATA.
    EXPECT_EQ(compactJsonText(tyx::driveInventoryObject(drives[1])),
        R"({"CapacityBytes":480103981056,"MediaType":"SSD","Model":"SAMSUNG MZ7LH480HAHQ-00005","Oem":)"
        R"({"PhysicalLocation":"00000000000D0002","Slot":"2"},"PartNumber":"","Protocol":"SATA","Revision":)"
        R"("HXT7404Q","SerialNumber":"S3Z8NB0K123456","Status":{"Health":"OK","State":"Running"}})");
    EXPECT_EQ(drives[0].getOSDeviceName(), "/dev/sg3");
    // Host 2 was set up without an ATA port number, which leaves -1 in the record.
    EXPECT_EQ(drives[0].getATADeviceNumber(), -1);
    EXPECT_EQ(drives[1].getATAMajorRevision(), 0x07F0);
    EXPECT_EQ(device.opens(), 2);
    // O_NONBLOCK keeps the open of an sg node from waiting while another process holds it
    // exclusively.
    for (int flags : device.openFlags())
        EXPECT_EQ(flags, O_RDWR | O_NONBLOCK);
    EXPECT_TRUE(pushRequested());  // new drives
    EXPECT_TRUE(debugLine(
        "STOR_CTLR", "Gathering disk inventory for controller @ 0000:03:00.0 [0x28F9005, 0x12009005] [0]."));
    EXPECT_TRUE(debugLine("STOR_CTLR",
        "2:0:10:0: Scsi Link ../../devices/pci0000:00/0000:00:03.0/0000:03:00.0/host2/target2:0:10/2:0:10:0/"
        "scsi_device/2:0:10:0  -- buffer /sys/class/scsi_device/2:0:10:0"));
    EXPECT_TRUE(debugLine(
        "STOR_CTLR", "2:0:10:0: Device is presented by controller 0x28F9005 0x12009005 @ [0000:03:00.0]"));
    EXPECT_TRUE(debugLine(
        "STOR_CTLR", "5:0:0:0: Skipping device since it is not hosted by controller at 0000:03:00.0."));
    EXPECT_TRUE(debugLine(
        "STOR_CTLR", "6:0:0:0: Skipping device since it is not hosted by controller at 0000:03:00.0."));
    EXPECT_TRUE(debugLine("STOR_CTLR",
        "2:0:2:0: Disk Device [/dev/sg2] @ slot [2] on HBA pciloc=[0000:03:00.0]: phyloc=[00000000000D0002] "
        "(slot=[2], ret=[0])"));

    // Gone the next time: a placeholder in the controller's list only.
    topology.removeDevice("2:0:10:0");
    drives = walk();
    EXPECT_EQ(links(drives), (std::vector<std::string> { "2:0:2:0" }));
    // The placeholder follows the disks that were found, although its link sorts first. The list
    // returned by the walk does not contain it.
    EXPECT_EQ(links(controller->getPhysicalDrivesInventory()),
        (std::vector<std::string> { "2:0:2:0", "2:0:10:0(missing)" }));
    // By the end of a walk the previous list has caught up with the current one, so the next walk
    // compares against this state.
    EXPECT_EQ(links(controller->prevPhysicalDrivesInventory), links(controller->physicalDrivesInventory));
    EXPECT_TRUE(pushRequested());
}

// The port number 4 given to the host must arrive in the drive record as its ATA device number.
TEST_F(DiskWalk, DisksOfAnAtaPortCarryItsNumber)
{
    topology.pciFunction("0000:00:17.0", { 0x8086, 0x2826, 0x8086, 0x7270 });
    topology.host(7, "0000:00:17.0", 4);
    topology.device(7, 0, 0, 0, sataFiles("sg2"));
    answerSataDisk(device, "/dev/sg2", {});
    // A second controller is needed because the fixture's own one is bound to another PCI function
    // and would skip host 7.
    Held ahci(new GenericController("0000:00:17.0"));
    std::vector<tyxDiskInfo> drives;
    ahci->discoverPhysicalDiskInventory(drives);
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].getATADeviceNumber(), 4);
    // No place: the synchronisation leaves it unjudged.
    EXPECT_EQ(drives[0].getState(), TYX_STATE_UNKNOWN);
    // Without a slot entry the text is "-1", which converts to bay -1. The provider is still
    // asked, as the recorded query shows, and the location stays at sixteen F digits.
    EXPECT_EQ(drives[0].getSlot(), "-1");
    EXPECT_EQ(drives[0].getPhysicalLocation(), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(locations.bayQueries(), (std::vector<std::pair<std::string, int>> { { "0000:00:17.0", -1 } }));
    EXPECT_EQ(device.stillOpen(), 0);
}

// The entries drop out at different stages: no usable sg name, a node that cannot be opened, a
// rejected model or type, or no link to read. Only 2:0:7:0 gets through.
TEST_F(DiskWalk, SkipsWhatIsNoDiskAndClosesWhatItOpened)
{
    auto files = [](const std::string& generic) { return sasFiles("ZBX", generic); };
    topology.device(2, 0, 3, 0, files(""));
    topology.device(2, 0, 4, 0, files("sg4"));  // no such node
    // The logical drive and the device of type 5 are turned away after their nodes were opened, so
    // these paths must close the descriptor themselves.
    ScsiDeviceFiles logical = files("sg5");
    logical.model = "MR9361 logical Volume 1";
    topology.device(2, 0, 5, 0, logical);
    ScsiDeviceFiles optical = files("sg6");
    optical.type = "5";
    topology.device(2, 0, 6, 0, optical);
    topology.device(2, 0, 7, 0, files("scsi_generic:sg7"));  // the older layout
    // "sg" without a number after it is not accepted as a generic name, so nothing is opened for
    // this entry.
    topology.device(2, 0, 8, 0, files("sgx"));
    // A plain directory where a link is expected makes readlink fail with EINVAL, the 22 in the
    // log line.
    tree.directory("/sys/class/scsi_device/2:0:9:0");
    // Cut at 255 characters, the path of this entry names the next one, a
    // link of its own.
    std::string longName(240, '9');
    // The class directory with its slash has 23 characters, so this path is 23 + 240 = 263 long.
    // The link below has 232 nines and ends at exactly 255, where a truncated copy of this path
    // would end too.
    tree.link("/sys/class/scsi_device/" + longName, "../../devices/pci0000:00/0000:00:03.0/0000:03:00.0/x");
    tree.link("/sys/class/scsi_device/" + longName.substr(0, 232),
        "../../devices/pci0000:00/0000:00:03.0/0000:03:00.0/x");
    // These nodes exist but have no answers scripted. /dev/sg4 is left out, so its open fails with
    // ENOENT, logged as "(-1 2)".
    for (const char* node : { "/dev/sg5", "/dev/sg6" })
        device.addNode(node);
    answerSasDisk(device, "/dev/sg7", {});

    std::vector<tyxDiskInfo> drives = walk();
    ASSERT_EQ(links(drives), (std::vector<std::string> { "2:0:7:0" }));
    EXPECT_EQ(drives[0].getOSDeviceName(), "/dev/sg7");
    EXPECT_EQ(device.opens(), 4);  // sg4 (failed), sg5, sg6, sg7
    // One fewer than the opens, since the failed open of sg4 leaves nothing to close.
    EXPECT_EQ(device.closes(), 3);
    EXPECT_TRUE(debugLine("STOR_CTLR", "2:0:3:0: Failed to get generic device."));
    EXPECT_TRUE(debugLine("STOR_CTLR", "2:0:4:0: Unable to open /dev/sg4: (-1 2). Skipping device."));
    EXPECT_TRUE(infoLine("STOR_CTLR", "2:0:5:0: Skipping logical drive /dev/sg5"));
    EXPECT_TRUE(infoLine("STOR_CTLR", "2:0:6:0: Skipping since it is not a direct-access block device"));
    EXPECT_TRUE(debugLine("STOR_CTLR", "2:0:8:0: Failed to get generic device."));
    EXPECT_TRUE(debugLine(
        "STOR_CTLR", "2:0:9:0: readlink failed! (22) Skipping device /sys/class/scsi_device/2:0:9:0."));
    EXPECT_TRUE(debugLine("STOR_CTLR", "Skipping " + longName + ": path too long."));
    EXPECT_EQ(log.count(longName), 1u);  // nothing else was done with it
}

// Covers the conversion of a slot text to a bay number and the rule that the location provider is
// asked only when the conversion succeeded. The text "-1" is a valid number, so it is asked for
// bay -1.
TEST_F(DiskWalk, SlotTextsAndTheProviderAsked)
{
    struct Case {
        const char* slot;
        // Whether the walk must query the location provider for this text.
        bool asked;
        // The bay after conversion. The prefix 0x is understood, so "0x4" gives 4; a text that
        // cannot be converted leaves -1.
        int bay;
        // The conversion result logged as "ret": 0 on success, -6 for an empty text, -7 for one
        // that does not start with a number.
        int converted;
    } cases[] = {
        { "3", true, 3, 0 },
        { "0x4", true, 4, 0 },
        { "-1", true, -1, 0 },
        { "", false, -1, -6 },
        { "bay 2", false, -1, -7 },
    };
    topology.device(2, 0, 1, 0, sasFiles("ZBX0001", "sg2"));
    answerSasDisk(device, "/dev/sg2", {});
    locations.bay(controllerPci, 3, "00000000000D0003");
    for (const auto& c : cases) {
        controller->slots["2:0:1:0"] = c.slot;
        // Queries pile up over the rounds, so only the growth during this walk tells whether the
        // provider was asked.
        size_t before = locations.bayQueries().size();
        // Removes the lines of earlier rounds, which could otherwise satisfy the check below.
        log.clear();
        std::vector<tyxDiskInfo> drives = walk();
        // The found drive first; placeholders of the earlier slots follow.
        ASSERT_GE(controller->physicalDrivesInventory.size(), 1u) << c.slot;
        std::string location = controller->physicalDrivesInventory[0].getPhysicalLocation();
        // Only bay 3 was given a location. "0x4" therefore converts correctly and still ends with
        // the F digits, like the texts that failed.
        EXPECT_EQ(location, c.bay == 3 ? "00000000000D0003" : "FFFFFFFFFFFFFFFF") << c.slot;
        EXPECT_EQ(locations.bayQueries().size() > before, c.asked) << c.slot;
        EXPECT_TRUE(debugLine("STOR_CTLR",
            "2:0:1:0: Disk Device [/dev/sg2] @ slot [" + std::string(c.slot)
                + "] on HBA pciloc=[0000:03:00.0]: "
                  "phyloc=["
                + location + "] (slot=[" + std::to_string(c.bay) + "], ret=[" + std::to_string(c.converted)
                + "])"))
            << c.slot;
    }
}

// Rejects the disks whose serial number it was told.
class ChoosyController : public GenericController {
public:
    // Relies on the serial number having been read before validation runs. While "rejected" is
    // empty, a disk without a serial number is the one refused.
    bool validatePhysicalDisk(tyxDiskInfo& drive) override { return drive.getSerialNumber() != rejected; }
    std::string rejected;
};

TEST_F(DiskWalk, ARejectedDiskIsClosedAndLeftOut)
{
    std::unique_ptr<ChoosyController, Released> choosy(new ChoosyController);
    choosy->rejected = "ZBX0002";
    topology.device(2, 0, 1, 0, sasFiles("ZBX0001", "sg2"));
    topology.device(2, 0, 2, 0, sasFiles("ZBX0002", "sg3"));
    answerSasDisk(device, "/dev/sg2", {});
    answerSasDisk(device, "/dev/sg3", {});
    std::vector<tyxDiskInfo> drives;
    // Called directly because walk() is tied to the fixture's own controller; the check for open
    // descriptors is therefore repeated below.
    choosy->discoverPhysicalDiskInventory(drives);
    EXPECT_EQ(links(drives), (std::vector<std::string> { "2:0:1:0" }));
    EXPECT_EQ(device.stillOpen(), 0);
    EXPECT_TRUE(debugLine("STOR_CTLR", "2:0:2:0: Not allowed as physical drive during validation."));
}

TEST_F(DiskWalk, ARemovedControllerReturnsItsLastListAndReadsNothing)
{
    topology.device(2, 0, 1, 0, sasFiles("ZBX0001", "sg2"));
    topology.device(2, 0, 2, 0, sasFiles("ZBX0002", "sg3"));
    answerSasDisk(device, "/dev/sg2", {});
    answerSasDisk(device, "/dev/sg3", {});
    controller->slots = { { "2:0:1:0", "1" }, { "2:0:2:0", "2" } };
    // Two walks with a removal in between leave one present disk and one placeholder, so the test
    // can see that the last list comes back whole.
    walk();
    topology.removeDevice("2:0:2:0");
    walk();
    std::vector<tyxDiskInfo> previous = controller->prevPhysicalDrivesInventory;

    // The test goes on using the controller after the removal call, so it takes a reference of its
    // own first.
    controller->addRef();
    controller->processDeviceRemoval();
    // A disk that a real walk would try to open. The unchanged open count and its absence from the
    // result show that nothing was scanned.
    topology.device(2, 0, 3, 0, sasFiles("ZBX0003", "sg4"));
    int opens = device.opens();
    std::vector<tyxDiskInfo> drives;
    EXPECT_EQ(controller->discoverPhysicalDiskInventory(drives), 0);
    // Unlike an ordinary walk, which returns just the disks it found, this result includes the
    // placeholder.
    ASSERT_EQ(links(drives), (std::vector<std::string> { "2:0:1:0", "2:0:2:0(missing)" }));
    EXPECT_EQ(compactJsonText(drives[0].getVariableData()),
        compactJsonText(controller->physicalDrivesInventory[0].getVariableData()));
    EXPECT_EQ(links(controller->prevPhysicalDrivesInventory), links(previous));
    EXPECT_EQ(device.opens(), opens);
    EXPECT_TRUE(
        debugLine("STOR_CTLR", "0000:03:00.0: Return last known PD inventory for removed controller."));
}

// Finding no disks must not end the walk early: the synchronisation still has to turn the vanished
// disk into a placeholder.
TEST_F(DiskWalk, AnEmptyDeviceClassStillSynchronises)
{
    topology.device(2, 0, 1, 0, sasFiles("ZBX0001", "sg2"));
    answerSasDisk(device, "/dev/sg2", {});
    controller->slots = { { "2:0:1:0", "1" } };
    walk();
    // Reading the flag clears it. The request raised by the first walk is consumed here, so the
    // one expected below must come from the removal.
    pushRequested();
    topology.removeDevice("2:0:1:0");
    EXPECT_TRUE(walk().empty());
    EXPECT_EQ(
        links(controller->getPhysicalDrivesInventory()), (std::vector<std::string> { "2:0:1:0(missing)" }));
    EXPECT_TRUE(pushRequested());
    // A class directory that does not exist is treated like an empty one: the walk still returns 0
    // and the placeholder stays.
    tree.remove("/sys/class/scsi_device");
    EXPECT_TRUE(walk().empty());
    EXPECT_EQ(
        links(controller->getPhysicalDrivesInventory()), (std::vector<std::string> { "2:0:1:0(missing)" }));
    // The disk was already marked missing, so this walk changes nothing and asks for no push.
    EXPECT_FALSE(pushRequested());
}

// Calls the identification functions directly, without a walk, so the tests supply the descriptor
// and the record themselves.
class DiskIdentity : public GenericStorageTest {
protected:
    void SetUp() override
    {
        GenericStorageTest::SetUp();
        topology.host(2, controllerPci);
    }
    // The link has to be set because discoverATADiskIdentity() gets no separate name; its log line
    // starts with the link from the record.
    static tyxDiskInfo fresh(const std::string& link)
    {
        tyxDiskInfo disk;
        disk.setOSSCSILink(link);
        return disk;
    }
    // Counts the MODE SENSE(6) commands, operation code 0x1A, sent since the test began. The total
    // keeps growing, so callers compare it before and after a step.
    size_t modeSenses() const
    {
        size_t n = 0;
        for (const SgCall& call : device.sgCalls())
            n += call.cdb[0] == 0x1A;
        return n;
    }

    // One descriptor serves a whole test; the answers behind /dev/sg2 are scripted anew for the
    // cases.
    int fd = device.openDisk("/dev/sg2");
};

// The vendor text must equal "ATA" padded to eight characters to settle the protocol without a
// command. The unpadded and the longer text both fall through to the mode page.
TEST_F(DiskIdentity, ProtocolFromTheVendorTextOrThePortModePage)
{
    struct Case {
        const char* vendor;
        int identifier;  // -1: the mode page is rejected
        std::string protocol;
        bool modeSense;
        // Separate from the stored text: identifier 15 is stored as "0xf" and still reported as
        // unidentified, while 11 is stored as "0xb" without that message.
        bool unidentified;
    } cases[] = {
        { "ATA     ", 6, "ATA", false, false },
        { "ATA", 6, "SAS", true, false },
        { "ATA     x", 6, "SAS", true, false },
        { "SEAGATE ", 8, "ATA", true, false },
        { "SEAGATE ", 15, "0xf", true, true },
        { "SEAGATE ", 11, "0xb", true, false },
        { "SEAGATE ", 0, "Fibre Channel", true, false },
        { "SEAGATE ", -1, "", true, true },
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        ScsiDeviceFiles files;
        files.vendor = c.vendor;
        // The case index becomes the target number, so the last case, k = 7, is the 2:0:7:0 looked
        // for after the loop.
        std::string name = topology.device(2, 0, static_cast<int>(k), 0, files);
        SasDisk disk;
        disk.protocol = c.identifier;
        answerSasDisk(device, "/dev/sg2", disk);
        // Has to follow answerSasDisk(), since it puts a rejection in place of the mode page
        // answer. The command bytes ask for page 0x19 with room for 255 bytes.
        if (c.identifier < 0)
            device.answer("/dev/sg2", { 0x1A, 0x08, 0x19, 0x00, 0xFF, 0x00 }, 255, rejectedCommand());
        size_t before = modeSenses();
        log.clear();
        tyxDiskInfo record = fresh(name);
        discoverDiskProtocol(name.c_str(), "/dev/sg2", fd, record);
        EXPECT_EQ(record.getProtocol(), c.protocol) << k;
        EXPECT_EQ(modeSenses() > before, c.modeSense) << k;
        EXPECT_EQ(debugLine("STOR_CTLR", name + ": Unable to identify disk protocol."), c.unidentified) << k;
    }
    EXPECT_TRUE(debugLine("STOR_CTLR", "2:0:7:0: Unable to identify disk protocol."));
    EXPECT_EQ(std::string(SCSI_Protocol_Identifiers[4]), "SCSI RDMA Protocol");
}

TEST_F(DiskIdentity, AtaIdentityReplacesTheSysfsValues)
{
    // Starts from one common disk and applies a single change, so a differing result can be traced
    // to that change. The model is one that has a part number.
    auto sata = [](auto change) {
        SataDisk d;
        d.model = "TYXD001HA0";
        change(d);
        return d;
    };
    struct Case {
        const char* name;
        SataDisk disk;
        // Becomes "SATA" only if the Serial ATA word holds a reported value; with 0 or 0xFFFF the
        // earlier "ATA" stays.
        std::string protocol;
        // "sysfs" means that the value set before the call must survive: the rate 0x400 is neither
        // 1 nor a valid rotation rate.
        std::string media;
        int32_t revision;
        // Bit 9 of the major revision decides between these cases: 0x01F0 has bits 4 to 8 and
        // gives "Non ACS-2", while 0x03F0 adds bit 9.
        const char* release;
    } cases[] = {
        { "SATA SSD", sata([](SataDisk&) {}), "SATA", "SSD", 0x07F0, "ACS-2 or later" },
        { "rotating", sata([](SataDisk& d) { d.rotation = 7200; }), "SATA", "HDD", 0x07F0, "ACS-2 or later" },
        { "rate 0x400", sata([](SataDisk& d) { d.rotation = 0x0400; }), "SATA", "sysfs", 0x07F0,
            "ACS-2 or later" },
        { "no Serial ATA word", sata([](SataDisk& d) { d.capabilities = 0; }), "ATA", "SSD", 0x07F0,
            "ACS-2 or later" },
        { "Serial ATA word not reported", sata([](SataDisk& d) { d.capabilities = 0xFFFF; }), "ATA", "SSD",
            0x07F0, "ACS-2 or later" },
        { "bits 4 to 8", sata([](SataDisk& d) { d.majorRevision = 0x01F0; }), "SATA", "SSD", 496,
            "Non ACS-2" },
        { "bit 9", sata([](SataDisk& d) { d.majorRevision = 0x03F0; }), "SATA", "SSD", 0x03F0,
            "ACS-2 or later" },
    };
    for (const auto& c : cases) {
        answerSataDisk(device, "/dev/sg2", c.disk);
        tyxDiskInfo disk = fresh("2:0:0:0");
        // Marker values, to show which fields the ATA identity overwrites and which it leaves
        // alone.
        disk.setSerialNumber("sysfs");
        disk.setModel("sysfs");
        disk.setMediaType("sysfs");
        disk.setProtocol("ATA");
        log.clear();
        discoverATADiskIdentity(fd, disk);
        EXPECT_EQ(disk.getProtocol(), c.protocol) << c.name;
        EXPECT_EQ(disk.getMediaType(), c.media) << c.name;
        EXPECT_EQ(disk.getATAMajorRevision(), c.revision) << c.name;
        EXPECT_EQ(disk.getSerialNumber(), "S3Z8NB0K123456") << c.name;
        EXPECT_EQ(disk.getRevision(), "HXT7404Q") << c.name;
        EXPECT_EQ(disk.getModel(), "TYXD001HA0") << c.name;
        EXPECT_EQ(disk.getPartNumber(), "TYX-PN-D001") << c.name;
        EXPECT_TRUE(log.contains("[" + std::string(c.release) + "]")) << c.name;
        EXPECT_TRUE(debugLine("STOR_CTLR", "Gathering inventory from ATA device.")) << c.name;
    }
    // The log was cleared at the start of each round, so this line belongs to the last case, hence
    // the revision 0x3F0.
    EXPECT_TRUE(debugLine("STOR_CTLR",
        "2:0:0:0: ATA Info: Serial#=S3Z8NB0K123456 FW=HXT7404Q Model=TYXD001HA0 Part#=TYX-PN-D001 NMRR=0x1 "
        "Capability=0x50E ATA_Rev=0x3F0 [ACS-2 or later]"));

    // IDENTIFY fails: what sysfs gave stays.
    SataDisk failing;
    failing.identifyFails = true;
    answerSataDisk(device, "/dev/sg2", failing);
    tyxDiskInfo disk = fresh("2:0:0:0");
    disk.setSerialNumber("sysfs");
    disk.setProtocol("ATA");
    log.clear();
    discoverATADiskIdentity(fd, disk);
    EXPECT_EQ(disk.getSerialNumber(), "sysfs");
    EXPECT_EQ(disk.getProtocol(), "ATA");
    EXPECT_EQ(disk.getMediaType(), "");
    EXPECT_EQ(disk.getATAMajorRevision(), 0);
    // Even the "Gathering inventory" line is absent, so nothing is announced until IDENTIFY has
    // succeeded.
    EXPECT_FALSE(log.contains("STOR_CTLR"));
}

TEST_F(DiskIdentity, SysfsIdentity)
{
    std::vector<uint8_t> inquiry(96, 0);
    // The additional length counts the bytes after the fifth: 91 + 5 = 96, the size of the buffer.
    inquiry[4] = 91;
    std::string inquirySerial = "  INQ000000000000042";
    // The serial number lies in the vendor specific part of the inquiry data, from byte 36. Its
    // two leading spaces test the trimming.
    std::copy(inquirySerial.begin(), inquirySerial.end(), inquiry.begin() + 36);
    struct Case {
        const char* name;
        // Empty means that the page is absent, and the serial number then comes from the inquiry
        // data. A page that is present but blank does not cause that fallback.
        std::vector<uint8_t> page80;
        std::string model;
        std::string size;  // "-": no size attribute; "": no block device
        std::string serial;
        std::string storedModel;
        // Looked up with the model text: trailing spaces do no harm, but the case with leading
        // spaces expects no part number although the stored model is the same.
        std::string part;
        // Blocks times 512 in 64 bits. 36028797018963968 is 2^55 and would give 2^64, which wraps,
        // so the capacity stays 0. One block less gives 2^64 - 512, the largest value that fits.
        uint64_t capacity;
    } cases[] = {
        { "page 80h", vpdPage80(" ZBX0001 "), "TYXD001HA0  ", "8388608", "ZBX0001", "TYXD001HA0",
            "TYX-PN-D001", uint64_t { 1 } << 32 },
        { "blank page 80h: no inquiry", vpdPage80("    "), "  TYXD001HA0  ", "2343751680", "", "TYXD001HA0",
            "", 1200000860160 },
        { "inquiry", {}, "TYXD002HA0", "-", "INQ000000000000042", "TYXD002HA0", "TYX-PN-D002", 0 },
        { "no block device", vpdPage80("Z"), "   ", "", "Z", "", "", 0 },
        { "a count that would wrap", vpdPage80("Z"), "M", "36028797018963968", "Z", "M", "", 0 },
        { "the largest count", vpdPage80("Z"), "M", "36028797018963967", "Z", "M", "", 0xFFFFFFFFFFFFFE00u },
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        ScsiDeviceFiles files;
        files.vpdPage80 = c.page80;
        files.inquiry = inquiry;
        files.model = c.model;
        files.rev = " CN03 ";
        files.block = c.size.empty() ? "" : "sda";
        files.size = c.size == "-" ? "" : c.size;
        std::string name = topology.device(2, 0, static_cast<int>(k), 0, files);
        // Takes away the size attribute alone and keeps the block device, which makes this a
        // different case from having no block device at all.
        if (c.size == "-")
            tree.remove("/sys/devices/pci0000:00/0000:00:03.0/0000:03:00.0/host2/target2:0:"
                + std::to_string(k) + "/" + name + "/block/sda/size");
        tyxDiskInfo disk = fresh(name);
        discoverSysfsDiskIdentity(name.c_str(), disk);
        EXPECT_EQ(disk.getSerialNumber(), c.serial) << c.name;
        EXPECT_EQ(disk.getModel(), c.storedModel) << c.name;
        EXPECT_EQ(disk.getPartNumber(), c.part) << c.name;
        EXPECT_EQ(disk.getCapacityBytes(), c.capacity) << c.name;
        EXPECT_EQ(disk.getRevision(), "CN03") << c.name;
    }
    // The log shows the text as read, spaces included, while the record holds it trimmed. The log
    // is not cleared in this test, so lines from different cases can be checked here.
    EXPECT_TRUE(debugLine("STOR_CTLR", "2:0:0:0: Disk serialnum from page 80:  ZBX0001 "));
    EXPECT_TRUE(debugLine("STOR_CTLR", "2:0:2:0: Disk serialnum from inquiry:   INQ000000000000042"));
    EXPECT_TRUE(debugLine("STOR_CTLR", "2:0:1:0: Disk Model   TYXD001HA0  "));
    EXPECT_TRUE(debugLine("STOR_CTLR", "2:0:0:0: Drv size 8388608 Blocks, 4294967296 bytes"));
    EXPECT_TRUE(debugLine("STOR_CTLR", "2:0:0:0: SCSI PhyDrvFWRev  CN03 "));

    // A capacity already known is not read again.
    tyxDiskInfo known = fresh("2:0:0:0");
    // 512 cannot be confused with the 4294967296 bytes that sysfs would give for this device.
    known.setCapacityBytes(512);
    discoverSysfsDiskIdentity("2:0:0:0", known);
    EXPECT_EQ(known.getCapacityBytes(), 512u);
}

// A rate of 1 means SSD and 0x0401 to 0xFFFE means HDD. The values just outside that range, 0x0400
// and 0xFFFF, and the value 0 leave the media type empty and are logged.
TEST_F(DiskIdentity, MediaTypeFromTheRotationRate)
{
    topology.device(2, 0, 0, 0);
    struct Case {
        int rate;  // -1: the page is rejected
        std::string media;
        // The rejected page shows 0xfffffff9, which is the error code -7 printed as an unsigned
        // 32-bit number.
        const char* line;
    } cases[] = {
        { 1, "SSD", nullptr },
        { 0x0401, "HDD", nullptr },
        { 0xFFFE, "HDD", nullptr },
        { 0x0400, "", "2:0:0:0: Unable to determine media type (0x400)." },
        { 0, "", "2:0:0:0: Unable to determine media type (0x0)." },
        { 0xFFFF, "", "2:0:0:0: Unable to determine media type (0xffff)." },
        { -1, "", "2:0:0:0: Unable to determine media type (0xfffffff9)." },
    };
    for (const auto& c : cases) {
        SasDisk disk;
        disk.rotation = c.rate;
        answerSasDisk(device, "/dev/sg2", disk);
        // Replaces the answer for inquiry page 0xB1, the source of the rotation rate, so it must
        // come after answerSasDisk().
        if (c.rate < 0)
            device.answer("/dev/sg2", { 0x12, 0x01, 0xB1, 0x00, 0xFC, 0x00 }, 252, rejectedCommand());
        tyxDiskInfo record = fresh("2:0:0:0");
        discoverDiskMediaType("2:0:0:0", fd, record);
        EXPECT_EQ(record.getMediaType(), c.media) << c.rate;
        if (c.line) {
            EXPECT_TRUE(debugLine("STOR_CTLR", c.line)) << c.rate;
        }
    }
}

}  // namespace
