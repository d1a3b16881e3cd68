#pragma once

#include "core/Clock.h"

namespace tyx {

// Test seam: replaces the clock; nullptr restores the system's.
void setClock(Clock* clock);

}  // namespace tyx
