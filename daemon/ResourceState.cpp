/*
 * Holds the display names of state and health bytes and looks them up with a bounds check. A
 * string's position is its enum value, so the lists must keep the enums' order: state 15 gives
 * "Online".
 */
#include "daemon/ResourceState.h"

// A list shorter than the count still compiles and leaves null pointers at its end, which
// stateName would hand out.
const char* const tyxResourceStateMap[tyxResourceStateCount] = {
    "Unknown",
    "Bypassed",
    "Cancel",
    "Cancel/Recovery",
    "Created",
    "Degraded",
    "Deleted",
    "Deleted/Recovery",
    "Diagnostic mode",
    "Down",
    "Error",
    "Failed",
    "Linkdown",
    "Loopback",
    "Offline",
    "Online",
    "Optimal",
    "Other",
    "Partially degraded",
    "Predictive failure",
    "Rebuild",
    "Recovering",
    "Recovery",
    "Running",
    "Unconfigured bad",
};

const char* const tyxResourceHealthMap[tyxResourceHealthCount] = {
    "Unknown",
    "Critical",
    "OK",
    "Warning",
};

namespace tyx {

const char* stateName(int state)
{
    // The parameter is signed, so both ends are checked: -1 and 25 both give "Unknown".
    return state >= 0 && state < tyxResourceStateCount ? tyxResourceStateMap[state] : "Unknown";
}

const char* healthName(int health)
{
    return health >= 0 && health < tyxResourceHealthCount ? tyxResourceHealthMap[health] : "Unknown";
}

}  // namespace tyx
