// The MegaRAID controller driver on the simulated library: the controller
// record, drives and volumes built from the binding's caches, event status
// carried across discoveries, event enabling and removal.
#include <gtest/gtest.h>

#include <set>

#include "daemon/internal/AggregatorSeam.h"
#include "raid/internal/MegaRAIDSeam.h"
#include "raid/tyxMegaRAIDController.h"
#include "storage/SASResourceManager.h"
#include "tests/raid/StoreLibSim.h"
#include "tests/support/LogCapture.h"
#include "tests/support/OpenController.h"
#include "tests/support/RmcTransferCapture.h"

namespace {

using tyx::test::StoreLibSim;
using tyx::test::twoControllers;

// The driver with its snapshot in reach, counting its destructions.
class Controller : public tyx::test::OpenController<tyxMegaRAIDController> {
public:
    // Puts the object in the state of a claimed device, with id, name and detected flag set, but
    // with nothing discovered yet.
    explicit Controller(unsigned int id, const std::string& serial = "")
    {
        setControllerId(id);
        setDeviceName(serial);
        setDeviceDetected(true);
    }
    // The count is static so that it can be read after the objects are gone; the fixture sets it
    // back to zero for each test.
    ~Controller() override { ++destroyed; }
    static inline int destroyed = 0;
};

// Each test works on one simulated library and the process-wide binding over it. The driver keeps
// static state too, such as the library and registration flags and the controller count, so it is
// reset on both sides of a test.
class MegaRaid : public testing::Test {
protected:
    tyx::test::LogCapture log { "Info", true };
    StoreLibSim sim;
    // Declared after sim, so the simulation is already in place when the binding is first fetched.
    tyxStoreLibInterface& binding = *tyxStoreLibInterface::getInstance();

