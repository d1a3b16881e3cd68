#pragma once

namespace tyx {

// Test seam: the generic factory's class-wide first-discovery-pass flag as
// at load (true). Only while no discovery runs.
void resetGenericFactoryForTest();

}  // namespace tyx
