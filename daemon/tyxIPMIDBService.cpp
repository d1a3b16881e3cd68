/*
 * Runs the timed loop that asks the RMC whether it wants an inventory. The started thread enters
 * startMonitoring through startIPMIDBMonitor, sleeps on the monitor's condition variable for one
 * period, polls, and passes a positive answer to the aggregator, whose own thread does the push.
 * Stopping goes through the shared stopMoni flag, which the loop tests around each wait.
 */
#include "daemon/tyxIPMIDBService.h"

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "core/Log.h"
#include "core/tyxConfig.h"
#include "daemon/ComponentThread.h"
#include "daemon/RmcLink.h"
#include "daemon/TimedWait.h"
#include "daemon/internal/DoorbellSeam.h"
#include "daemon/tyxJsonAggregator.h"

namespace {

constexpr const char* moduleTag = "IPMI_DB";

// The monitor's state. stopMoni is set under cmutex with a signal, and read
// under it before every wait, but also right after the unlock: hence an
// atomic. checkIPMIDevice belongs to the monitor thread alone.
struct MonitorState {
    tyx::ComponentThread monitor { moduleTag };
    std::atomic<bool> stopMoni { false };
    bool checkIPMIDevice = false;
};

MonitorState& monitorState()
{
    static MonitorState state;
    return state;
}

// Zero or less means no override. The loop reads it once on entry, so a change takes effect with
// the next monitor start.
constinit std::atomic<int64_t> periodOverrideMs { 0 };

}  // namespace

tyxIPMIDBService* tyxIPMIDBService::getInstance()
{
    static tyxIPMIDBService instance;
    return &instance;
}

void tyxIPMIDBService::starttyxIPMIDBService()
{
    monitorState().monitor.start(startIPMIDBMonitor);
}

void tyxIPMIDBService::stoptyxIPMIDBService()
{
    TYX_LOG_DEBUG(moduleTag, "Stopping tyxIPMIDBService");
    MonitorState& state = monitorState();
    state.monitor.stop(state.stopMoni);
}

void tyxIPMIDBService::startMonitoring()
{
    MonitorState& state = monitorState();
    std::chrono::milliseconds period
        = tyx::minutesPeriod(tyxConfig::getInstance()->getDoorBellSleepInterval());
    if (int64_t milliseconds = periodOverrideMs.load(); milliseconds > 0)
        period = std::chrono::milliseconds(milliseconds);

    // Held from the test of stopMoni into the wait, which releases it only while sleeping;
    // otherwise a stop signalled between the two would be missed for a whole period.
    std::unique_lock held(state.monitor.cmutex);
    for (;;) {
        if (!state.stopMoni.load() && !state.checkIPMIDevice) {
            tyx::RealTime::time_point now;
            if (!tyx::readRealTime(now)) {
                // Saved first, because the logging call may change errno.
                int error = errno;
                TYX_LOG_ERROR(moduleTag, "Failed to get current time! (error no: %d)", error);
                return;
            }
            // The deadline is counted afresh from each turn's clock reading: with a 5-minute
            // period and a 10-second poll, polls begin 5 minutes 10 seconds apart. There is no
            // predicate, so a spurious wake-up also leads to a poll.
            state.monitor.cond.wait_until(held, tyx::deadlineAfter(now, period));
            TYX_LOG_DEBUG(moduleTag, "DB service thread up.");
            if (state.stopMoni.load())
                return;
            state.checkIPMIDevice = true;
        }
        held.unlock();
        if (state.stopMoni.load())
            return;
        // The poll runs without cmutex: a stop request waits for nothing.
        if (state.checkIPMIDevice) {
            // Cleared before the poll, so the next turn waits again instead of polling at once.
            state.checkIPMIDevice = false;
            if (tyx::pollRmcDoorbell())
                tyxJsonAggregator::getInstance()->sendInventory(true);
        }
        held.lock();
    }
}

void* startIPMIDBMonitor(void*)
{
    tyxIPMIDBService::getInstance()->startMonitoring();
    return nullptr;
}

namespace tyx {

void setDoorbellPeriodOverride(std::chrono::milliseconds period)
{
    periodOverrideMs.store(period.count());
}

// After a stop, stopMoni stays true and would end the next monitor before its first wait.
void resetDoorbellForTest()
{
    MonitorState& state = monitorState();
    std::lock_guard lock(state.monitor.cmutex);
    state.stopMoni.store(false);
    state.checkIPMIDevice = false;
}

}  // namespace tyx