    MegaRaid()
    {
        tyx::resetMegaRAIDForTest();
        Controller::destroyed = 0;
    }
    ~MegaRaid() override
    {
        // Ends a subscription that a test may have left behind. Members are destroyed after this
        // body, so the simulated library can still take the call; the reset comes after it.
        tyxSASLSIEvent::getInstance()->UnregisterForAEN();
        tyx::resetMegaRAIDForTest();
    }
    // Applies line to the simulation and rebuilds the binding's caches.
    void change(const std::string& line)
    {
        sim.control(line);
        binding.cacheBuild("All");
    }
};

TEST_F(MegaRaid, ControllerRecordFromTheCache)
{
    sim.control(twoControllers);
    Controller first(0), second(1), unknown(9);
    tyxStorageControllerInfo info;
    // The first discovery in the process builds the cache itself, so the refresh message is still
    // absent when checked below.
    ASSERT_EQ(first.discoverInventory(info), 0);
    EXPECT_EQ(info.getSerialNumber(), "SV0A");
    EXPECT_EQ(info.getFirmwareVersion(), "4.680.00-8527");
    EXPECT_EQ(info.getProtocol(), "SAS/SATA");
    EXPECT_EQ(info.getModel(), "Broadcom / LSI MegaRAID SAS 9361-4i Controller");
    EXPECT_EQ(info.getPartNumber(), "TYX-PN-H002");
    // No GeoID in this process: the description is the PCI address alone.
    EXPECT_EQ(info.getDescription(), "PCI 0000:18:00.0");
    EXPECT_EQ(info.getPhysicalLocation(), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(info.getState(), TYX_STATE_RUNNING);
    EXPECT_EQ(info.getHealth(), TYX_HEALTH_OK);
    // With no earlier snapshot to carry over, the event status starts out equal to the current
    // status.
    EXPECT_EQ(info.getEventState(), TYX_STATE_RUNNING);
    EXPECT_EQ(info.getEventHealth(), TYX_HEALTH_OK);
    EXPECT_EQ(info.getChipsetID(), 0u);
    EXPECT_FALSE(log.contains("Refreshing LSI cache during claim process."));

    // The cache exists by now, so claiming a second controller refreshes it instead of setting the
    // library up again. The counters show this: command 0/0 stays at one run, while 0/3 has had
    // two.
    ASSERT_EQ(second.discoverInventory(info), 0);
    EXPECT_TRUE(log.contains("Refreshing LSI cache during claim process."));
    EXPECT_EQ(info.getModel(), "Broadcom / LSI MegaRAID SAS-3 3108 [Invader]");
    EXPECT_EQ(info.getPartNumber(), "");
    EXPECT_EQ(sim.query("commands 0/0"), 1);
    EXPECT_EQ(sim.query("commands 0/3"), 2);

    // An id the binding does not hold: nothing to report, the record untouched.
    info.setSerialNumber("untouched");
    EXPECT_EQ(unknown.discoverInventory(info), -1);
    EXPECT_EQ(info.getSerialNumber(), "untouched");
    // The object's own snapshot stays blank as well, not just the caller's record.
    EXPECT_EQ(unknown.getInventory().getSerialNumber(), "");
}

TEST_F(MegaRaid, StatusSetByAnEventSurvivesRediscovery)
{
    sim.control(twoControllers);
    Controller controller(0);
    tyxStorageControllerInfo info;
    ASSERT_EQ(controller.discoverInventory(info), 0);
    // Stands in for an event handler by writing to the snapshot directly. The library still
    // reports a healthy controller, yet rediscovery must keep Failed and Critical. Drives differ:
    // their state follows the library, and only their event status is carried.
    controller.controllerInventory.setState(TYX_STATE_FAILED);
    controller.controllerInventory.setHealth(TYX_HEALTH_CRITICAL);
    ASSERT_EQ(controller.discoverInventory(info), 0);
    EXPECT_EQ(info.getState(), TYX_STATE_FAILED);
    EXPECT_EQ(info.getHealth(), TYX_HEALTH_CRITICAL);
    EXPECT_EQ(info.getEventState(), TYX_STATE_RUNNING);
}

TEST_F(MegaRaid, LibraryThatCannotBeInitialised)
{
    // Makes the command needed for initialisation fail, so discovery has no cache to read and must
    // leave the caller's record alone.
    sim.control("fail type=0 cmd=0 count=-1");
    Controller controller(0);
    tyxStorageControllerInfo info;
    info.setSerialNumber("untouched");
    EXPECT_EQ(controller.discoverInventory(info), -1);
    EXPECT_EQ(info.getSerialNumber(), "untouched");
    EXPECT_TRUE(log.hasLine("[ERROR]", "STOR_MR: Issue occurred in discovering LSI MR inventory.\n"));
    EXPECT_FALSE(tyxMegaRAIDController::isLSILibLoaded);
    // Enabling events still returns true without the library, but nothing is registered and
    // isEventsEnabled() stays false. Callers cannot take the return value as proof of a
    // subscription.
    EXPECT_TRUE(controller.enableEvents());
    EXPECT_EQ(controller.controllerFlags, 7u);
    EXPECT_FALSE(controller.isEventsEnabled());
    EXPECT_EQ(sim.query("registrations-made"), 0);
}

TEST_F(MegaRaid, DrivesFromTheCache)
{
    sim.control(twoControllers);
    // Only the model of device 9 is changed, to see its part number follow: TYXD004HA0 gives
    // TYX-PN-D004, while ST1200MM0088 on the first drive gives an empty one.
    sim.control("pd ctrl=0 dev=9 model=TYXD004HA0");
    Controller controller(0);
    tyxStorageControllerInfo info;
    ASSERT_EQ(controller.discoverInventory(info), 0);
    std::vector<tyxDiskInfo> drives;
    ASSERT_EQ(controller.discoverPhysicalDiskInventory(drives), 0);
    ASSERT_EQ(drives.size(), 3u);
    EXPECT_EQ(drives[0].getSerialNumber(), "WFK00001");
    EXPECT_EQ(drives[0].getModel(), "ST1200MM0088");
    EXPECT_EQ(drives[0].getPartNumber(), "");
    EXPECT_EQ(drives[0].getSlot(), "1");
    EXPECT_EQ(drives[0].getProtocol(), "SAS");
    EXPECT_EQ(drives[0].getMediaType(), "HDD");
    EXPECT_EQ(drives[0].getRevision(), "N004");
    // The capacity is a count of 512-byte blocks turned into bytes: 512 * 2344225968 =
    // 1200243695616. The product needs 64 bits.
    EXPECT_EQ(drives[0].getCapacityBytes(), 512ull * 2344225968ull);
    EXPECT_EQ(drives[0].getPhysicalLocation(), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(drives[0].getState(), TYX_STATE_ONLINE);
    EXPECT_EQ(drives[0].getHealth(), TYX_HEALTH_OK);
    EXPECT_EQ(drives[0].getEventState(), TYX_STATE_ONLINE);
    EXPECT_EQ(drives[1].getPartNumber(), "TYX-PN-D004");
    EXPECT_EQ(drives[2].getState(), TYX_STATE_REBUILD);
    EXPECT_EQ(drives[2].getMediaType(), "SSD");
}

TEST_F(MegaRaid, StateNamesAndHealthCodes)
{
    // The texts are the library binding's state names, including its lower-case "offline". A name
    // without a state of its own, or an empty one, must end as Unknown.
    const std::pair<const char*, TYX_RESOURCE_STATE> states[] = { { "Online", TYX_STATE_ONLINE },
        { "Unconfigured bad", TYX_STATE_UNCONFIGURED_BAD }, { "offline", TYX_STATE_OFFLINE },
        { "Failed", TYX_STATE_FAILED }, { "Rebuild", TYX_STATE_REBUILD }, { "Unknown", TYX_STATE_UNKNOWN },
        { "Partially degraded", TYX_STATE_PARTIALLY_DEGRADED }, { "Degraded", TYX_STATE_DEGRADED },
        { "Optimal", TYX_STATE_OPTIMAL }, { "Undefined", TYX_STATE_UNKNOWN }, { "", TYX_STATE_UNKNOWN } };
    for (auto [text, state] : states)
        EXPECT_EQ(tyxMegaRAIDController::getStateEnum(text), state) << text;
    // The index is the health code: 1 is OK, 2 Warning and 4 Critical. The codes between and
    // around them, 0, 3 and 5, give Unknown.
    const TYX_RESOURCE_HEALTH healths[] = { TYX_HEALTH_UNKNOWN, TYX_HEALTH_OK, TYX_HEALTH_WARNING,
        TYX_HEALTH_UNKNOWN, TYX_HEALTH_CRITICAL, TYX_HEALTH_UNKNOWN };
    for (int code = 0; code < 6; ++code)
        EXPECT_EQ(tyxMegaRAIDController::getHealthEnum(code), healths[code]) << code;
}

TEST_F(MegaRaid, EventStatusIsCarriedAndMissingDrivesKept)
{
    sim.control(twoControllers);
    Controller controller(0);
    tyxStorageControllerInfo info;
    std::vector<tyxDiskInfo> drives;
    ASSERT_EQ(controller.discoverInventory(info), 0);
    controller.discoverPhysicalDiskInventory(drives);
    // An event said Warning for the first drive; the library now says Failed.
    controller.physicalDrivesInventory[0].setEventHealth(TYX_HEALTH_WARNING);
    // Unknown counts as no event status at all, so the next discovery fills it from the library's
    // state instead of carrying it over.
    controller.physicalDrivesInventory[1].setEventState(TYX_STATE_UNKNOWN);
    // The two codes show up below as Failed for device 8 and Rebuild for device 9.
    change("pd ctrl=0 dev=8 state=0x11\npd ctrl=0 dev=9 state=0x14");
    controller.discoverPhysicalDiskInventory(drives);
    ASSERT_EQ(drives.size(), 3u);
    // The current state moves to Failed with the library, while the event state stays Online and
    // the event health Warning. The gap between the two lets the driver tell what has already been
    // reported.
    EXPECT_EQ(drives[0].getState(), TYX_STATE_FAILED);
    EXPECT_EQ(drives[0].getEventState(), TYX_STATE_ONLINE);
    EXPECT_EQ(drives[0].getEventHealth(), TYX_HEALTH_WARNING);
    EXPECT_EQ(drives[1].getEventState(), TYX_STATE_REBUILD);  // the previous one was Unknown

    // A drive that vanishes leaves the returned list, which drops to two, but stays in the
    // snapshot as a third entry marked missing. Its event status is thus still there if the drive
    // returns.
    change("remove ctrl=0 dev=9");
    controller.discoverPhysicalDiskInventory(drives);
    ASSERT_EQ(drives.size(), 2u);
    ASSERT_EQ(controller.physicalDrivesInventory.size(), 3u);
    const tyxDiskInfo& missing = controller.physicalDrivesInventory.back();
    EXPECT_TRUE(missing.getDeviceMissing());
    EXPECT_EQ(missing.getSerialNumber(), "WFK00002");

    change("pd ctrl=0 dev=9 slot=2 serial=WFK00002 model=M state=0x18");
    controller.discoverPhysicalDiskInventory(drives);
    ASSERT_EQ(drives.size(), 3u);
    // Searches by serial number, not by index, so the check does not depend on where the returning
    // drive lands in the list.
    auto back = std::find_if(
        drives.begin(), drives.end(), [](auto& d) { return d.getSerialNumber() == "WFK00002"; });
    ASSERT_NE(back, drives.end());
    EXPECT_EQ(back->getState(), TYX_STATE_ONLINE);
    EXPECT_EQ(back->getEventState(), missing.getEventState());
}

TEST_F(MegaRaid, VolumesFromTheCache)
{
    sim.control(twoControllers);
    Controller first(0), second(1);
    tyxStorageControllerInfo info;
    ASSERT_EQ(first.discoverInventory(info), 0);
    std::vector<tyxLogicalDiskInfo> volumes;
    ASSERT_EQ(first.discoverLogicalDiskInventory(volumes), 0);
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].getLogicalDiskID(), "0");
    EXPECT_EQ(volumes[1].getLogicalDiskID(), "1");
    EXPECT_EQ(volumes[0].getDurableName(), "000102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(volumes[0].getRAIDLevel(), "RAID1");
    // Members are held as drive serial numbers, the key by which getPhyDiskListForLD() later finds
    // the drive records.
    EXPECT_EQ(volumes[0].getPhysicalDiskVector(), (std::vector<std::string> { "WFK00001", "WFK00002" }));
    EXPECT_EQ(volumes[0].getState(), TYX_STATE_OPTIMAL);
    EXPECT_EQ(volumes[0].getHealth(), TYX_HEALTH_OK);
    EXPECT_EQ(volumes[0].getEventState(), TYX_STATE_OPTIMAL);
    EXPECT_EQ(volumes[0].getDeviceName(), "");
    EXPECT_EQ(volumes[0].getDescription(), "");

    // The second controller has not run discoverInventory(); its volumes come from the cache the
    // first one built. The same vector is passed again and shrinks from two entries to one, so
    // this call replaces its contents.
    ASSERT_EQ(second.discoverLogicalDiskInventory(volumes), 0);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].getRAIDLevel(), "RAID10");
    EXPECT_EQ(volumes[0].getState(), TYX_STATE_DEGRADED);
    EXPECT_EQ(volumes[0].getHealth(), TYX_HEALTH_WARNING);

