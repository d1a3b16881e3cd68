#pragma once

namespace tyx {

// Test seam: forgets the platform family, the GeoID map and the split
// pattern, as at load time. No other thread may use them meanwhile.
void resetPlatformStateForTest();

}  // namespace tyx
