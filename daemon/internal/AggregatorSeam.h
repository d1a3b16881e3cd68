#pragma once

#include <cstdint>

namespace tyx {

// Test seam: how many times sendInventory(true) was called in this process.
uint64_t inventoryPushRequestsForTest();

} // namespace tyx
