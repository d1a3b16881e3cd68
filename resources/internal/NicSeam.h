#pragma once

namespace tyx {

// Test seams: the Ethernet manager's class-wide state as the library loads
// it. Only while no manager thread runs.

// Forgets the subsystem ids the probe has looked up.
void resetNicSubsystemCacheForTest();
// Empties both record lists and forgets the subsystem ids.
void resetNicStateForTest();

}  // namespace tyx
