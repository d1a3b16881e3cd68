/*
 * Installs itself as the clock while it lives, keeping the seconds in an atomic and guarding the
 * recorded sleeps and the separate time of day, which sleeping does not move, with one mutex.
 */
#include "tests/support/FakeClock.h"

#include <cerrno>

#include "core/internal/ClockSeam.h"

namespace tyx::test {

FakeClock::FakeClock(std::time_t start)
    : current(start)
    , dayTime { start, 0 }
{
    setClock(this);
}

FakeClock::~FakeClock()
{
    setClock(nullptr);
}

void FakeClock::sleepFor(std::chrono::milliseconds period)
{
    {
        std::lock_guard lock(mutex);
        slept.push_back(period);
    }
    // Only whole seconds count: 1500 ms adds 1 and 999 ms adds nothing.
    current.fetch_add(std::chrono::duration_cast<std::chrono::seconds>(period).count());
}

bool FakeClock::realTime(timespec& time)
{
    if (int error = realTimeError.load()) {
        errno = error;
        return false;
    }
    time = timespec { current.load(), 0 };
    return true;
}

std::vector<std::chrono::milliseconds> FakeClock::sleeps() const
{
    std::lock_guard lock(mutex);
    return slept;
}

void FakeClock::setTimeOfDay(timeval t)
{
    std::lock_guard lock(mutex);
    dayTime = t;
}

timeval FakeClock::timeOfDay()
{
    std::lock_guard lock(mutex);
    return dayTime;
}

}  // namespace tyx::test
