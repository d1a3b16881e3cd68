/*
 * Runs the refresh life cycle for one manager class: a timed loop decides when to rebuild the
 * inventory, and cacheBuild does it while readers get the copy saved just before. startInventory
 * loops on the manager's thread, sleeping on the condition variable and asking decideRefresh what
 * is due after each timeout. Locks and flags live in the shared tyxRefreshLoopState, while the
 * lists, readiness and push request belong to each object. A push request made before the cache is
 * ready waits for a completed rebuild.
 */
#include "resources/tyxRefreshLoopManager.h"

#include <cerrno>
#include <chrono>
#include <ctime>

#include "core/Clock.h"
#include "core/Log.h"
#include "core/tyxConfig.h"
#include "daemon/tyxJsonAggregator.h"
#include "resources/internal/RefreshLoopSeam.h"

namespace {

constexpr double recentRefreshSeconds = 3.0;
constexpr int64_t defaultInterval = 30;  // seconds, for a configured value below 1
constexpr int runningTries = 3;
constexpr int lastReadinessPass = 8;

// Zero or less means no override. The loop reads it before each wait, so a change does not shorten
// a wait already under way.
constinit std::atomic<int64_t> waitOverrideMs { 0 };

std::chrono::system_clock::time_point toTimePoint(const timespec& time)
{
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec)));
}

}  // namespace

namespace tyx {

void setRefreshWaitOverride(std::chrono::milliseconds period)
{
    waitOverrideMs.store(period.count());
}

}  // namespace tyx

// Both arguments are kept by reference and must outlive the manager.
tyxRefreshLoopManager::tyxRefreshLoopManager(
    tyxRefreshLoopState& state, const tyxRefreshLoopTraits& loopTraits)
    : loop(state)
    , traits(loopTraits)
{
}

void tyxRefreshLoopManager::cacheBuild()
{
    TYX_LOG_DEBUG(traits.module, "%s", traits.buildStartText);
    bool completed = false;
    {
        std::lock_guard build(loop.mlock);
        loop.cacheBuildInProgress = true;
        // Must come before rebuildCache, which empties the data readers would otherwise lose.
        backupInventory();
        completed = rebuildCache();
        loop.cacheBuildInProgress = false;
        if (completed)
            loop.lastRefreshTime = static_cast<int64_t>(tyx::wallClock().now());
    }
    // cacheReady still tells of earlier builds here, so the first build skips the hook; setting it
    // sooner would break that.
    if (cacheReady)
        afterRebuild();
    cacheReady = true;
    // The exchange runs only after a completed rebuild, so a failed one leaves the request
    // pending, and a completed one answers it once.
    if (completed && pushRequested.exchange(false)) {
        TYX_LOG_DEBUG(traits.module, "%s", traits.pushRequestText);
        tyxJsonAggregator::getInstance()->sendInventory(true);
    }
    if (traits.logsBuildExit)
        TYX_LOG_DEBUG(traits.module, "Exiting CacheBuild");
}

void tyxRefreshLoopManager::backupInventory()
{
    std::lock_guard previous(loop.prevInventoryLock);
    prevInventory = currentInventory;
    backupRecords();
}

void tyxRefreshLoopManager::stopResourceManagerJob()
{
    TYX_LOG_INFO(traits.module, "Resource manager stop called.");
    {
        std::lock_guard lock(loop.cmutex);
        // Holding cmutex keeps the signal from falling between the loop's stop test and its wait,
        // where it would be lost until the timeout.
        loop.stop = true;
        loop.cond.notify_one();
    }
    TYX_LOG_INFO(traits.module, "Signalled for stop.");
}

