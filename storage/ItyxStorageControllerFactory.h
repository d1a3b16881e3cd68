#pragma once

#include <tuple>
#include <vector>

#include "storage/ItyxStorageController.h"

// A storage controller factory: finds controllers of its kind and hands
// them out with one reference each, which the receiver releases. Factories
// are process-wide singletons, never deleted through this interface.
class ItyxStorageControllerFactory {
public:
    // Replaces out with the factory's current controllers, one reference
    // each for the caller; 0 on success. On failure (negative) nothing is
    // handed out and out must not be touched.
    virtual int discoverControllers(std::vector<ItyxStorageController*>& out) = 0;
    // Replaces out with the listed controllers whose family flags share a
    // bit with familyMask (255: all), one reference each. Any thread.
    virtual void getControllers(unsigned char familyMask, std::vector<ItyxStorageController*>& out) = 0;
    // Ends every listed controller and empties the list; the storage
    // manager's stop, on its worker.
    virtual void shutdownFactory() = 0;
    // Looks for added and removed controllers.
    virtual void poll() = 0;
    // Releases the list's reference on the listed controllers of a family
    // and takes them out of the list, with no removal processing.
    virtual void deleteControllers(unsigned char familyMask) = 0;
    // The (chipset id, board id) pairs the factory handles; board id 0
    // means any board. Read in place.
    virtual std::vector<std::tuple<unsigned int, unsigned int>>& getSupportedControllerModels() = 0;

protected:
    ItyxStorageControllerFactory() = default;
    ~ItyxStorageControllerFactory() = default;
};
