#pragma once

#include "daemon/tyxResourceManager.h"

namespace tyx {

// Test seam: files manager under module id 0 to 3 in the factory's table
// (nullptr: no manager) and gives back the one it replaced. Only while no
// thread reads the table.
tyxResourceManager* setFactoryManagerForTest(int id, tyxResourceManager* manager);

}  // namespace tyx
