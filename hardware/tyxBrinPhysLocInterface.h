#pragma once

#include <mutex>

#include "hardware/tyxPlatformPhysLocInterface.h"

// The provider of platform Brin (GeoID r###u##p#i##), over "libbrinloc.so".
class tyxBrinPhysLocInterface : public tyxPlatformPhysLocInterface {
public:
    // The one instance, created on the first call under interfaceLock; never freed.
    static tyxBrinPhysLocInterface* getInstance();

protected:
    tyxBrinPhysLocInterface();

private:
    static constinit inline tyxBrinPhysLocInterface* objInstance = nullptr;
    // Guards getInstance, Initialize and UnInitialize; taken after the factory's lock.
    static constinit inline std::mutex interfaceLock;
};

// Exported for the factory: tyxBrinPhysLocInterface::getInstance().
extern "C" tyxBrinPhysLocInterface* __tyxBrinPhysLocInterface__getInstance();
