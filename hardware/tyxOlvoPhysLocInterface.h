#pragma once

#include "hardware/tyxPlatformPhysLocInterface.h"

// The provider of platform Olvo (GeoID r###i##s##), over "libolvoloc.so".
class tyxOlvoPhysLocInterface : public tyxPlatformPhysLocProvider<tyxOlvoPhysLocInterface> {
protected:
    tyxOlvoPhysLocInterface();
    friend class tyxPlatformPhysLocProvider<tyxOlvoPhysLocInterface>;
};

extern template class tyxPlatformPhysLocProvider<tyxOlvoPhysLocInterface>;

// Exported for the factory: tyxOlvoPhysLocInterface::getInstance().
extern "C" tyxOlvoPhysLocInterface* __tyxOlvoPhysLocInterface__getInstance();
