#pragma once

namespace tyx {

// Test seams: return class-wide state of tyxUtils to its load-time value.

// Empties the OS name and version caches and both IPv4 addresses.
void resetHostIdentityState();
// Empties the Fibre Channel topology and name maps.
void resetFcMaps();

} // namespace tyx
