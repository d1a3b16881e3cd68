#pragma once

#include <chrono>

namespace tyx {

// Test seam: every wait of the storage worker lasts period (on the steady
// clock) instead of its wait step. The schedule still reckons with the
// step, so each wait that times out counts as a full one. Zero restores the
// real waits.
void setStorageWaitOverride(std::chrono::milliseconds period);

// Test seam: the storage manager's class-wide loop and stop state as the
// library loads it (a rebuild requested, no stop, no push request). Only
// while no worker runs.
void resetStorageManagerForTest();

// Test seam: whether a driver's push request is pending.
bool storagePushRequestedForTest();

// Test seam: whether a rebuild was requested (invalidateInventoryCache)
// since the last call; clears the request. Only while no worker runs.
bool takeStorageRebuildRequestForTest();

// Test seam: the driver requests pending since the last call (a rebuild
// now, a push on the next rebuild), which it clears. Only while no worker
// runs.
struct StorageRequests {
    bool rebuild = false;
    bool push = false;
    bool operator==(const StorageRequests&) const = default;
};
StorageRequests takeStorageRequestsForTest();

}  // namespace tyx
