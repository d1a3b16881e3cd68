#pragma once

#include "daemon/tyxResourceManager.h"

// Maps a module id to its resource-manager singleton. Callers make an
// object for the occasion; every object gives the same answers. The table
// behind it is filled while the library loads and only read afterwards, so
// any thread may ask without a lock.
class tyxFactory {
public:
    // Id 0 Fibre Channel, 1 host, 2 storage, 3 Ethernet; null for any other
    // id.
    tyxResourceManager* createInstance(int id);
};
