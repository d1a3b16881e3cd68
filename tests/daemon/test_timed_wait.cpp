/*
 * Checks how counts become millisecond periods and how periods become deadlines at the edges of
 * 64-bit arithmetic, and that the clock reading agrees with the system clock. The largest
 * minutesPeriod result is fed on to deadlineAfter, so the two steps are also tested together. The
 * rule expected of both is saturation: too much gives the maximum, and less than nothing counts as
 * zero.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

#include "daemon/TimedWait.h"

namespace {

using namespace std::chrono_literals;
using tyx::RealTime;

constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();

TEST(TimedWait, PeriodsSaturateInsteadOfOverflowing)
{
    // int64Max / 60000 is 153722867280912, the most minutes whose milliseconds still fit in 64
    // bits. One more saturates the minutes, while the same count of seconds stays exact.
    struct Case {
        int64_t count;
        std::chrono::milliseconds seconds;
        std::chrono::milliseconds minutes;
    } cases[] = {
        { 1, 1000ms, 60000ms },
        { 1440, 1440000ms, 86400000ms },
        { 0, 0ms, 0ms },
        { -5, 0ms, 0ms },
        { int64Max / 60000, std::chrono::milliseconds(int64Max / 60000 * 1000),
            std::chrono::milliseconds(int64Max / 60000 * 60000) },
        { int64Max / 60000 + 1, std::chrono::milliseconds((int64Max / 60000 + 1) * 1000),
            std::chrono::milliseconds::max() },
        { int64Max, std::chrono::milliseconds::max(), std::chrono::milliseconds::max() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(tyx::secondsPeriod(c.count), c.seconds);
        EXPECT_EQ(tyx::minutesPeriod(c.count), c.minutes);
    }
}

TEST(TimedWait, DeadlinesBeyondTheClockAreItsLastTimePoint)
{
    // 2024-01-02 with a sub-second part, which every deadline keeps.
    const RealTime::time_point now = RealTime::time_point(1704164645s + 123456789ns);
    EXPECT_EQ(tyx::deadlineAfter(now, 600000ms), now + 600s);
    EXPECT_EQ(tyx::deadlineAfter(now, 0ms), now);
    EXPECT_EQ(tyx::deadlineAfter(now, -1ms), now);

    // The cast drops what is below a millisecond, so now + room can fall just short of the clock's
    // end; a period of room must give time_point::max() all the same.
    const auto room
        = std::chrono::duration_cast<std::chrono::milliseconds>(RealTime::time_point::max() - now);
    EXPECT_EQ(tyx::deadlineAfter(now, room - 1ms), now + (room - 1ms));
    for (auto period : { room, room + 1ms, tyx::minutesPeriod(int64Max), std::chrono::milliseconds::max() })
        EXPECT_EQ(tyx::deadlineAfter(now, period), RealTime::time_point::max()) << period.count();

    // A clock set before the epoch still gets a deadline after it.
    const RealTime::time_point early = RealTime::time_point(-1000s);
    EXPECT_EQ(tyx::deadlineAfter(early, 10000ms), early + 10s);
    // For a time before the epoch, time_point::max() - early would itself overflow, so the room
    // left cannot be worked out as above.
    EXPECT_GT(tyx::deadlineAfter(early, std::chrono::milliseconds::max()), early);
}

TEST(TimedWait, RealTimeIsTheSystemClock)
{
    RealTime::time_point now;
    ASSERT_TRUE(tyx::readRealTime(now));
    // Two one-sided checks bound the difference to a second in either direction.
    EXPECT_LE(now - RealTime::now(), 1s);
    EXPECT_LE(RealTime::now() - now, 1s);
}

}  // namespace
