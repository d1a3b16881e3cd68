#pragma once

#include "hardware/tyxPlatformPhysLocInterface.h"

// The provider of platform Brin (GeoID r###u##p#i##), over "libbrinloc.so".
class tyxBrinPhysLocInterface : public tyxPlatformPhysLocProvider<tyxBrinPhysLocInterface> {
protected:
    tyxBrinPhysLocInterface();
    friend class tyxPlatformPhysLocProvider<tyxBrinPhysLocInterface>;
};

extern template class tyxPlatformPhysLocProvider<tyxBrinPhysLocInterface>;

// Exported for the factory: tyxBrinPhysLocInterface::getInstance().
extern "C" tyxBrinPhysLocInterface* __tyxBrinPhysLocInterface__getInstance();
