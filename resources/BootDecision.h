#pragma once

#include <cstdint>
#include <vector>

namespace tyx {

// What the host manager raises once at start, and its debug line (nullptr:
// none).
struct BootEvents {
    std::vector<int> events;
    const char* debugText;
};

// From the host's boot time and the bookkeeping file's "last_start" and
// "last_stop" (0 when missing): 359 then 356 after an orderly stop and a
// reboot, 360 then 356 after a run that did not stop and a reboot, nothing
// otherwise.
BootEvents decideBootEvents(int64_t bootTime, int64_t lastStart, int64_t lastStop);

}  // namespace tyx
