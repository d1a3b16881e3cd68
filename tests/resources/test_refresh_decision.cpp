#include <gtest/gtest.h>

#include "resources/RefreshDecision.h"

namespace {

using tyx::RefreshAction;
using tyx::RefreshSchedule;

constexpr int64_t lastRebuild = 1703181720;  // end of the last completed rebuild

struct Case {
    RefreshSchedule schedule;
    int64_t sinceRefresh;  // deadline of the timed-out wait minus lastRebuild
    int64_t interval;
    RefreshAction expected;
};

TEST(RefreshDecision, TimingTable)
{
    const Case cases[] = {
        // The host rebuilds after every 60-second wait: more than 59 s passed.
        { RefreshSchedule::Host, 60, 0, RefreshAction::Rebuild },
        { RefreshSchedule::Host, 59, 0, RefreshAction::None },
        { RefreshSchedule::Host, 10, 0, RefreshAction::None },
        // Interval schedule: rebuild at the interval, check at exactly 10 s.
        { RefreshSchedule::Interval, 30, 30, RefreshAction::Rebuild },
        { RefreshSchedule::Interval, 29, 30, RefreshAction::None },
        { RefreshSchedule::Interval, 10, 30, RefreshAction::Check },
        { RefreshSchedule::Interval, 11, 30, RefreshAction::None },
        { RefreshSchedule::Interval, 9, 30, RefreshAction::None },
        { RefreshSchedule::Interval, 20, 25, RefreshAction::None },
        { RefreshSchedule::Interval, 30, 25, RefreshAction::Rebuild },
        { RefreshSchedule::Interval, 3600, 3600, RefreshAction::Rebuild },
        { RefreshSchedule::Interval, 10, 5, RefreshAction::Rebuild },
        // The clock was set back past the last rebuild: due at once.
        { RefreshSchedule::Host, -1, 0, RefreshAction::Rebuild },
        { RefreshSchedule::Host, -7200, 0, RefreshAction::Rebuild },
        { RefreshSchedule::Interval, -1, 30, RefreshAction::Rebuild },
        { RefreshSchedule::Interval, -3600, 3600, RefreshAction::Rebuild },
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            tyx::decideRefresh(c.schedule, lastRebuild + c.sinceRefresh, lastRebuild, c.interval), c.expected)
            << "schedule " << static_cast<int>(c.schedule) << ", " << c.sinceRefresh << " s, interval "
            << c.interval;
}

TEST(RefreshDecision, NeverRebuiltIsDue)
{
    EXPECT_EQ(tyx::decideRefresh(RefreshSchedule::Host, lastRebuild, 0, 0), RefreshAction::Rebuild);
    EXPECT_EQ(tyx::decideRefresh(RefreshSchedule::Interval, lastRebuild, 0, 3600), RefreshAction::Rebuild);
}

}  // namespace
