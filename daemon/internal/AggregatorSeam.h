#pragma once

#include <chrono>
#include <cstdint>

namespace tyx {

// Test seam: how many times sendInventory(true) was called in this process.
uint64_t inventoryPushRequestsForTest();

// Test seam: sets the first-push flag that gates event delivery.
void setInventorySentForTest(bool sent);

// Test seam: the readiness-pass waits and the push-period waits last these
// instead of the configured periods; zero restores a configured period.
void setAggregatorWaitOverride(std::chrono::milliseconds passWait, std::chrono::milliseconds pushPeriod);

// Test seam: the push state as the library loads it (a push requested, no
// stop, no first push, no thread). Only while no push thread runs.
void resetAggregatorForTest();

}  // namespace tyx
