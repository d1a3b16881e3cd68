#include "resources/RefreshDecision.h"

namespace tyx {

namespace {

constexpr int64_t hostRebuildAfter = 59;  // seconds; the host rebuilds when more have passed
constexpr int64_t checkAfter = 10;        // seconds past the last rebuild that run the check

}  // namespace

RefreshAction decideRefresh(
    RefreshSchedule schedule, int64_t deadlineSec, int64_t lastRefreshTime, int64_t interval)
{
    int64_t sinceRefresh = deadlineSec - lastRefreshTime;
    // A negative difference means the real-time clock was set back past the
    // last rebuild; waiting for it to catch up could stall the cache for hours.
    if (sinceRefresh < 0)
        return RefreshAction::Rebuild;
    if (schedule == RefreshSchedule::Host)
        return sinceRefresh > hostRebuildAfter ? RefreshAction::Rebuild : RefreshAction::None;
    if (sinceRefresh >= interval)
        return RefreshAction::Rebuild;
    return sinceRefresh == checkAfter ? RefreshAction::Check : RefreshAction::None;
}

}  // namespace tyx
