#pragma once

#include <mutex>
#include <tuple>
#include <vector>

#include "storage/ItyxStorageControllerFactory.h"

// The generic controller factory: the controller list with one reference
// per entry, its hand-out, shutdown and deletion. The base of the driver
// factories, which fill the list and replace discovery and polling; those
// two do nothing here yet.
class tyxStorageControllerFactory : public ItyxStorageControllerFactory {
public:
    tyxStorageControllerFactory() = default;
    // Frees the list's storage only: the listed controllers are neither
    // released nor deleted.
    ~tyxStorageControllerFactory() = default;
    tyxStorageControllerFactory(const tyxStorageControllerFactory&) = delete;
    tyxStorageControllerFactory& operator=(const tyxStorageControllerFactory&) = delete;

    // Hands nothing out; 0.
    int discoverControllers(std::vector<ItyxStorageController*>& out) override;
    // Under the factory mutex.
    void getControllers(unsigned char familyMask, std::vector<ItyxStorageController*>& out) override;
    // Takes the whole list under the factory mutex and empties it; then,
    // with the mutex released (a driver's last removal may wait for threads
    // that take it), disables the events of and removes each controller not
    // yet removed, and releases the list's reference on each removed one.
    void shutdownFactory() override;
    // Nothing to look for.
    void poll() override;
    // Takes the matching controllers out of the list under the factory
    // mutex; releases their references after unlocking.
    void deleteControllers(unsigned char familyMask) override;
    // Always empty: the generic factory claims no model for itself.
    std::vector<std::tuple<unsigned int, unsigned int>>& getSupportedControllerModels() override;

protected:
    // One reference per entry, in order of creation; under _factoryMutex.
    std::vector<ItyxStorageController*> _controllerList;
    std::recursive_mutex _factoryMutex;
};