    // Event status is carried by durable name; a volume gone is kept missing.
    second.logicalDiskInventory[0].setEventHealth(TYX_HEALTH_CRITICAL);
    // State 3 brings the volume back to health OK. The Critical set as event health must remain,
    // since the library's view does not overwrite it.
    change("ld ctrl=1 target=0 state=3");
    second.discoverLogicalDiskInventory(volumes);
    EXPECT_EQ(volumes[0].getHealth(), TYX_HEALTH_OK);
    EXPECT_EQ(volumes[0].getEventHealth(), TYX_HEALTH_CRITICAL);
    change("remove ctrl=1 target=0");
    second.discoverLogicalDiskInventory(volumes);
    // As with drives, the caller sees no volume while the snapshot keeps the entry with its
    // missing mark.
    EXPECT_TRUE(volumes.empty());
    ASSERT_EQ(second.logicalDiskInventory.size(), 1u);
    EXPECT_TRUE(second.logicalDiskInventory[0].getDeviceMissing());
}

TEST_F(MegaRaid, MemberDrivesOfAVolume)
{
    sim.control(twoControllers);
    Controller controller(0);
    tyxStorageControllerInfo info;
    std::vector<tyxDiskInfo> drives;
    ASSERT_EQ(controller.discoverInventory(info), 0);
    // Fills the controller's drive snapshot, from which the member records are taken by serial
    // number.
    controller.discoverPhysicalDiskInventory(drives);
    tyxLogicalDiskInfo volume;
    // "GONE" belongs to no drive. It is passed over without an error, so the call returns 0 and
    // adds two records for three names.
    for (const char* member : { "WFK00001", "GONE", "S3X0003" })
        volume.addPhysicalDisk(member);
    // Starts with one blank entry to show that the call appends: 1 + 2 found gives 3, with the
    // found drives at index 1 and 2.
    std::vector<tyxDiskInfo> members(1);
    EXPECT_EQ(controller.getPhyDiskListForLD(volume, members), 0);
    ASSERT_EQ(members.size(), 3u);  // appended, not replaced
    EXPECT_EQ(members[1].getSerialNumber(), "WFK00001");
    EXPECT_EQ(members[2].getSerialNumber(), "S3X0003");
}

