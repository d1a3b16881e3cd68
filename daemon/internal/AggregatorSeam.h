#pragma once

#include <cstdint>

namespace tyx {

// Test seam: how many times sendInventory(true) was called in this process.
uint64_t inventoryPushRequestsForTest();
// Test seam: sets the first-push flag that gates event delivery.
void setInventorySentForTest(bool sent);

} // namespace tyx
