#pragma once

#include <cstdint>

namespace tyx {

// How a manager's refresh loop is timed: the host rebuilds after every
// 60-second wait; the Fibre Channel and Ethernet managers wait 10 seconds at
// a time, rebuild at their configured interval and run a cheap check in
// between.
enum class RefreshSchedule { Host, Interval };

enum class RefreshAction { None, Rebuild, Check };

// What the loop does after a wait that timed out, from the wait's deadline
// and the end of the last completed rebuild (seconds since the epoch, 0 for
// never). interval is used by the Interval schedule only.
RefreshAction decideRefresh(
    RefreshSchedule schedule, int64_t deadlineSec, int64_t lastRefreshTime, int64_t interval);

}  // namespace tyx
