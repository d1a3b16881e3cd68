#pragma once

namespace tyx {

// Test seams: return class-wide state of tyxUtils to its load-time value.

// Empties the OS name and version caches and both IPv4 addresses.
void resetHostIdentityStateForTest();
// Empties the Fibre Channel topology and name maps.
void resetFcMapsForTest();

}  // namespace tyx
