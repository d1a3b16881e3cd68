/*
 * Turns configured counts into periods and deadlines, clamping where plain arithmetic would
 * overflow. A count passes through secondsPeriod or minutesPeriod, and deadlineAfter adds the
 * period to a time such as readRealTime delivers.
 */
#include "daemon/TimedWait.h"

#include <ctime>

namespace tyx {
namespace {

std::chrono::milliseconds saturatedPeriod(int64_t count, int64_t millisecondsPerUnit)
{
    if (count <= 0)
        return std::chrono::milliseconds::zero();
    // Dividing the limit keeps the test itself from overflowing, as the product could. Five
    // minutes pass it and become 300000 ms.
    if (count > std::chrono::milliseconds::max().count() / millisecondsPerUnit)
        return std::chrono::milliseconds::max();
    return std::chrono::milliseconds(count * millisecondsPerUnit);
}

}  // namespace

std::chrono::milliseconds secondsPeriod(int64_t seconds)
{
    return saturatedPeriod(seconds, 1000);
}

std::chrono::milliseconds minutesPeriod(int64_t minutes)
{
    return saturatedPeriod(minutes, 60 * 1000);
}

RealTime::time_point deadlineAfter(RealTime::time_point now, std::chrono::milliseconds period)
{
    if (period <= std::chrono::milliseconds::zero())
        return now;
    // The room left on the clock, compared in milliseconds so that neither
    // side is converted to the clock's finer unit before it is known to fit.
    RealTime::duration room = now.time_since_epoch() < RealTime::duration::zero()
        ? RealTime::duration::max()
        : RealTime::time_point::max() - now;
    // The cast rounds the room down, so a period within the last millisecond of it also gives the
    // last time point.
    if (period >= std::chrono::duration_cast<std::chrono::milliseconds>(room))
        return RealTime::time_point::max();
    return now + std::chrono::duration_cast<RealTime::duration>(period);
}

bool readRealTime(RealTime::time_point& now)
{
    timespec time {};
    if (clock_gettime(CLOCK_REALTIME, &time) != 0)
        return false;
    // Written only after a successful read, so on failure now keeps its old value.
    now = RealTime::time_point(std::chrono::duration_cast<RealTime::duration>(
        std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec)));
    return true;
}

}  // namespace tyx
