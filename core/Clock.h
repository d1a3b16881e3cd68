#pragma once

#include <sys/time.h>

#include <chrono>
#include <ctime>

namespace tyx {

// The real-time clock and sleeps, where timing matters to behaviour.
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since the epoch (time()).
    virtual std::time_t now() = 0;
    // Sleeps for the period; returns early only if the process is ending.
    virtual void sleepFor(std::chrono::milliseconds period) = 0;
    // The real-time clock with its nanoseconds (CLOCK_REALTIME); false, with
    // errno set, when it cannot be read.
    virtual bool realTime(timespec& time);
    // The time of day in seconds and microseconds (gettimeofday()).
    virtual timeval timeOfDay();
};

// The clock in use: the system's, unless a test replaced it.
Clock& wallClock();

}  // namespace tyx
