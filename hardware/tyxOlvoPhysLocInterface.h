#pragma once

#include <mutex>

#include "hardware/tyxPlatformPhysLocInterface.h"

// The provider of platform Olvo (GeoID r###i##s##), over "libolvoloc.so".
class tyxOlvoPhysLocInterface : public tyxPlatformPhysLocInterface {
public:
    // The one instance, created on the first call under interfaceLock; never freed.
    static tyxOlvoPhysLocInterface* getInstance();

protected:
    tyxOlvoPhysLocInterface();

private:
    static constinit inline tyxOlvoPhysLocInterface* objInstance = nullptr;
    // Guards getInstance, Initialize and UnInitialize; taken after the factory's lock.
    static constinit inline std::mutex interfaceLock;
};

// Exported for the factory: tyxOlvoPhysLocInterface::getInstance().
extern "C" tyxOlvoPhysLocInterface* __tyxOlvoPhysLocInterface__getInstance();
