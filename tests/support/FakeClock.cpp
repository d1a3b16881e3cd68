#include "tests/support/FakeClock.h"

#include "core/internal/ClockSeam.h"

namespace tyx::test {

FakeClock::FakeClock(std::time_t start)
    : current(start)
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
    current.fetch_add(std::chrono::duration_cast<std::chrono::seconds>(period).count());
}

std::vector<std::chrono::milliseconds> FakeClock::sleeps() const
{
    std::lock_guard lock(mutex);
    return slept;
}

}  // namespace tyx::test
