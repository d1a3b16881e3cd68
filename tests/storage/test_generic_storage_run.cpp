// The generic controller code under the storage manager's worker: the
// generic factory registered (only here) over a fake SCSI topology.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "core/internal/ConfigSeam.h"
#include "daemon/JsonText.h"
#include "daemon/internal/AggregatorSeam.h"
#include "storage/SASResourceManager.h"
#include "storage/internal/RegistrySeam.h"
#include "storage/internal/StorageFactorySeam.h"
#include "storage/internal/StorageManagerSeam.h"
#include "storage/tyxStorageControllerFactory.h"
#include "tests/storage/GenericFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeStorage.h"
#include "tests/support/Waiting.h"

namespace {

using namespace std::chrono_literals;
using namespace tyx::test;
using ClassEntry = _TYX_STORAGE_CONTROLLER_CLASS_METADATA;

constexpr std::time_t start = 1700000000;

// Each read of the real-time clock stands for a whole wait step of 10
// seconds, so every wait that times out is followed by a poll.
class TickingClock : public FakeClock {
public:
    using FakeClock::FakeClock;
    bool realTime(timespec& time) override
    {
        if (!FakeClock::realTime(time))
            return false;
        set(time.tv_sec + 10);
        return true;
    }
};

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

std::vector<std::string> section(SASResourceManager& manager, int type)
{
    std::vector<Json::Value> list;
    manager.getInventoryJsonObject2(type, list);
    std::vector<std::string> texts;
    for (const auto& object : list)
        texts.push_back(tyx::compactJsonText(object));
    return texts;
}

class GenericStorageRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        tyx::resetStorageManagerForTest();
        tyx::resetGenericFactoryForTest();
        config = tyxConfigAccess::fromText(R"({"CacheRefreshInSeconds":{"StorageControllers":"3600"}})");
        replacedConfig = tyxConfigAccess::install(config.get());
        replacedClasses = tyx::swapRegistryForTest<ClassEntry>({ { "Bays", claimBays, nullptr } });
        tyx::setStorageWaitOverride(20ms);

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
        ScsiDeviceFiles sata;
        sata.vendor = "ATA     ";
        sata.vpdPage80 = vpdPage80("S3Z8NB0K123456");
        sata.generic = "sg3";
        sata.block = "sdb";
        sata.size = "937703088";
        topology.device(2, 0, 2, 0, sata);
        answerSasDisk(device, "/dev/sg2", sasDisk);
        answerSataDisk(device, "/dev/sg3", {});
    }
    void TearDown() override
    {
        if (worker.joinable()) {
            manager.stopResourceManagerJob();
            worker.join();
        }
        tyx::setStorageWaitOverride(0ms);
        tyx::swapRegistryForTest<ClassEntry>(std::move(replacedClasses));
        tyxConfigAccess::install(replacedConfig);
        tyx::resetGenericFactoryForTest();
        tyx::resetStorageManagerForTest();
    }
    bool eventsReach(size_t count)
    {
        return eventually([&] { return events.ids().size() >= count; });
    }

    LogCapture log { "Info", false };
    TickingClock clock { start };
    FakeSysfsTree tree;
    FakeScsiTopology topology { tree };
    FakeScsiDevice device;
    FakePhysLocProvider locations;
    StorageEventCapture events;
    SasDisk sasDisk;
    tyxStorageControllerFactory factory;
    StorageFactoryRegistry registry { { &factory } };
    SASResourceManager manager;
    std::thread worker;
    std::unique_ptr<tyxConfig> config;
    tyxConfig* replacedConfig = nullptr;
    std::vector<ClassEntry> replacedClasses;
};

TEST_F(GenericStorageRun, InventoryAndEventsAtTheRmc)
{
    uint64_t pushes = tyx::inventoryPushRequestsForTest();
    worker = std::thread([this] { manager.init(); });
    ASSERT_TRUE(eventually([&] { return section(manager, 2).size() == 2; }));
    EXPECT_EQ(section(manager, 1),
        (std::vector<std::string> {
            R"({"FirmwareVersion":"4.680.00-8527","Model":"Dalmor Trevix 2270-16i Controller","Oem":)"
            R"({"Description":"PCI 0000:03:00.0","PhysicalLocation":"00000000000C0003"},"PartNumber":"TYX-PN-H007",)"
            R"("Protocol":"SAS/SATA","SerialNumber":"SK12345678","Status":{"Health":"OK","State":"Running"}})" }));
    EXPECT_EQ(section(manager, 2),
        (std::vector<std::string> {
            R"({"CapacityBytes":1200000860160,"MediaType":"HDD","Model":"ST1200MM0009","Oem":{"PhysicalLocation":)"
            R"("00000000000D0001","Slot":"1"},"PartNumber":"","Protocol":"SAS","Revision":"CN03","SerialNumber":)"
            R"("ZBX0001","Status":{"Health":"OK","State":"Running"}})",
            R"({"CapacityBytes":480103981056,"MediaType":"SSD","Model":"SAMSUNG MZ7LH480HAHQ-00005","Oem":)"
            R"({"PhysicalLocation":"00000000000D0002","Slot":"2"},"PartNumber":"","Protocol":"SATA","Revision":)"
            R"("HXT7404Q","SerialNumber":"S3Z8NB0K123456","Status":{"Health":"OK","State":"Running"}})" }));
    EXPECT_TRUE(section(manager, 3).empty());
    EXPECT_TRUE(section(manager, 4).empty());
    // The new controller asked the first rebuild for a push.
    EXPECT_GT(tyx::inventoryPushRequestsForTest(), pushes);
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
    uint64_t before = tyx::inventoryPushRequestsForTest();
    topology.removeDevice("2:0:2:0");
    topology.touchDevices(start);
    ASSERT_TRUE(eventsReach(6));
    ASSERT_TRUE(eventually([&] { return section(manager, 2).size() == 1; }));
    EXPECT_TRUE(eventually([&] { return tyx::inventoryPushRequestsForTest() > before; }));

    std::vector<Json::Value> raised = events.events();
    std::vector<int> ids;
    std::vector<std::string> places;
    for (const Json::Value& event : raised) {
        ids.push_back(event["ID"].asInt());
        places.push_back(event["PhysicalLocation"].asString());
    }
    EXPECT_EQ(ids, (std::vector<int> { 398, 397, 539, 538, 540, 538 }));
    EXPECT_EQ(places,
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
    manager.stopResourceManagerJob();
    worker.join();
    EXPECT_EQ(events.ids().size(), 6u);
    EXPECT_EQ(device.stillOpen(), 0);
    EXPECT_FALSE(log.contains("[ERROR]"));
}

}  // namespace
