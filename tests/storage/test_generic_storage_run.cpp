// The generic controller code under the storage manager's worker: the
// generic factory registered (only here) over a fake SCSI topology.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <json/json.h>

#include "daemon/internal/AggregatorSeam.h"
#include "tests/storage/GenericFixture.h"
#include "tests/storage/StorageRunFixture.h"

namespace {

using namespace tyx::test;

// A driver class that knows its bays: the target number of each disk.
class BayController : public GenericController {
public:
    BayController(unsigned chipset, unsigned board, const std::string& pci, bool first)
        : GenericController(chipset, board, pci, first, 4)
    {
    }
    int discoverPhysicalDiskSlotNumber(tyxDiskInfo& drive) override
    {
        std::string link = drive.getOSSCSILink();
        size_t first = link.find(':', link.find(':') + 1) + 1;
        drive.setSlot(link.substr(first, link.find(':', first) - first));
        return 0;
    }
};

bool claimBays(unsigned chipset, unsigned board, std::string& pci, bool first, tyxStorageController** out)
{
    *out = chipset == trevixChipset ? new BayController(chipset, board, pci, first) : nullptr;
    return *out != nullptr;
}

class GenericStorageRun : public StorageWorkerRun {
protected:
    void SetUp() override
    {
        startRun({ { "Bays", claimBays, nullptr } });
        locations.slot(controllerPci, controllerCode);
        locations.bay(controllerPci, 1, "00000000000D0001");
        locations.bay(controllerPci, 2, "00000000000D0002");
        topology.pciFunction(controllerPci, trevixIds);
        topology.host(2, controllerPci);
        topology.hostAttribute(2, "firmware_revision", "4.680.00-8527");
        topology.hostAttribute(2, "board_tracer", "SK12345678");
        ScsiDeviceFiles sas;
        sas.vpdPage80 = vpdPage80("ZBX0001");
        topology.device(2, 0, 1, 0, sas);
        sata.vendor = "ATA     ";
        sata.vpdPage80 = vpdPage80("S3Z8NB0K123456");
        sata.generic = "sg3";
        sata.block = "sdb";
        sata.size = "937703088";
        topology.device(2, 0, 2, 0, sata);
        answerSasDisk(device, "/dev/sg2", sasDisk);
        answerSataDisk(device, "/dev/sg3", {});
    }