void tyxRefreshLoopManager::startInventory()
{
    TYX_LOG_DEBUG(traits.module, "Entry startInventory");
    int64_t last = loop.lastRefreshTime;
    if (last != 0) {
        if (traits.logsRefreshAttempt)
            TYX_LOG_DEBUG(traits.module, "Attempting to refresh Cache.");
        // Whole seconds are compared: an age of 2 returns, 3 goes on. A clock set back gives a
        // negative age and also returns.
        if (std::difftime(tyx::wallClock().now(), static_cast<std::time_t>(last)) < recentRefreshSeconds) {
            TYX_LOG_DEBUG(traits.module, "%s", traits.skipText);
            return;
        }
    }
    int64_t interval = 0;
    tyxConfig* config = tyxConfig::getInstance();
    if (traits.intervalResource) {
        interval = config->getrefreshInterval(traits.intervalResource);
        if (interval < 1)
            interval = defaultInterval;
    }

    std::unique_lock lock(loop.cmutex);
    for (;;) {
        if (!loop.stop && !loop.refreshCache) {
            timespec now {};
            if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
                int error = errno;
                TYX_LOG_ERROR(traits.module, "Failed to get current time! (errno: %d)", error);
                return;
            }
            // The schedule is judged by the nominal step even under an override: at 1000 with a
            // step of 10 it sees 1010, however short the real wait.
            int64_t deadlineSec = static_cast<int64_t>(now.tv_sec) + traits.waitStepSeconds;
            std::chrono::milliseconds wait(waitOverrideMs.load());
            if (wait.count() <= 0)
                wait = std::chrono::seconds(traits.waitStepSeconds);
            if (loop.cond.wait_until(lock, toTimePoint(now) + wait) == std::cv_status::timeout) {
                if (loop.stop)
                    return;
                switch (tyx::decideRefresh(traits.schedule, deadlineSec, loop.lastRefreshTime, interval)) {
                case tyx::RefreshAction::Rebuild:
                    loop.refreshCache = true;
                    break;
                case tyx::RefreshAction::Check:
                    loop.checkRequested = true;
                    break;
                case tyx::RefreshAction::None:
                    break;
                }
            }
        }
        // Released so that a stop request can take cmutex during a long rebuild.
        lock.unlock();
        if (loop.stop)
            return;
        if (loop.refreshCache) {
            if (traits.loopRebuildText)
                TYX_LOG_DEBUG(traits.module, "%s", traits.loopRebuildText);
            // Cleared before the rebuild, so a request set meanwhile survives to the next pass.
            loop.refreshCache = false;
            cacheBuild();
        } else if (loop.checkRequested && periodicCheckReady()) {
            loop.checkRequested = false;
            if (periodicCheck())
                cacheBuild();
        }
        lock.lock();
    }
}

bool tyxRefreshLoopManager::getInventoryJsonObject(std::vector<Json::Value>& list)
{
    if (loop.cacheBuildInProgress)
        return copyPrevious(list);
    // Covers a build that holds mlock but has not yet set the flag. Another reader or isRunning
    // may also hold it briefly, which yields the previous copy too.
    std::unique_lock build(loop.mlock, std::try_to_lock);
    if (!build.owns_lock())
        return copyPrevious(list);
    list = currentInventory;
    return false;
}

bool tyxRefreshLoopManager::copyPrevious(std::vector<Json::Value>& list)
{
    TYX_LOG_DEBUG(traits.module, "Cache build is in progress. Returning previous copy of inventory.");
    std::lock_guard previous(loop.prevInventoryLock);
    list = prevInventory;
    return true;
}

bool tyxRefreshLoopManager::isRunning()
{
    for (int attempt = 0; attempt < runningTries; ++attempt) {
        bool building = false;
        size_t size = 0;
        {
            std::lock_guard build(loop.mlock);
            if (runningWithoutInventory())
                return true;
            building = loop.cacheBuildInProgress;
            size = currentInventory.size();
            if (!building && size != 0)
                return true;
        }
        TYX_LOG_WARNING(traits.module, traits.runningWarningFormat, building ? 1 : 0, size, attempt);
        // Sleeps with mlock released so a rebuild can proceed. The last failure sleeps too: a
        // retry time of 5 means 15 seconds before false.
        tyx::wallClock().sleepFor(std::chrono::seconds(traits.runningRetrySeconds));
    }
    return false;
}

bool tyxRefreshLoopManager::isInventoryReady(int pass)
{
    bool ready = cacheReady;
    TYX_LOG_INFO(traits.module, traits.readyFormat, ready ? 1 : 0);
    // Only pass 8 leaves a push request; the answer is still false.
    if (pass == lastReadinessPass && !ready)
        pushRequested = true;
    return ready;
}
