/*
 * The newer of lastStart and lastStop picks the event pair, and the pair is returned just when
 * bootTime is later than that newer time.
 */
#include "resources/BootDecision.h"

namespace tyx {

BootEvents decideBootEvents(int64_t bootTime, int64_t lastStart, int64_t lastStop)
{
    if (lastStart == 0)
        return { {}, nullptr };
    if (lastStop > lastStart) {
        // Start 100 and stop 200: boot 200 gives no events, boot 201 gives 359 and 356.
        if (bootTime <= lastStop)
            return { {}, "TYX crashed in current boot so do nothing in point 2" };
        return { { 359, 356 }, "In gen OS boot logic.Last shutdown was graceful." };
    }
    if (lastStop < lastStart) {
        if (bootTime <= lastStart)
            return { {}, "TYX crashed in current boot so do nothing in point 3" };
        return { { 360, 356 }, "In gen OS boot logic.Last shutdown was not-graceful." };
    }
    return { {}, nullptr };
}

}  // namespace tyx
