#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "storage/tyxRegistryManager.h"
#include "storage/tyxStorageController.h"
#include "storage/tyxStorageControllerFactory.h"

namespace tyx::test {

// A controller with scripted discovery results and counted calls. Made with
// new (one reference, the creator's); the last release deletes it.
class FakeStorageController : public tyxStorageController {
public:
    explicit FakeStorageController(const std::string& serial = "SN-1", unsigned char family = 2);
    ~FakeStorageController() override;

    // How many fakes were destroyed in this process.
    static int destroyed();

    // What the discoveries give, and their results (negative: failure).
    tyxStorageControllerInfo record;
    std::vector<tyxDiskInfo> drives;
    std::vector<tyxLogicalDiskInfo> volumes;
    std::vector<tyxStorageEnclosureInfo> enclosures;
    int inventoryResult = 0;
    int drivesResult = 0;
    int volumesResult = 0;
    int enclosuresResult = 0;
    // What isEventsEnabled answers, and a hook it runs first (set before
    // another thread may call it).
    std::atomic<bool> eventsEnabled { true };
    std::function<void()> onIsEventsEnabled;
    // Runs at the start of processDeviceRemoval.
    std::function<void()> onRemoval;

    std::atomic<int> inventoryCalls { 0 };
    std::atomic<int> enableCalls { 0 };
    std::atomic<int> disableCalls { 0 };
    std::atomic<int> pollCalls { 0 };
    std::atomic<int> removalCalls { 0 };

    int discoverInventory(tyxStorageControllerInfo& info) override;
    int discoverPhysicalDiskInventory(std::vector<tyxDiskInfo>& out) override;
    int discoverLogicalDiskInventory(std::vector<tyxLogicalDiskInfo>& out) override;
    int discoverStorageEnclosureInventory(std::vector<tyxStorageEnclosureInfo>& out) override;
    bool enableEvents() override;
    bool isEventsEnabled() override;
    bool disableEvents() override;
    void poll() override;
    void processDeviceRemoval() override;

private:
    template <typename Record>
    int scripted(int result, const std::vector<Record>& script, std::vector<Record>& snapshot,
        std::vector<Record>& out);
};

// A factory whose list holds the controllers given to it; discovery hands
// them out (or fails with a scripted result), counting every call.
class FakeStorageControllerFactory : public tyxStorageControllerFactory {
public:
    FakeStorageControllerFactory() = default;
    // Releases the list's references that are still held.
    ~FakeStorageControllerFactory();

    // Lists controller, taking over the creator's reference.
    void add(ItyxStorageController* controller);
    size_t listed();

    int discoverResult = 0;
    // Run at the start of every discovery and poll (set before the worker
    // starts).
    std::function<void()> onDiscover;
    std::function<void()> onPoll;
    std::vector<std::tuple<unsigned int, unsigned int>> models;

    std::atomic<int> discoverCalls { 0 };
    std::atomic<int> pollCalls { 0 };
    std::atomic<int> shutdownCalls { 0 };

    // A failing discovery puts this in out, with no reference for the
    // caller: its count stays 1 unless someone releases what is not theirs.
    tyxStorageController notHandedOut;

    int discoverControllers(std::vector<ItyxStorageController*>& out) override;
    void poll() override;
    void shutdownFactory() override;
    std::vector<std::tuple<unsigned int, unsigned int>>& getSupportedControllerModels() override;
};

// Puts factories in place of the registered ones (the MegaRAID factory
// registers itself at load) for the life of the object.
class StorageFactoryRegistry {
public:
    explicit StorageFactoryRegistry(std::vector<ItyxStorageControllerFactory*> factories = {});
    ~StorageFactoryRegistry();
    StorageFactoryRegistry(const StorageFactoryRegistry&) = delete;
    StorageFactoryRegistry& operator=(const StorageFactoryRegistry&) = delete;

private:
    std::vector<ItyxStorageControllerFactory*> replaced;
};

}  // namespace tyx::test
