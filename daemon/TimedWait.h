#pragma once

#include <chrono>
#include <cstdint>

namespace tyx {

// The arithmetic of the daemon's timed waits on the real-time clock. Periods
// come from the configuration, where any positive 64-bit count is accepted,
// so every step saturates: a period too long for the clock means "not in
// this run", never a deadline in the past.
using RealTime = std::chrono::system_clock;

// A period of whole seconds or minutes; negative counts give zero.
std::chrono::milliseconds secondsPeriod(int64_t seconds);
std::chrono::milliseconds minutesPeriod(int64_t minutes);

// now plus period, or the clock's last time point when the sum lies beyond
// it. The sub-second part of now is kept.
RealTime::time_point deadlineAfter(RealTime::time_point now, std::chrono::milliseconds period);

// Reads CLOCK_REALTIME. False, with errno set, when it cannot be read.
bool readRealTime(RealTime::time_point& now);

}  // namespace tyx
