#pragma once

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <vector>

#include "core/Clock.h"

namespace tyx::test {

// A clock standing at a set time for the life of the object; sleeps return
// at once, advance the clock and are recorded.
class FakeClock : public Clock {
public:
    explicit FakeClock(std::time_t start);
    ~FakeClock() override;
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    void set(std::time_t t) { current.store(t); }
    std::time_t now() override { return current.load(); }
    void sleepFor(std::chrono::milliseconds period) override;
    // The set time with no nanoseconds, or a failure with errno error once
    // failRealTime(error) was called (0 ends the failures).
    bool realTime(timespec& time) override;
    void failRealTime(int error) { realTimeError.store(error); }
    std::vector<std::chrono::milliseconds> sleeps() const;
    // The time of day stands at {start, 0} until set.
    void setTimeOfDay(timeval t);
    timeval timeOfDay() override;

private:
    std::atomic<std::time_t> current;
    std::atomic<int> realTimeError { 0 };
    mutable std::mutex mutex;
    std::vector<std::chrono::milliseconds> slept;
    timeval dayTime;
};

}  // namespace tyx::test