    SasDisk sasDisk;
    ScsiDeviceFiles sata;
};

TEST_F(GenericStorageRun, InventoryAndEventsAtTheRmc)
{
    uint64_t pushes = tyx::inventoryPushRequestsForTest();
    startWorker();
    ASSERT_TRUE(eventually([&] { return section(2).size() == 2; }));
    EXPECT_EQ(section(1),
        (std::vector<std::string> {
            R"({"FirmwareVersion":"4.680.00-8527","Model":"Dalmor Trevix 2270-16i Controller","Oem":)"
            R"({"Description":"PCI 0000:03:00.0","PhysicalLocation":"00000000000C0003"},"PartNumber":"TYX-PN-H007",)"
            R"("Protocol":"SAS/SATA","SerialNumber":"SK12345678","Status":{"Health":"OK","State":"Running"}})" }));
    EXPECT_EQ(section(2),
        (std::vector<std::string> {
            R"({"CapacityBytes":1200000860160,"MediaType":"HDD","Model":"ST1200MM0009","Oem":{"PhysicalLocation":)"
            R"("00000000000D0001","Slot":"1"},"PartNumber":"","Protocol":"SAS","Revision":"CN03","SerialNumber":)"
            R"("ZBX0001","Status":{"Health":"OK","State":"Running"}})",
            R"({"CapacityBytes":480103981056,"MediaType":"SSD","Model":"SAMSUNG MZ7LH480HAHQ-00005","Oem":)"
            R"({"PhysicalLocation":"00000000000D0002","Slot":"2"},"PartNumber":"","Protocol":"SATA","Revision":)"
            R"("HXT7404Q","SerialNumber":"S3Z8NB0K123456","Status":{"Health":"OK","State":"Running"}})" }));
    EXPECT_TRUE(section(3).empty());
    EXPECT_TRUE(section(4).empty());
    // The new controller asked the first rebuild for a push, which it makes
    // only after its lists are in place.
    EXPECT_TRUE(eventually([&] { return tyx::inventoryPushRequestsForTest() > pushes; }));
    EXPECT_TRUE(events.ids().empty());

    // The port goes offline and comes back: the poll sees both.
    topology.hostAttribute(2, "state", "offline");
    ASSERT_TRUE(eventsReach(1));
    topology.hostAttribute(2, "state", "running");
    ASSERT_TRUE(eventsReach(2));

    // The SAS disk predicts a failure, fails, recovers.
    sasDisk.exceptionCode = 0x5D00;
    answerSasDisk(device, "/dev/sg2", sasDisk);
    ASSERT_TRUE(eventsReach(3));
    sasDisk.exceptionsFail = true;
    answerSasDisk(device, "/dev/sg2", sasDisk);
    ASSERT_TRUE(eventsReach(4));
    sasDisk = {};
    answerSasDisk(device, "/dev/sg2", sasDisk);
    ASSERT_TRUE(eventsReach(5));

    // The SATA disk is pulled: the factory's poll sees the device class
    // change, and the rebuild keeps a placeholder.
    // The topology changes while the controller's mutex is held, so no disk
    // walk sees a device half gone or half made.
    auto underTheControllersMutex = [&](const std::function<void()>& change) {
        tyx::HeldControllers held;
        factory.getControllers(255, held.list());
        ASSERT_EQ(held.list().size(), 1u);
        std::lock_guard lock(static_cast<BayController*>(held.list()[0])->controllerMutex);
        change();
    };
    uint64_t before = tyx::inventoryPushRequestsForTest();
    underTheControllersMutex([&] { topology.removeDevice("2:0:2:0"); });
    ASSERT_TRUE(eventsReach(6));
    ASSERT_TRUE(eventually([&] { return section(2).size() == 1; }));
    EXPECT_TRUE(eventually([&] { return tyx::inventoryPushRequestsForTest() > before; }));

    // A disk added in another bay is seen only by the factory's poll: found
    // by the rebuild it asks for, long before the hourly one; healthy, it
    // raises no event.
    locations.bay(controllerPci, 3, "00000000000D0003");
    std::time_t added = clock.now();
    underTheControllersMutex([&] {
        ScsiDeviceFiles other = sata;
        other.vpdPage80 = vpdPage80("S3Z8NB0K654321");
        other.generic = "sg4";
        topology.device(2, 0, 3, 0, other);
        SataDisk replacement;
        replacement.serial = "S3Z8NB0K654321";
        answerSataDisk(device, "/dev/sg4", replacement);
    });
    ASSERT_TRUE(eventually([&] {
        std::vector<std::string> drives = section(2);
        return drives.size() == 2 && drives[1].find("S3Z8NB0K654321") != std::string::npos;
    }));
    EXPECT_LT(clock.now() - added, 3600);

    std::vector<Json::Value> raised = events.events();
    EXPECT_EQ(events.ids(), (std::vector<int> { 398, 397, 539, 538, 540, 538 }));
    EXPECT_EQ(events.locations(),
        (std::vector<std::string> { controllerCode, controllerCode, "00000000000D0001", "00000000000D0001",
            "00000000000D0001", "00000000000D0002" }));
    EXPECT_EQ(raised[0]["VariableData"]["EventInfo"],
        "The storage controller port has gone offline or will be removed from the system, or has been in "
        "recovery "
        "state for >= 60 seconds.");
    EXPECT_EQ(raised[1]["VariableData"]["EventInfo"], "The storage controller port(s) are now online.");
    EXPECT_EQ(raised[2]["VariableData"]["EventInfo"],
        "[SSD Wear percentage (-1); Threshold (95)], [Current Temp (32 C); Max Operating Temperature (60 "
        "C)], [23808 "
        "errors reported in Summary SMART error log / Informational Exceptions log page.]");
    EXPECT_EQ(raised[3]["VariableData"]["EventInfo"],
        "Failed to read Informational Exceptions log page from disk drive.");
    EXPECT_EQ(raised[4]["VariableData"]["EventInfo"], "");
    EXPECT_EQ(raised[5]["VariableData"]["Data"]["SerialNumber"], "S3Z8NB0K123456");

    // The stop removes the controller without an event.
    stopWorker();
    EXPECT_EQ(events.ids().size(), 6u);
    EXPECT_EQ(device.stillOpen(), 0);
    EXPECT_FALSE(log.contains("[ERROR]"));
}

}  // namespace
