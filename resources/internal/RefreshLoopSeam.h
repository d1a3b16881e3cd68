#pragma once

#include <chrono>

namespace tyx {

// Test seam: every refresh-loop wait lasts period instead of the manager's
// wait step. The schedule still reckons with the step, so each wait that
// times out counts as a full one. A zero period restores the real waits.
void setRefreshWaitOverride(std::chrono::milliseconds period);

}  // namespace tyx
