/*
 * Checks the storage inventory records by filling them through their setters and comparing their
 * JSON views with exact text. The sample functions build one populated record per kind, and the
 * JSON tests pass these to the views while a log capture fixes whether debug logging is on,
 * because the enclosure view depends on it. Further tests read the views through base class
 * references, where virtual dispatch decides what comes out. The record tests leave JSON mostly
 * aside and cover default values, the independence of copies, and the port and member lists,
 * including indexes beyond their end.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <json/json.h>

#include "daemon/JsonText.h"
#include "storage/tyxStorageInventory.h"
#include "tests/support/LogCapture.h"

namespace {

using tyx::compactJsonText;

// The text fields hold different values, so a view that mixes two of them up fails its comparison.
// The chipset ID, the board ID, the event text and the port are absent from the inventory view;
// the event text appears only in the payload. The one port counts in the copy test, which adds two
// more and expects three.
tyxStorageControllerInfo sampleController()
{
    tyxStorageControllerInfo controller;
    controller.setModel("M");
    controller.setSerialNumber("S");
    controller.setPartNumber("P");
    controller.setFirmwareVersion("F");
    controller.setProtocol("SAS/SATA");
    controller.setChipsetID(0x005D1000);
    controller.setBoardID(0x93631000);
    controller.setState(TYX_STATE_RUNNING);
    controller.setHealth(TYX_HEALTH_OK);
    controller.setPhysicalLocation("0123456789ABCDEF");
    controller.setDescription("PCI 0000:5e:00.0 r001u01p2i03");
    controller.setEventInfoString("ports online");
    tyxStorageControllerPortInfo port;
    port.setOSInstanceName("/sys/class/scsi_host/host2");
    controller.addControllerPort(port);
    return controller;
}

// The part number is left unset, so the drive payload must still carry the key with an empty text.
// The device name and the handle 7 appear in no view and are checked through their getters in the
// copy test.
tyxDiskInfo sampleDrive()
{
    tyxDiskInfo drive;
    drive.setSerialNumber("4QM7TRW2");
    drive.setModel("KD42000517QX");
    // This is larger than a 32-bit integer can hold, so the payload text also shows that the
    // capacity is written in full and as a whole number.
    drive.setCapacityBytes(1000204886016ULL);
    drive.setProtocol("SAS/SATA");
    drive.setMediaType("HDD");
    drive.setRevision("KQ17");
    drive.setSlot("2");
    drive.setPhysicalLocation("FFFFFFFFFFFFFFFF");
    drive.setState(TYX_STATE_FAILED);
    drive.setHealth(TYX_HEALTH_CRITICAL);
    drive.setOSDeviceName("/dev/sdb");
    drive.setOSSGHandle(7);
    drive.setEventInfoString("failed");
    return drive;
}

// Members are added in the order given, and the payload must keep that order: B2, A1 comes out as
// B2, A1, not sorted. An empty vector gives a volume whose view has no Drives key at all, rather
// than an empty array.
tyxLogicalDiskInfo sampleVolume(std::vector<std::string> members)
{
    tyxLogicalDiskInfo volume;
    volume.setDurableName("6D41");
    volume.setRAIDLevel("RAID1");
    volume.setCapacityBytes(999653638144ULL);
    for (const auto& member : members)
        volume.addPhysicalDisk(member);
    volume.setDeviceName("/dev/sde");
    // The expected volume texts hold no description, so this wording would show up in a failed
    // comparison if a view began to write it.
    volume.setDescription("not written");
    volume.setState(TYX_STATE_OPTIMAL);
    volume.setHealth(TYX_HEALTH_OK);
    return volume;
}

// State and health are left unset here, which is why the inventory text expects Unknown for both.
// The bay and segment counts are set, but they show up only in the test that turns debug logging
// on.
tyxStorageEnclosureInfo sampleEnclosure()
{
    tyxStorageEnclosureInfo enclosure;
    enclosure.setFirmwareVersion("1.0");
    enclosure.setModel("8 SFF");
    enclosure.setType("Backplane");
    enclosure.setPartNumber("EP");
    enclosure.setSerialNumber("ES");
    enclosure.setBox(1);
    enclosure.setBayCount(8);
    enclosure.setSegmentCount(2);
    enclosure.setPhysicalLocation("00000000000000AB");
    enclosure.setControllerPCILocation("0000:5e:00.0");
    enclosure.setEnclosureType(TYX_ENCLOSURE_TYPE_CHASSIS_INTERNAL);
    return enclosure;
}

// Each view written compactly, against its exact text (debug logging off).
TEST(StorageInventoryJson, ViewsOfTheRecords)
{
    // The capture has to be in place before a view runs: with debug logging on, the enclosure
    // texts below would gain BayCount and SegmentCount and no longer match.
    tyx::test::LogCapture log { "Info", false };
    struct Case {
        const char* what;
        // A function rather than a value, so each view is made inside the loop from a fresh
        // temporary record and the cases can't affect one another.
        std::function<Json::Value()> view;
        const char* text;
    } cases[] = {
        { "controller inventory", [] { return tyx::controllerInventoryObject(sampleController()); },
            R"({"FirmwareVersion":"F","Model":"M","Oem":{"Description":"PCI 0000:5e:00.0 r001u01p2i03",)"
            R"("PhysicalLocation":"0123456789ABCDEF"},"PartNumber":"P","Protocol":"SAS/SATA","SerialNumber":"S",)"
            R"("Status":{"Health":"OK","State":"Running"}})" },
        { "controller payload", [] { return sampleController().getVariableData(); },
            R"({"Data":{"FirmwareVersion":"F","Model":"M","Oem":{"Description":"PCI 0000:5e:00.0 r001u01p2i03",)"
            R"("PhysicalLocation":"0123456789ABCDEF"},"PartNumber":"P","Protocol":"SAS/SATA","SerialNumber":"S"},)"
            R"("EventInfo":"ports online","Type":"Controller"})" },
        { "default drive inventory", [] { return tyx::driveInventoryObject(tyxDiskInfo()); },
            R"({"CapacityBytes":0,"MediaType":"","Model":"","Oem":{"PhysicalLocation":"","Slot":"-1"},)"
            R"("PartNumber":"","Protocol":"","Revision":"","SerialNumber":"",)"
            R"("Status":{"Health":"Unknown","State":"Unknown"}})" },
        { "drive payload", [] { return sampleDrive().getVariableData(); },
            R"({"Data":{"CapacityBytes":1000204886016,"MediaType":"HDD","Model":"KD42000517QX",)"
            R"("Oem":{"PhysicalLocation":"FFFFFFFFFFFFFFFF","Slot":"2"},"PartNumber":"","Protocol":"SAS/SATA",)"
            R"("Revision":"KQ17","SerialNumber":"4QM7TRW2"},"EventInfo":"failed","Type":"Drive"})" },
        { "volume without members", [] { return tyx::volumeInventoryObject(sampleVolume({})); },
            R"({"CapacityBytes":999653638144,"DurableName":"6D41","Oem":{"DeviceName":"/dev/sde"},)"
            R"("Status":{"Health":"OK","State":"Optimal"},"VolumeType":"RAID1"})" },
        { "volume payload with two members", [] { return sampleVolume({ "B2", "A1" }).getVariableData(); },
            R"({"Data":{"CapacityBytes":999653638144,"Drives":["B2","A1"],"DurableName":"6D41",)"
            R"("Oem":{"DeviceName":"/dev/sde"},"VolumeType":"RAID1"},"EventInfo":"","Type":"Volume"})" },
        { "enclosure inventory", [] { return sampleEnclosure().getInventoryData(); },
            R"({"FirmwareVersion":"1.0","Model":"8 SFF","Oem":{"Box":1,"PhysicalLocation":"00000000000000AB"},)"
            R"("PartNumber":"EP","SerialNumber":"ES","Status":{"Health":"Unknown","State":"Unknown"},)"
            R"("Type":"Backplane"})" },
        { "enclosure payload", [] { return sampleEnclosure().getVariableData(); },
            R"({"Data":{"FirmwareVersion":"1.0","Model":"8 SFF","Oem":{"Box":1,"PhysicalLocation":"00000000000000AB"},)"
            R"("PartNumber":"EP","SerialNumber":"ES","Type":"Backplane"},"EventInfo":"","Type":"StorageEnclosure"})" },
        { "state and health beyond the tables", [] {
             // 200 and 9 stand for values with no name of their own. The view must fall back to
             // Unknown for them, just as it does for a record that was never filled.
             tyxStatusInfo status;
             status.setState(static_cast<TYX_RESOURCE_STATE>(200));
             status.setHealth(static_cast<TYX_RESOURCE_HEALTH>(9));
             return status.getInventoryData();
         },
            R"({"Health":"Unknown","State":"Unknown"})" },
    };
    // Json::Value keeps object members sorted by key, so the expected texts list their keys
    // alphabetically and don't depend on the order in which a view adds them.
    for (const Case& c : cases)
        EXPECT_EQ(compactJsonText(c.view()), c.text) << c.what;
}

TEST(StorageInventoryJson, EnclosureCountsOnlyWhileDebugLoggingIsOn)
{
    tyx::test::LogCapture log { "Info", true };
    // The qualified name picks this base class's view without virtual dispatch, so only the OEM
    // part is written and not the whole enclosure.
    EXPECT_EQ(compactJsonText(sampleEnclosure().tyxStorageEnclosureOEMInfo::getInventoryData()),
        R"({"BayCount":8,"Box":1,"PhysicalLocation":"00000000000000AB","SegmentCount":2})");
}

TEST(StorageInventoryJson, ViewsOfThePartsAndThePort)
{
    tyx::test::LogCapture log { "Info", false };
    // The records are named objects because the table calls views of their base parts. Each
    // qualified call runs exactly that class's version, even where the full record overrides it.
    tyxDiskInfo drive = sampleDrive();
    tyxStorageControllerInfo controller = sampleController();
    tyxLogicalDiskInfo volume = sampleVolume({ "A1" });
    tyxStorageControllerPortInfo port;
    // A state is set so that the null expected from both port views can't be put down to the port
    // being empty.
    port.setState(TYX_STATE_RUNNING);
    struct Case {
        const char* what;
        // Held as a value, so the views are computed while the table is built; the records above
        // must be complete by then.
        Json::Value view;
        const char* text;
    } cases[] = {
        { "status part", drive.tyxStatusInfo::getInventoryData(), R"({"Health":"Critical","State":"Failed"})" },
        { "drive status payload", drive.tyxDiskStatusInfo::getVariableData(),
            R"({"Health":"Critical","State":"Failed"})" },
        { "drive status inventory", drive.tyxDiskStatusInfo::getInventoryData(), "null" },
        { "drive location", drive.tyxDiskPhyLoc::getVariableData(),
            R"({"PhysicalLocation":"FFFFFFFFFFFFFFFF","Slot":"2"})" },
        { "drive location inventory", drive.tyxDiskPhyLoc::getInventoryData(), "null" },
        { "controller location", controller.tyxIOControllerPhyLoc::getVariableData(),
            R"({"Description":"PCI 0000:5e:00.0 r001u01p2i03","PhysicalLocation":"0123456789ABCDEF"})" },
        { "controller location inventory", controller.tyxIOControllerPhyLoc::getInventoryData(), "null" },
        { "volume OEM", volume.tyxLogicalDiskOEMInfo::getVariableData(), R"({"DeviceName":"/dev/sde"})" },
        { "volume OEM inventory", volume.tyxLogicalDiskOEMInfo::getInventoryData(), "null" },
        { "port payload", port.getVariableData(), "null" },
        { "port inventory", port.getInventoryData(), "null" },
        { "controller inventory view", controller.getInventoryData(), "null" },
        { "drive inventory view", drive.getInventoryData(), "null" },
        { "volume inventory view", volume.getInventoryData(), "null" },
    };
    // A view that returns a null Json::Value is written as the bare text null, which differs from
    // an empty object.
    for (const Case& c : cases)
        EXPECT_EQ(compactJsonText(c.view), c.text) << c.what;
}

// The event operations take any record as the virtual base: its views must
// be the record's own, and must not recurse into themselves.
TEST(StorageInventoryJson, ViewsThroughTheVirtualBaseAreTheRecordsOwn)
{
    tyx::test::LogCapture log { "Info", false };
    tyxDiskInfo drive = sampleDrive();
    const tyxInventoryBase& base = drive;
    EXPECT_EQ(base.getVariableData(), drive.getVariableData());
    EXPECT_EQ(base.getVariableData()["Type"], "Drive");
    // The same base class as in the qualified status call of the previous test, but called
    // normally. Dispatch now reaches the drive's full payload, with its Type key, instead of the
    // bare health and state.
    const tyxStatusInfo& statusPart = drive;
    EXPECT_EQ(statusPart.getVariableData()["Type"], "Drive");

    // A driver's getter override reaches the view.
    struct Renamed : tyxDiskInfo {
        // The payload must ask for the model through the virtual getter. If it read the stored
        // field instead, it would show the empty default here.
        std::string getModel() const override { return "renamed"; }
    } renamed;
    EXPECT_EQ(renamed.getVariableData()["Data"]["Model"], "renamed");
}

TEST(StorageInventoryRecords, Defaults)
{
    tyxStorageControllerInfo controller;
    tyxStorageControllerPortInfo port;
    tyxDiskInfo drive;
    tyxLogicalDiskInfo volume;
    tyxStorageEnclosureInfo enclosure;
    // Pointers to the shared status base let one loop check the five kinds of record. The event
    // state and health are separate values from the current ones and have their own defaults.
    for (const tyxStatusInfo* status :
        std::vector<const tyxStatusInfo*> { &controller, &port, &drive, &volume, &enclosure }) {
        EXPECT_EQ(status->getState(), TYX_STATE_UNKNOWN);
        EXPECT_EQ(status->getHealth(), TYX_HEALTH_UNKNOWN);
        EXPECT_EQ(status->getEventState(), TYX_STATE_UNKNOWN);
        EXPECT_EQ(status->getEventHealth(), TYX_HEALTH_UNKNOWN);
    }
    EXPECT_EQ(controller.getChipsetID(), 0u);
    EXPECT_EQ(controller.getBoardID(), 0u);
    EXPECT_EQ(controller.getControllerPortListSize(), 0u);
    EXPECT_EQ(controller.getModel(), "");
    EXPECT_EQ(port.getATADeviceNumber(), -1);
    EXPECT_EQ(port.getLastRecoveryTimestamp(), 0);
    // The drive's slot is text, so its unset value is the string "-1", while the enclosure's box
    // further down is the number -1.
    EXPECT_EQ(drive.getSlot(), "-1");
    EXPECT_EQ(drive.getATADeviceNumber(), -1);
    EXPECT_EQ(drive.getOSSGHandle(), -1);
    EXPECT_EQ(drive.getCapacityBytes(), 0u);
    // These two start as true, unlike the missing and deleted flags below, so a drive counts as
    // supporting both pages until something says otherwise.
    EXPECT_TRUE(drive.getIfTempPageSupported());
    EXPECT_TRUE(drive.getIfSSDWearPageSupported());
    EXPECT_FALSE(drive.getDeviceMissing());
    EXPECT_EQ(volume.getPhysicalDiskListSize(), 0u);
    EXPECT_FALSE(volume.getDeviceMissing());
    EXPECT_FALSE(volume.getDeletedEventReceived());
    EXPECT_EQ(enclosure.getBox(), -1);
    EXPECT_EQ(enclosure.getEnclosureType(), TYX_ENCLOSURE_TYPE_UNKNOWN);
}

TEST(StorageInventoryRecords, CopiesShareNothing)
{
    tyxStorageControllerInfo source = sampleController();
    // With the port from the sample this makes three, so index 1 is host3, an entry in the middle
    // of the list.
    for (const char* name : { "/sys/class/scsi_host/host3", "/sys/class/scsi_host/host4" }) {
        tyxStorageControllerPortInfo port;
        port.setOSInstanceName(name);
        source.addControllerPort(port);
    }
    tyxStorageControllerInfo copy(source);
    // The port is taken out as a separate object. The new driver name reaches the copy's list only
    // through setControllerPort, and must not reach the source's list.
    tyxStorageControllerPortInfo changed = copy.getControllerPort(1);
    changed.setDriverName("changed");
    copy.setControllerPort(1, changed);
    copy.setModel("other");
    EXPECT_EQ(source.getControllerPort(1).getDriverName(), "");
    EXPECT_EQ(source.getModel(), "M");
    // Declared first and assigned afterwards, so that the assignment operator runs; an initialiser
    // would use the copy constructor, which is covered above.
    tyxStorageControllerInfo assigned;
    assigned = source;
    EXPECT_EQ(compactJsonText(tyx::controllerInventoryObject(assigned)),
        compactJsonText(tyx::controllerInventoryObject(source)));
    // The chipset ID and the ports aren't part of the JSON just compared, so they need checks of
    // their own.
    EXPECT_EQ(assigned.getChipsetID(), 0x005D1000u);
    EXPECT_EQ(assigned.getControllerPortListSize(), 3u);

    tyxLogicalDiskInfo volume = sampleVolume({ "A1", "B2" });
    tyxLogicalDiskInfo volumeCopy(volume);
    volumeCopy.setPhysicalDisk(0, "Z9");
    EXPECT_EQ(volume.getPhysicalDisk(0), "A1");

    tyxDiskInfo drive = sampleDrive();
    tyxDiskInfo driveCopy(drive);
    EXPECT_EQ(driveCopy.getOSSGHandle(), 7);
    EXPECT_EQ(driveCopy.getOSDeviceName(), "/dev/sdb");
    EXPECT_EQ(driveCopy.getEventInfoString(), "failed");
}

TEST(StorageInventoryRecords, ListOperations)
{
    tyx::test::LogCapture log;
    tyxStorageControllerInfo controller;
    for (const char* name : { "a", "b", "c" }) {
        tyxStorageControllerPortInfo port;
        port.setOSInstanceName(name);
        controller.addControllerPort(port);
    }
    // Removing the first of a, b, c moves the others down: b is then index 0 and c index 1.
    // Indexes held from before a deletion no longer name the same port.
    controller.deleteControllerPort(0);
    ASSERT_EQ(controller.getControllerPortListSize(), 2u);
    EXPECT_EQ(controller.getControllerPort(0).getOSInstanceName(), "b");
    EXPECT_EQ(controller.getControllerPort(1).getOSInstanceName(), "c");

    // Each field set here differs from its default, so a field lost while storing the port or
    // reading it back shows up below.
    tyxStorageControllerPortInfo replacement;
    replacement.setOSInstanceName("d");
    replacement.setState(TYX_STATE_OFFLINE);
    replacement.setHealth(TYX_HEALTH_CRITICAL);
    replacement.setEventState(TYX_STATE_FAILED);
    replacement.setEventHealth(TYX_HEALTH_WARNING);
    replacement.setDriverName("drv");
    replacement.setLastRecoveryTimestamp(123);
    replacement.setATADeviceNumber(4);
    controller.setControllerPort(1, replacement);
    tyxStorageControllerPortInfo stored = controller.getControllerPort(1);
    EXPECT_EQ(stored.getOSInstanceName(), "d");
    EXPECT_EQ(stored.getState(), TYX_STATE_OFFLINE);
    EXPECT_EQ(stored.getHealth(), TYX_HEALTH_CRITICAL);
    EXPECT_EQ(stored.getEventState(), TYX_STATE_FAILED);
    EXPECT_EQ(stored.getEventHealth(), TYX_HEALTH_WARNING);
    EXPECT_EQ(stored.getDriverName(), "drv");
    EXPECT_EQ(stored.getLastRecoveryTimestamp(), 123);
    EXPECT_EQ(stored.getATADeviceNumber(), 4);
    EXPECT_EQ(controller.getControllerPort(0).getOSInstanceName(), "b");
    controller.deleteControllerPort(1);
    EXPECT_EQ(controller.getControllerPortVector().size(), 1u);

    // Beyond the end: logged, nothing changes.
    controller.deleteControllerPort(5);
    // With one entry left, index 1 equals the size and is the first invalid one. Setting there
    // must not append, and reading there gives a default port with an empty name.
    controller.setControllerPort(1, replacement);
    EXPECT_EQ(controller.getControllerPort(1).getOSInstanceName(), "");
    EXPECT_EQ(controller.getControllerPortListSize(), 1u);
    // The search text names index 5, so it counts the refused deletion alone and not the refused
    // calls at index 1.
    EXPECT_EQ(log.count("index 5 beyond the 1 entries"), 1u);

    tyxLogicalDiskInfo volume;
    volume.clearPhysicalDiskList();
    EXPECT_EQ(volume.getPhysicalDiskListSize(), 0u);
    for (const char* member : { "a", "b", "c" })
        volume.addPhysicalDisk(member);
    // Index 2 is the last of three entries here, but beyond the end when the same call is repeated
    // below, where it must leave a and b in place.
    volume.deletePhysicalDisk(2);
    EXPECT_EQ(volume.getPhysicalDiskVector(), (std::vector<std::string> { "a", "b" }));
    volume.deletePhysicalDisk(2);
    EXPECT_EQ(volume.getPhysicalDisk(7), "");
    EXPECT_EQ(volume.getPhysicalDiskListSize(), 2u);
    volume.clearPhysicalDiskList();
    EXPECT_EQ(volume.getPhysicalDiskListSize(), 0u);
}

}  // namespace