TEST_F(MegaRaid, StatusChangeRules)
{
    tyx::test::RmcTransferCapture rmc;
    // This flag lies outside the fixture's objects, so the test clears it again at its end.
    tyx::setInventorySentForTest(true);
    Controller controller(0);
    // Collects the ids of the events sent so far, in the order they were raised.
    auto ids = [&] {
        std::vector<int> seen;
        for (const Json::Value& event : rmc.documents("MPEventGen"))
            seen.push_back(event["ID"].asInt());
        return seen;
    };
    struct DriveCase {
        TYX_RESOURCE_STATE previous, current;
        bool raised;
    };
    // Going offline and starting a rebuild raise an event, 538 and 540. An unchanged state does
    // not, and neither does a change from Unconfigured bad to Online, so a change alone is not
    // enough.
    const DriveCase drives[] = { { TYX_STATE_ONLINE, TYX_STATE_OFFLINE, true },
        { TYX_STATE_UNCONFIGURED_BAD, TYX_STATE_ONLINE, false },
        { TYX_STATE_FAILED, TYX_STATE_REBUILD, true }, { TYX_STATE_ONLINE, TYX_STATE_ONLINE, false } };
    for (const DriveCase& c : drives) {
        tyxDiskInfo previous, current;
        previous.setState(c.previous);
        current.setState(c.current);
        current.setPhysicalLocation("0123456789ABCDEF");
        // The current record comes first and the previous one second; swapped, the cases would
        // test the opposite change.
        EXPECT_EQ(controller.generateEventOnStatusChange(&current, &previous), c.raised);
    }
    EXPECT_TRUE(log.contains("Event not generated for status change."));
    struct VolumeCase {
        TYX_RESOURCE_HEALTH previous, current;
        bool raised;
    };
    // Recovery to OK raises 683 and a drop to Critical raises 681. A drop from OK to Warning is a
    // change too, but raises nothing.
    const VolumeCase volumes[]
        = { { TYX_HEALTH_WARNING, TYX_HEALTH_OK, true }, { TYX_HEALTH_OK, TYX_HEALTH_CRITICAL, true },
              { TYX_HEALTH_OK, TYX_HEALTH_WARNING, false }, { TYX_HEALTH_OK, TYX_HEALTH_OK, false } };
    for (const VolumeCase& c : volumes) {
        tyxLogicalDiskInfo previous, current;
        previous.setHealth(c.previous);
        current.setHealth(c.current);
        EXPECT_EQ(controller.generateEventOnStatusChange(&current, &previous), c.raised);
    }
    // Eight cases leave exactly four events, so a false return also means that nothing was sent.
    EXPECT_EQ(ids(), (std::vector<int> { 538, 540, 683, 681 }));
    tyx::setInventorySentForTest(false);
}

