// The Intel SATA RAID driver under the storage manager's worker: the generic
// factory registered (only here) over a fake tree of the chipset's SATA
// function on a Brin host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <json/json.h>

#include "daemon/internal/AggregatorSeam.h"
#include "tests/raid/LewisburgFixture.h"
#include "tests/storage/StorageRunFixture.h"
#include "tests/support/FakeDisks.h"

namespace {

using namespace tyx::test;

constexpr const char* controllerCode = "00000000000C0017";
constexpr const char* firstBay = "00000000000D0001";
constexpr const char* ninthBay = "00000000000D0009";

ScsiDeviceFiles sataFiles(const std::string& serial, const std::string& generic, const std::string& block)
{
    ScsiDeviceFiles files;
    files.vendor = "ATA     ";
    files.model = "ST1000NM0008-2F2";
    files.vpdPage80 = vpdPage80(serial);
    files.generic = generic;
    files.block = block;
    files.size = "1953525168";
    return files;
}

class LewisburgRun : public StorageWorkerRun {
protected:
    void SetUp() override
    {
        tyx::resetLewisburgForTest();
        startPlatform(brinImage());
        startRun({ { "tyxLewisburgSATARAIDController", &tyxLewisburgSATARAIDController::claimDevice,
            &tyxLewisburgSATARAIDController::refreshVendorInterfaceCache } });
        toolFile(tree, "/usr/sbin/mdadm");
        events.shellCommands().answer(mdadmCommand, twoPlatformReport);
        locations.slot(intelPci, controllerCode);
        locations.bay(intelPci, 1, firstBay);
        locations.bay(intelPci, 9, ninthBay);
        // Three ports of eight, behind ata3, ata4 and ata11; a disk on the
        // first and on the last.
        topology.pciFunction(intelPci, intelIds, "");
        topology.host(2, intelPci, 3);
        topology.host(3, intelPci, 4);
        topology.host(10, intelPci, 11);
        for (int host : { 2, 3, 10 })
            topology.hostAttribute(host, "proc_name", "ahci");
        topology.device(2, 0, 0, 0, sataFiles("ZA1A0001", "sg0", "sda"));
        topology.device(10, 0, 0, 0, sataFiles("ZA1A0009", "sg1", "sdb"));
        first.serial = "ZA1A0001";
        first.model = "ST1000NM0008-2F2100";
        first.rotation = 7200;
        ninth.serial = "ZA1A0009";
        ninth.model = "ST1000NM0008-2F2100";
        ninth.rotation = 7200;
        answerSataDisk(device, "/dev/sg0", first);
        answerSataDisk(device, "/dev/sg1", ninth);
    }
    void TearDown() override
    {
        StorageWorkerRun::TearDown();
        tyx::resetLewisburgForTest();
        tyx::resetPlatformStateForTest();
    }
    std::vector<std::string> ports()
    {
        std::vector<ItyxStorageController*> listed;
        factory.getControllers(255, listed);
        std::vector<std::string> names;
        for (ItyxStorageController* controller : listed) {
            names = controller->getPortVector();
            controller->release();
        }
        return names;
    }

