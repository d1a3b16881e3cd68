#pragma once

#include "storage/tyxInventoryBase.h"

namespace tyx::storage {

// What a device that is gone or cannot be read shows: Offline, Critical.
inline void markOfflineCritical(tyxStatusInfo& status)
{
    status.setState(TYX_STATE_OFFLINE);
    status.setHealth(TYX_HEALTH_CRITICAL);
}

}  // namespace tyx::storage