TEST_F(MegaRaid, SubscriptionFollowsTheLiveControllers)
{
    sim.control(twoControllers);
    // Allocated with new because removal gives up the object's reference and the object then
    // deletes itself; a local variable would not survive that.
    auto* first = new Controller(0);
    auto* second = new Controller(1);
    tyxStorageControllerInfo info;
    ASSERT_EQ(first->discoverInventory(info), 0);
    EXPECT_TRUE(first->enableEvents());
    EXPECT_TRUE(second->enableEvents());
    // Both controllers enable events, but the library sees one registration, shared by the whole
    // process.
    EXPECT_EQ(sim.query("registrations-made"), 1);
    EXPECT_TRUE(second->isEventsEnabled());
    EXPECT_EQ(tyxMegaRAIDController::totalLSICtrls.load(), 2);

    // The library reports one controller less before the factory removes
    // its object: the other keeps the subscription.
    change("remove ctrl=1");
    ASSERT_EQ(first->discoverInventory(info), 0);
    second->processDeviceRemoval();
    // Removal dropped the only reference, so second is gone from here on and must not be used.
    EXPECT_EQ(Controller::destroyed, 1);
    EXPECT_EQ(sim.query("registrations"), 1);
    EXPECT_TRUE(first->isEventsEnabled());

    // The last one ends it; one that fails to end it keeps the flag.
    sim.control("fail type=0 cmd=2 count=3");
    // The extra reference keeps the object alive through its own removal; the release() further
    // down then destroys it.
    first->addRef();
    first->processDeviceRemoval();
    // The flag has to stay true because the library still holds the registration. Clearing it
    // would hide a subscription that is still live.
    EXPECT_TRUE(tyxMegaRAIDController::isAENRegistered);
    EXPECT_EQ(sim.query("registrations"), 1);
    first->release();
    EXPECT_EQ(Controller::destroyed, 2);
    EXPECT_EQ(tyxMegaRAIDController::totalLSICtrls.load(), 0);
    // The planned failures are used up by now, so ending the registration directly succeeds.
    EXPECT_EQ(tyxSASLSIEvent::getInstance()->UnregisterForAEN(), 0);
}

