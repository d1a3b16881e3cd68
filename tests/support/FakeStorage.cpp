/*
 * Test doubles for storage controllers, their factory and the factory registry, which answer from
 * fields the test sets and count the calls they get. Successful discoveries also fill the base
 * class's inventories under controllerMutex, so code that reads those sees the scripted data.
 * Several overrides go on to the base after counting; the poll overrides do not.
 */
#include "tests/support/FakeStorage.h"

#include "storage/internal/RegistrySeam.h"

namespace tyx::test {
namespace {

constinit std::atomic<int> destructions { 0 };

}  // namespace

FakeStorageController::FakeStorageController(const std::string& serial, unsigned char family)
{
    familyFlags = family;
    record.setSerialNumber(serial);
}

FakeStorageController::~FakeStorageController()
{
    // Never reset, so a test has to compare the count before and after its own work.
    ++destructions;
}

int FakeStorageController::destroyed()
{
    return destructions.load();
}

int FakeStorageController::discoverInventory(tyxStorageControllerInfo& info)
{
    ++inventoryCalls;
    std::lock_guard lock(controllerMutex);
    // A failure leaves both the stored inventory and info as they were, though the call is
    // counted.
    if (inventoryResult < 0)
        return inventoryResult;
    controllerInventory = record;
    info = controllerInventory;
    return 0;
}

// A scripted discovery: on success the list becomes the snapshot and the
// caller's copy.
template <typename Record>
int FakeStorageController::scripted(int result, const std::vector<Record>& script, std::vector<Record>& snapshot,
    std::vector<Record>& out)
{
    // Held while the script is copied as well, so the snapshot changes as a whole for others that
    // take this mutex.
    std::lock_guard lock(controllerMutex);
    if (result < 0)
        return result;
    snapshot = script;
    out = script;
    return 0;
}

int FakeStorageController::discoverPhysicalDiskInventory(std::vector<tyxDiskInfo>& out)
{
    return scripted(drivesResult, drives, physicalDrivesInventory, out);
}

int FakeStorageController::discoverLogicalDiskInventory(std::vector<tyxLogicalDiskInfo>& out)
{
    return scripted(volumesResult, volumes, logicalDiskInventory, out);
}

int FakeStorageController::discoverStorageEnclosureInventory(std::vector<tyxStorageEnclosureInfo>& out)
{
    return scripted(enclosuresResult, enclosures, storageEnclosureInventory, out);
}

bool FakeStorageController::enableEvents()
{
    ++enableCalls;
    return tyxStorageController::enableEvents();
}

bool FakeStorageController::isEventsEnabled()
{
    // Runs before the flag is read, so a hook that changes eventsEnabled decides this very answer.
    // enableEvents and disableEvents do not touch the flag.
    if (onIsEventsEnabled)
        onIsEventsEnabled();
    return eventsEnabled;
}

bool FakeStorageController::disableEvents()
{
    ++disableCalls;
    return tyxStorageController::disableEvents();
}

void FakeStorageController::poll()
{
    ++pollCalls;
}

void FakeStorageController::processDeviceRemoval()
{
    ++removalCalls;
    // The hook sees the controller before the base class has handled the removal.
    if (onRemoval)
        onRemoval();
    tyxStorageController::processDeviceRemoval();
}

FakeStorageControllerFactory::~FakeStorageControllerFactory()
{
    // The list is emptied under the lock but released after it, so a controller's destructor never
    // runs with _factoryMutex held.
    std::vector<ItyxStorageController*> left;
    {
        std::lock_guard lock(_factoryMutex);
        left.swap(_controllerList);
    }
    for (ItyxStorageController* controller : left)
        controller->release();
}

void FakeStorageControllerFactory::add(ItyxStorageController* controller)
{
    std::lock_guard lock(_factoryMutex);
    _controllerList.push_back(controller);
}

size_t FakeStorageControllerFactory::listed()
{
    std::lock_guard lock(_factoryMutex);
    return _controllerList.size();
}

int FakeStorageControllerFactory::discoverControllers(std::vector<ItyxStorageController*>& out)
{
    ++discoverCalls;
    if (onDiscover)
        onDiscover();
    // Checked after the hook, so onDiscover can still script the result of the discovery that runs
    // it.
    if (discoverResult < 0) {
        out.push_back(&notHandedOut);
        return discoverResult;
    }
    getControllers(255, out);
    return 0;
}

void FakeStorageControllerFactory::poll()
{
    ++pollCalls;
    if (onPoll)
        onPoll();
}

void FakeStorageControllerFactory::shutdownFactory()
{
    ++shutdownCalls;
    tyxStorageControllerFactory::shutdownFactory();
}

std::vector<std::tuple<unsigned int, unsigned int>>& FakeStorageControllerFactory::getSupportedControllerModels()
{
    return models;
}

// The swap hands back the factories registered until now; they are kept here and put back by the
// destructor, so nested objects must end in reverse order.
StorageFactoryRegistry::StorageFactoryRegistry(std::vector<ItyxStorageControllerFactory*> factories)
    : replaced(swapRegistryForTest(std::move(factories)))
{
}

StorageFactoryRegistry::~StorageFactoryRegistry()
{
    swapRegistryForTest(std::move(replaced));
}

}  // namespace tyx::test
