/*
 * Gives callers one shared clock, backed by the system's time functions until setClock() puts
 * another object in its place.
 */
#include "core/Clock.h"

#include <atomic>
#include <thread>

#include "core/internal/ClockSeam.h"

namespace tyx {
namespace {

class SystemClock final : public Clock {
public:
    std::time_t now() override { return std::time(nullptr); }
    // sleep_for resumes after a signal until the whole period has passed.
    void sleepFor(std::chrono::milliseconds period) override { std::this_thread::sleep_for(period); }
};

constinit std::atomic<Clock*> testClock { nullptr };

}  // namespace

// A replacement that overrides only the pure virtual methods still gets real time here.
bool Clock::realTime(timespec& time)
{
    return clock_gettime(CLOCK_REALTIME, &time) == 0;
}

timeval Clock::timeOfDay()
{
    timeval now {};
    gettimeofday(&now, nullptr);
    return now;
}

Clock& wallClock()
{
    if (Clock* fake = testClock.load(std::memory_order_acquire))
        return *fake;
    static SystemClock system;
    return system;
}

void setClock(Clock* clock)
{
    // Not owned, so it must outlive its use; null restores the system clock. Pairs with the
    // acquire load in wallClock().
    testClock.store(clock, std::memory_order_release);
}

}  // namespace tyx