    SataDisk first;
    SataDisk ninth;
};

TEST_F(LewisburgRun, InventoryAndEventsAtTheRmc)
{
    startWorker();
    ASSERT_TRUE(eventually([&] { return section(2).size() == 2; }));
    EXPECT_EQ(section(1),
        (std::vector<std::string> {
            R"({"FirmwareVersion":"6.2.0.1034","Model":"Dalmor J300/J64 series chipset SATA RAID Controller",)"
            R"("Oem":{"Description":"PCI 0000:00:17.0","PhysicalLocation":"00000000000C0017"},"PartNumber":"",)"
            R"("Protocol":"SATA","SerialNumber":"","Status":{"Health":"OK","State":"Running"}})" }));
    // In the order of the SCSI device class: 10:0:0:0 before 2:0:0:0.
    std::vector<std::string> drives = section(2);
    EXPECT_NE(
        drives[0].find(R"("Oem":{"PhysicalLocation":"00000000000D0009","Slot":"9"})"), std::string::npos)
        << drives[0];
    EXPECT_NE(drives[0].find(R"("SerialNumber":"ZA1A0009")"), std::string::npos) << drives[0];
    EXPECT_NE(
        drives[1].find(R"("Oem":{"PhysicalLocation":"00000000000D0001","Slot":"1"})"), std::string::npos)
        << drives[1];
    EXPECT_EQ(ports(), hostPaths({ 2, 3, 10 }));
    EXPECT_TRUE(events.ids().empty());

    // Two of the three ports go offline and come back.
    topology.hostAttribute(3, "state", "offline");
    topology.hostAttribute(10, "state", "offline");
    ASSERT_TRUE(eventsReach(1));
    topology.hostAttribute(3, "state", "running");
    topology.hostAttribute(10, "state", "running");
    ASSERT_TRUE(eventsReach(2));

    // The first disk fails.
    first.errorLogFails = true;
    answerSataDisk(device, "/dev/sg0", first);
    ASSERT_TRUE(eventsReach(3));
    // The ninth is pulled: its node goes first, so a walk in progress finds
    // its device whole or not at all. Whichever comes first reports it
    // once: the poll, which cannot open the node, or the rebuild that
    // skips it. Then its sysfs entries go and the rebuild drops it.
    uint64_t pushes = tyx::inventoryPushRequestsForTest();
    device.failOpens("/dev/sg1", ENXIO);
    ASSERT_TRUE(eventsReach(4));
    topology.removeDevice("10:0:0:0");
    ASSERT_TRUE(eventually([&] { return section(2).size() == 1; }));
    EXPECT_TRUE(eventually([&] { return tyx::inventoryPushRequestsForTest() > pushes; }));

    std::vector<Json::Value> raised = events.events();
    EXPECT_EQ(events.ids(), (std::vector<int> { 398, 397, 538, 538 }));
    EXPECT_EQ(events.locations(),
        (std::vector<std::string> { controllerCode, controllerCode, firstBay, ninthBay }));
    EXPECT_EQ(raised[0]["VariableData"]["EventInfo"],
        "At least 7 of 8 ports of the Intel SATA RAID controller have gone offline or will be removed from "
        "the "
        "system, or have been in recovery state for >= 60 seconds.");
    // The controller's own record keeps the base's protocol.
    EXPECT_EQ(raised[0]["VariableData"]["Data"]["Protocol"], "SAS/SATA");
    EXPECT_EQ(raised[0]["VariableData"]["Data"]["FirmwareVersion"], "6.2.0.1034");
    EXPECT_EQ(raised[1]["VariableData"]["EventInfo"],
        "All ports of the Intel SATA RAID controller are now online.");
    EXPECT_EQ(raised[2]["VariableData"]["Data"]["SerialNumber"], "ZA1A0001");
    EXPECT_EQ(raised[3]["VariableData"]["Data"]["SerialNumber"], "ZA1A0009");
    std::string pulled = raised[3]["VariableData"]["EventInfo"].asString();
    EXPECT_TRUE(
        pulled == "Unable to open SCSI generic device /dev/sg1 (SCSI link: 10:0:0:0). Error number: 6."
        || pulled == "Disk (SCSI link: 10:0:0:0) detected to be offline in the current discovery cycle.")
        << pulled;
    EXPECT_EQ(raised[3]["VariableData"]["Data"]["Oem"]["Slot"], "9");

    stopWorker();
    EXPECT_EQ(events.ids().size(), 4u);
    EXPECT_EQ(device.stillOpen(), 0);
    // mdadm ran once for the whole run.
    std::vector<std::string> commands = events.shellCommands().commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), mdadmCommand), 1);
    EXPECT_FALSE(log.contains("[ERROR]"));
}

}  // namespace
