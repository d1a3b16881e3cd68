#pragma once

#include <chrono>

namespace tyx {

// Test seam: the doorbell waits last period instead of the configured
// minutes; zero restores the configured period. Read when the thread starts.
void setDoorbellPeriodOverride(std::chrono::milliseconds period);

// Test seam: the monitor state as the library loads it (no stop). Only
// while no monitor thread runs.
void resetDoorbellForTest();

}  // namespace tyx
