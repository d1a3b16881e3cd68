#pragma once

namespace tyx {

// Test seam: forgets that the esxtop failure was logged in this process.
void resetHostMemoryFailureLoggedForTest();

}  // namespace tyx