TEST_F(MegaRaid, LastRemovalUnsubscribes)
{
    sim.control(twoControllers);
    auto* first = new Controller(0);
    auto* second = new Controller(1);
    tyxStorageControllerInfo info;
    ASSERT_EQ(first->discoverInventory(info), 0);
    // Only the first controller enables events; the second never does, yet it will keep the
    // subscription alive below.
    first->enableEvents();
    // Disabling concerns this controller's own flags. The shared registration stays, as the count
    // of 1 after its removal shows.
    EXPECT_TRUE(first->disableEvents());
    EXPECT_EQ(first->controllerFlags, 7u);
    first->processDeviceRemoval();
    EXPECT_EQ(sim.query("registrations"), 1);
    // The subscription ends with the last live controller, whether or not that one had enabled
    // events, and this time the library accepts it, so the flag is cleared.
    second->processDeviceRemoval();
    EXPECT_EQ(sim.query("registrations"), 0);
    EXPECT_FALSE(tyxMegaRAIDController::isAENRegistered);
    EXPECT_TRUE(log.contains("Unregistering AEN for all LSI MegaRAID controllers."));
    EXPECT_TRUE(log.contains("No more LSI MegaRAID controllers remaining."));
    EXPECT_EQ(Controller::destroyed, 2);
}

}  // namespace
