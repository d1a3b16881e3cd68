/*
 * Checks the life cycle of storage controllers and of the factory that lists them. A controller is
 * born with one reference, which passes to the factory's list when it is added; getControllers
 * adds one more for each controller it hands out, and the last release deletes the object.
 * Removal, shutdown and deletion each give up the list's reference, but with different side
 * effects. The tests follow this through reference counts and a running count of destroyed fakes,
 * and also check snapshot copies, the port list and the event flag.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "storage/tyxStorageController.h"
#include "storage/tyxStorageControllerFactory.h"
#include "tests/support/FakeStorage.h"
#include "tests/support/LogCapture.h"
#include "tests/support/OpenController.h"

namespace {

using tyx::test::FakeStorageController;

// The base with its fields in reach of the test.
class Probe : public tyx::test::OpenController<FakeStorageController> {
public:
    // The family is a bit as used in the masks given to getControllers, so it should be a single
    // power of two.
    explicit Probe(unsigned char family = 2)
        : OpenController("SN", family)
    {
    }
};

tyxDiskInfo drive(const char* serial)
{
    tyxDiskInfo d;
    d.setSerialNumber(serial);
    return d;
}

TEST(StorageController, ANewObject)
{
    // Always on the heap: release() deletes the object when the count reaches zero, so a local
    // variable would be destroyed twice.
    Probe* probe = new Probe;
    tyxStorageController& base = *probe;
    EXPECT_EQ(base.referenceCount(), 1);
    EXPECT_FALSE(base.isRemoved());
    EXPECT_TRUE(base.getNewDevice());
    EXPECT_FALSE(base.getFoundOnFirstDiscoveryPass());
    EXPECT_EQ(probe->controllerFlags, 0u);
    EXPECT_EQ(probe->lastControllerEvent, -1);
    EXPECT_EQ(base.getPortListSize(), 0u);
    EXPECT_EQ(base.getChipsetID(), 0u);
    EXPECT_EQ(base.getPciLocation(), "");
    EXPECT_EQ(probe->controllerInventory.getState(), TYX_STATE_UNKNOWN);
    EXPECT_EQ(probe->prevControllerInventory.getHealth(), TYX_HEALTH_UNKNOWN);
    EXPECT_TRUE(base.getPhysicalDrivesInventory().empty());
    // True although controllerFlags is 0 above, so a new object gives this answer without
    // enableEvents() having been called.
    EXPECT_TRUE(base.isEventsEnabled());
    EXPECT_EQ(base.getMaxSupportedControllerPorts(), 0u);

    // What the base's own empty discoveries give.
    std::vector<tyxLogicalDiskInfo> volumes(2);
    // The qualified name calls the base version directly, past any override in the fake. The
    // vector starts with two elements to show that the base reports success without clearing or
    // filling it.
    EXPECT_EQ(base.tyxStorageController::discoverLogicalDiskInventory(volumes), 0);
    EXPECT_EQ(volumes.size(), 2u);
    std::vector<tyxStorageEnclosureInfo> enclosures(1);
    EXPECT_EQ(base.tyxStorageController::discoverStorageEnclosureInventory(enclosures), 0);
    EXPECT_EQ(enclosures.size(), 1u);
    tyxDiskInfo disk;
    // The base knows no slots and says so with -1; a driver class has to override this to supply
    // them.
    EXPECT_EQ(base.discoverPhysicalDiskSlotNumber(disk), -1);
    EXPECT_TRUE(base.validatePhysicalDisk(disk));
    base.release();
}

TEST(StorageController, TheLastReleaseDeletesOnce)
{
    // The count of destroyed fakes runs on across tests, so only the difference from this starting
    // value means anything.
    int before = FakeStorageController::destroyed();
    auto* controller = new FakeStorageController;
    controller->addRef();
    EXPECT_EQ(controller->referenceCount(), 2);
    controller->release();
    EXPECT_EQ(FakeStorageController::destroyed(), before);
    controller->release();
    EXPECT_EQ(FakeStorageController::destroyed(), before + 1);
}

TEST(StorageController, ReferencesFromManyThreads)
{
    int before = FakeStorageController::destroyed();
    auto* controller = new FakeStorageController;
    // Each thread pairs every addRef with a release, and the creator's reference keeps the count
    // from reaching zero meanwhile. After 16000 pairs the count must be exactly 1; a lost update
    // would leave it off or delete the object early.
    constexpr int threads = 8, rounds = 2000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([controller] {
            for (int i = 0; i < rounds; ++i) {
                controller->addRef();
                controller->release();
            }
        });
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(controller->referenceCount(), 1);
    controller->release();
    EXPECT_EQ(FakeStorageController::destroyed(), before + 1);
}

TEST(StorageController, RemovalReleasesTheListsReferenceOnce)
{
    int before = FakeStorageController::destroyed();
    auto* controller = new FakeStorageController;
    controller->addRef();  // a holder beside the list
    // The creation reference plays the part of the list's here, so the count goes from 2 to 1 and
    // the holder can still use the object.
    controller->processDeviceRemoval();
    EXPECT_TRUE(controller->isRemoved());
    EXPECT_EQ(controller->referenceCount(), 1);
    // A second removal owns no reference: the holder's stays.
    controller->processDeviceRemoval();
    EXPECT_EQ(controller->referenceCount(), 1);
    // After removal the event switch refuses both ways, so callers must be ready for false.
    EXPECT_FALSE(controller->enableEvents());
    EXPECT_FALSE(controller->disableEvents());
    EXPECT_EQ(FakeStorageController::destroyed(), before);
    controller->release();
    EXPECT_EQ(FakeStorageController::destroyed(), before + 1);
}

TEST(StorageController, EventSwitch)
{
    Probe* probe = new Probe;
    // A different flag is set first to show that switching events on and off changes only its own
    // bit.
    probe->controllerFlags = tyxControllerPortPollingOff;
    EXPECT_TRUE(probe->enableEvents());
    EXPECT_EQ(probe->controllerFlags, tyxControllerPortPollingOff | tyxControllerEventsEnabled);
    EXPECT_TRUE(probe->disableEvents());
    EXPECT_EQ(probe->controllerFlags, tyxControllerPortPollingOff);
    probe->release();
}

TEST(StorageController, SnapshotGettersGiveIndependentCopiesOfTheCurrentOne)
{
    Probe* probe = new Probe;
    probe->controllerInventory.setModel("current");
    probe->prevControllerInventory.setModel("previous");
    probe->physicalDrivesInventory = { drive("A"), drive("B") };
    // The previous snapshot is filled with other values so that a getter reading the wrong one is
    // caught.
    probe->prevPhysicalDrivesInventory = { drive("old") };
    tyxLogicalDiskInfo volume;
    volume.setDurableName("V");
    probe->logicalDiskInventory = { volume };
    probe->storageEnclosureInventory = { tyxStorageEnclosureInfo() };

    EXPECT_EQ(probe->getInventory().getModel(), "current");
    tyxStorageControllerInfo info;
    probe->getInventory(info);
    info.setModel("changed");
    EXPECT_EQ(probe->controllerInventory.getModel(), "current");

    // Three stale entries against two current ones: the getter must replace the content, since
    // overwriting in place would leave the third behind.
    std::vector<tyxDiskInfo> drives { drive("stale"), drive("stale"), drive("stale") };
    probe->getPhysicalDrivesInventory(drives);
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].getSerialNumber(), "A");
    // Changing the returned copy must not reach the controller's own list.
    drives[0].setSerialNumber("changed");
    EXPECT_EQ(probe->getPhysicalDrivesInventory()[0].getSerialNumber(), "A");

    std::vector<tyxLogicalDiskInfo> volumes(3);
    probe->getLogicalDiskInventory(volumes);
    EXPECT_EQ(volumes.size(), 1u);
    EXPECT_EQ(probe->getLogicalDiskInventory()[0].getDurableName(), "V");
    std::vector<tyxStorageEnclosureInfo> enclosures(4);
    probe->getStorageEnclosureInventory(enclosures);
    EXPECT_EQ(enclosures.size(), 1u);
    EXPECT_EQ(probe->getStorageEnclosureInventory().size(), 1u);

    // The mutex is recursive: a thread holding it may call the getters.
    {
        std::lock_guard held(probe->controllerMutex);
        EXPECT_EQ(probe->getPhysicalDrivesInventory().size(), 2u);
    }
    // Empty lists empty the caller's vector.
    probe->physicalDrivesInventory.clear();
    // The vector still holds two drives from the earlier call, so an early return on an empty list
    // would be noticed.
    probe->getPhysicalDrivesInventory(drives);
    EXPECT_TRUE(drives.empty());
    probe->release();
}

TEST(StorageController, PortList)
{
    tyx::test::LogCapture log;
    Probe* probe = new Probe;
    for (const char* host : { "/sys/class/scsi_host/host1", "/sys/class/scsi_host/host2", "/sys/class/scsi_host/host3" })
        probe->addPort(host);
    // Deleting shifts the later ports down: host2 becomes port 0 and host3 port 1. An index kept
    // from before a deletion then names another port.
    probe->deletePort(0);
    EXPECT_EQ(probe->getPortVector(),
        (std::vector<std::string> { "/sys/class/scsi_host/host2", "/sys/class/scsi_host/host3" }));
    probe->setPort(1, "/sys/class/scsi_host/host9");
    EXPECT_EQ(probe->getPort(1), "/sys/class/scsi_host/host9");
    // With two ports left, index 2 is one past the end. Delete, set and get each log one line and
    // change nothing, and get returns an empty string; set does not append.
    probe->deletePort(2);
    probe->setPort(2, "x");
    EXPECT_EQ(probe->getPort(2), "");
    EXPECT_EQ(probe->getPortListSize(), 2u);
    EXPECT_EQ(log.count("beyond the 2 ports"), 3u);
    probe->clearPortList();
    EXPECT_EQ(probe->getPortListSize(), 0u);
    probe->release();
}

class ControllerFactory : public ::testing::Test {
protected:
    // The returned pointer is borrowed: the only reference belongs to the factory's list. A test
    // that needs the controller after shutdown or deletion must call addRef first.
    FakeStorageController* listed(unsigned char family)
    {
        auto* controller = new FakeStorageController("SN", family);
        factory.add(controller);
        return controller;
    }

    // Declared before the factory so that it is destroyed after it and still captures what the
    // factory's teardown logs.
    tyx::test::LogCapture log;
    tyx::test::FakeStorageControllerFactory factory;
};

TEST_F(ControllerFactory, HandsOutTheFamiliesAskedForWithAReferenceEach)
{
    FakeStorageController* megaraid = listed(2);
    FakeStorageController* intel = listed(1);
    // This entry carries no reference of its own. getControllers drops it without a release, as
    // intel's count of 1 below shows.
    std::vector<ItyxStorageController*> out { intel };  // replaced, not appended to
    factory.getControllers(2, out);
    EXPECT_EQ(out, (std::vector<ItyxStorageController*> { megaraid }));
    EXPECT_EQ(megaraid->referenceCount(), 2);
    EXPECT_EQ(intel->referenceCount(), 1);
    // Given back by hand before the vector is reused, because the next call would overwrite the
    // pointer and leak the reference.
    megaraid->release();

    factory.getControllers(0, out);
    EXPECT_TRUE(out.empty());
    {
        // Returns the references when the scope ends, which is why both counts are back to 1 after
        // it.
        tyx::HeldControllers held;
        factory.getControllers(255, held.list());
        EXPECT_EQ(held.list(), (std::vector<ItyxStorageController*> { megaraid, intel }));
        EXPECT_EQ(intel->referenceCount(), 2);
    }
    EXPECT_EQ(intel->referenceCount(), 1);
    EXPECT_EQ(megaraid->referenceCount(), 1);
}

TEST_F(ControllerFactory, ShutdownEndsEveryListedControllerWithoutTheFactoryMutex)
{
    int before = FakeStorageController::destroyed();
    FakeStorageController* kept = listed(2);
    kept->addRef();  // held elsewhere: survives the shutdown
    // Marked removed while listed (by a path that kept the list's
    // reference), and held elsewhere.
    FakeStorageController* removed = listed(2);
    // The count runs 1, then 3 after the two addRefs, 2 after the removal and 1 after the
    // shutdown, which releases the list's reference without removing the controller again.
    removed->addRef();
    removed->addRef();
    removed->processDeviceRemoval();
    FakeStorageController* plain = listed(2);
    // A removal that waits for another thread taking the factory's mutex, as
    // a driver's last removal waits for its event callbacks.
    bool otherThreadGotTheList = false;
    // If shutdownFactory() held its mutex while calling removals, the other thread would wait for
    // the mutex and the join for the thread, and the test would hang. The list must also be empty
    // by then, so nobody can pick up a controller that is being shut down.
    plain->onRemoval = [&] {
        std::thread other([&] {
            tyx::HeldControllers held;
            factory.getControllers(255, held.list());
            otherThreadGotTheList = held.list().empty();
        });
        other.join();
    };

    factory.shutdownFactory();
    EXPECT_TRUE(otherThreadGotTheList);
    EXPECT_EQ(factory.listed(), 0u);
    EXPECT_TRUE(log.hasLine("[DEBUG]", "STOR_FACT: Initiating shutdown sequence.\n"));
    // A controller that is still live gets its events disabled and its removal processed, once
    // each.
    EXPECT_EQ(kept->disableCalls, 1);
    EXPECT_EQ(kept->removalCalls, 1);
    EXPECT_TRUE(kept->isRemoved());
    EXPECT_EQ(kept->referenceCount(), 1);
    EXPECT_EQ(removed->removalCalls, 1);  // only the one before the shutdown
    EXPECT_EQ(removed->disableCalls, 0);
    EXPECT_EQ(removed->referenceCount(), 1);
    // The other two are kept alive by the references taken above and go only with the releases
    // below.
    EXPECT_EQ(FakeStorageController::destroyed(), before + 1);  // plain
    kept->release();
    removed->release();
    EXPECT_EQ(FakeStorageController::destroyed(), before + 3);

    factory.shutdownFactory();  // an empty factory only logs
    EXPECT_EQ(log.count("Initiating shutdown sequence."), 2u);
}

TEST_F(ControllerFactory, DeleteReleasesTheFamilysListReferencesOnly)
{
    int before = FakeStorageController::destroyed();
    FakeStorageController* megaraid = listed(2);
    FakeStorageController* intel = listed(1);
    // Keeps intel alive past the deletion so that its state can still be inspected.
    intel->addRef();
    // Unlike shutdown, this only drops the list's reference: no removal runs and the controller is
    // not marked removed, so other holders can go on using it.
    factory.deleteControllers(1);
    EXPECT_EQ(factory.listed(), 1u);
    EXPECT_EQ(intel->referenceCount(), 1);
    EXPECT_EQ(intel->removalCalls, 0);
    EXPECT_FALSE(intel->isRemoved());
    EXPECT_EQ(megaraid->referenceCount(), 1);
    intel->release();
    EXPECT_EQ(FakeStorageController::destroyed(), before + 1);
}

}  // namespace
