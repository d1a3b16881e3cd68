/*
 * Keeps an in-memory inventory of storage controllers, drives, volumes and enclosures and serves
 * it as JSON lists while a worker loop refreshes it. Requests set flags under the loop mutex;
 * startInventory picks them up and then builds, polls or stops with that mutex released.
 * cacheBuild refills the lists under the build lock and saves a copy, which
 * getInventoryJsonObject2 hands out when it cannot have that lock at once. A stop travels through
 * two mutexes in turn: the flag reaches the worker under the loop mutex, and the answer comes back
 * under the handshake mutex once the factories are shut down.
 */
#include "storage/SASResourceManager.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <utility>

#include "core/Clock.h"
#include "core/Log.h"
#include "core/tyxConfig.h"
#include "daemon/tyxJsonAggregator.h"
#include "storage/internal/StorageManagerSeam.h"
#include "storage/tyxRegistryManager.h"
#include "storage/tyxStorageText.h"

namespace {

constexpr const char* moduleTag = "SAS_RM";
constexpr const char* intervalResource = "StorageControllers";
constexpr long pollSeconds = 10;
constexpr int runningTries = 3;
constexpr auto runningRetry = std::chrono::seconds(5);
constexpr int lastReadinessPass = 8;

// The class-wide state of the storage manager, shared by every object.
struct StorageState {
    std::mutex rm_cmutex;  // the loop mutex: requests and wake-ups
    std::condition_variable rm_cond;
    std::mutex rmstop_cmutex;  // the stop handshake
    std::condition_variable rmstop_cond;
    std::mutex cache_lock;  // the build lock: held for a whole rebuild; readers only try it
    std::mutex prevInventoryLock;  // the saved copies
    bool refreshCache = true;  // under rm_cmutex; true so the first pass rebuilds at once
    bool stopSAS = false;  // under rm_cmutex; never cleared
    bool sendInventoryToRMC = false;  // under rm_cmutex
    bool condSignal = false;  // under rmstop_cmutex; the stop procedure has run
    // Under rmstop_cmutex: a worker has entered startInventory, so a stop
    // has a procedure to wait for. Never cleared.
    bool workerEntered = false;
    // Raised and cleared inside a rebuild while cache_lock is held; atomic because
    // getInventoryJsonObject2 reads it without that lock.
    std::atomic<bool> cacheBuildInProgress { false };
    std::atomic<int64_t> lastRefreshTime { 0 };  // end of the last completed rebuild
    // Starts at 0, so the first wait that times out finds a poll due.
    std::atomic<int64_t> lastPollTime { 0 };  // end of the last device poll
};

// A function-local static is built on first use, so the static request methods work even before
// the singleton exists.
StorageState& storage()
{
    static StorageState state;
    return state;
}

constinit std::atomic<int64_t> waitOverrideMs { 0 };

int64_t secondsNow()
{
    return static_cast<int64_t>(tyx::wallClock().now());
}

// One timed wait of step seconds from now, on the real-time clock.
std::cv_status waitStep(std::unique_lock<std::mutex>& lock, const timespec& now, long step)
{
    if (int64_t override = waitOverrideMs.load(); override > 0)
        return storage().rm_cond.wait_for(lock, std::chrono::milliseconds(override));
    // The deadline is built from the caller's clock reading, not a fresh one, so startInventory
    // can work out the same second (now.tv_sec + step) when it decides what is due.
    auto deadline = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(now.tv_sec + step) + std::chrono::nanoseconds(now.tv_nsec)));
    return storage().rm_cond.wait_until(lock, deadline);
}

}  // namespace

namespace tyx {

// Shortens only the real wait: startInventory still judges a timeout as if the full step had
// passed. A wait already running keeps its old length, and a period of zero or less restores the
// normal deadline.
void setStorageWaitOverride(std::chrono::milliseconds period)
{
    waitOverrideMs.store(period.count());
}

// Call it only while no worker is in the loop, since clearing stopSAS under a running one could
// lose its stop request. The singleton's own members, such as its lists and cacheReady, are left
// as they are.
void resetStorageManagerForTest()
{
    StorageState& state = storage();
    {
        std::lock_guard lock(state.rm_cmutex);
        state.refreshCache = true;
        state.stopSAS = false;
        state.sendInventoryToRMC = false;
    }
    {
        std::lock_guard lock(state.rmstop_cmutex);
        state.condSignal = false;
        state.workerEntered = false;
    }
    state.cacheBuildInProgress = false;
    state.lastRefreshTime = 0;
    state.lastPollTime = 0;
}

bool storagePushRequestedForTest()
{
    std::lock_guard lock(storage().rm_cmutex);
    return storage().sendInventoryToRMC;
}

bool takeStorageRebuildRequestForTest()
{
    std::lock_guard lock(storage().rm_cmutex);
    return std::exchange(storage().refreshCache, false);
}

// Both flags are read and cleared under one hold of the mutex, so the pair belongs to a single
// moment and no request set in between is lost.
StorageRequests takeStorageRequestsForTest()
{
    StorageState& state = storage();
    std::lock_guard lock(state.rm_cmutex);
    StorageRequests requests { state.refreshCache, state.sendInventoryToRMC };
    state.refreshCache = false;
    state.sendInventoryToRMC = false;
    return requests;
}

}  // namespace tyx

SASResourceManager* SASResourceManager::getInstance()
{
    static SASResourceManager instance;
    return &instance;
}

SASResourceManager::SASResourceManager()
{
    // Made first, so the class-wide state outlives the singleton at exit.
    storage();
}

SASResourceManager::~SASResourceManager() = default;

void SASResourceManager::init()
{
    TYX_LOG_DEBUG(moduleTag, "Entered init");
    startInventory();
}

void SASResourceManager::startInventory()
{
    TYX_LOG_DEBUG(moduleTag, "reached startInventory");
    long interval = static_cast<long>(tyxConfig::getInstance()->getrefreshInterval(intervalResource));
    TYX_LOG_DEBUG(moduleTag, "SAS refresh interval: %ld", interval);
    TYX_LOG_DEBUG(moduleTag, "SAS poll interval: %ld", pollSeconds);
    // The step divides both periods, so each can fall due exactly at the end of a wait: an
    // interval of 25 with polls every 10 gives waits of 5 seconds.
    long step = compute_gcd(interval, pollSeconds);
    // A non-positive interval would make the loop spin rebuilding.
    if (step <= 0)
        step = pollSeconds;

    StorageState& state = storage();
    {
        // The mark is set before the first look at stopSAS. A stop that finds it unset has already
        // raised stopSAS, so a worker entering afterwards is sure to see the flag and leave.
        std::lock_guard entered(state.rmstop_cmutex);
        state.workerEntered = true;
    }
    std::unique_lock lock(state.rm_cmutex);
    for (;;) {
        // Stop is tested before refresh, so a pending rebuild is dropped when both are set.
        if (state.stopSAS) {
            state.refreshCache = false;
            lock.unlock();
            processResourceManagerStop();
            return;
        }
        if (state.refreshCache) {
            // Cleared before the build, not after it: an invalidation that arrives during
            // cacheBuild sets the flag again, and the continue below finds it before the loop
            // waits.
            state.refreshCache = false;
            lock.unlock();
            cacheBuild();
            lock.lock();
            continue;
        }
        timespec now {};
        // The mutex stays held from the flag checks above until the wait releases it, so no
        // request can set a flag and notify unseen in that gap.
        if (!tyx::wallClock().realTime(now)) {
            // Saved at once, because the logging call may change errno.
            int error = errno;
            TYX_LOG_ERROR(moduleTag, "Failed to get current time! (errno: %d)", error);
            // The stop procedure still runs, or a later stop would wait for
            // it for ever; the factories are shut down now.
            lock.unlock();
            processResourceManagerStop();
            return;
        }
        bool rebuild = false;
        bool poll = false;
        if (waitStep(lock, now, step) == std::cv_status::timeout) {
            // The deadline decides, not a new reading of the clock.
            int64_t deadline = static_cast<int64_t>(now.tv_sec) + step;
            rebuild = deadline - state.lastRefreshTime >= interval || state.refreshCache;
            // Whole seconds are compared, so this means at least 10. After a poll that ended at
            // 100, a deadline of 105 gives 5 and no poll, while 110 gives 10 and polls.
            poll = deadline - state.lastPollTime > pollSeconds - 1;
        } else {
            // A wake-up before the deadline, spurious ones included, rebuilds only if asked to and
            // never polls.
            rebuild = state.refreshCache;
        }
        state.refreshCache = false;
        // Copied while the mutex is held, because the decision is taken after the unlock. A stop
        // wins over a rebuild or poll found due in the same pass.
        bool stop = state.stopSAS;
        lock.unlock();
        if (stop) {
            processResourceManagerStop();
            return;
        }
        if (rebuild)
            cacheBuild();
        if (poll)
            pollDevices();
        lock.lock();
    }
}

void SASResourceManager::cacheBuild()
{
    TYX_LOG_DEBUG(moduleTag, "Building storage cache.");
    StorageState& state = storage();
    {
        std::lock_guard build(state.cache_lock);
        state.cacheBuildInProgress = true;
        // The current lists still hold the previous build here, so readers turned away during this
        // one get that complete set. Before the first build the copy is empty.
        backupInventory();
        controllerRecords.clear();
        driveRecords.clear();
        volumeRecords.clear();
        enclosureRecords.clear();
        getInventory();
        createJsonStringUsingJsonCpp();
        // Readers that find the build lock taken from now on, by this build
        // or by the next one before it saves, get what this build made.
        saveCurrentLists();
        state.cacheBuildInProgress = false;
        // Taken at the end, so the refresh interval runs from the completion of a rebuild and a
        // slow one does not shorten the pause that follows.
        state.lastRefreshTime = secondsNow();
    }
    cacheReady = true;

    // Taken only after the build lock has been released, as the lock order demands. It stays held
    // across sendInventory, so a driver's push request arriving meanwhile waits and then counts
    // for the next rebuild instead of being cleared below.
    std::lock_guard lock(state.rm_cmutex);
    if (!pushOnCacheBuild && !state.sendInventoryToRMC)
        return;
    TYX_LOG_DEBUG(moduleTag, "SASRM requesting cache push");
    tyxJsonAggregator::getInstance()->sendInventory(true);
    pushOnCacheBuild = false;
    state.sendInventoryToRMC = false;
}

void SASResourceManager::backupInventory()
{
    saveCurrentLists();
}

// Takes only the lock of the copies; the current lists are read without protection of their own,
// so the caller must hold the build lock, as cacheBuild does.
void SASResourceManager::saveCurrentLists()
{
    std::lock_guard saved(storage().prevInventoryLock);
    savedControllerInventory = ControllerInventory;
    savedDriveInventory = DriveInventory;
    savedVolumeInventory = VolumeInventory;
    savedEnclosureInventory = EnclosureInventory;
}

void SASResourceManager::pollDevices()
{
    TYX_LOG_DEBUG(moduleTag, "Polling devices.");
    std::vector<ItyxStorageControllerFactory*>& factories = tyx::storageFactories();
    for (size_t i = 0; i < factories.size(); ++i) {
        factories[i]->poll();
        tyx::HeldControllers held;
        factories[i]->getControllers(255, held.list());
        for (ItyxStorageController* controller : held.list())
            controller->poll();
        // Stamped after each factory, so the value left at the end is the finish of the last one
        // and the next poll is counted from there.
        storage().lastPollTime = secondsNow();
    }
}

// The worker calls this on every way out of its loop, with the loop mutex released. The factories
// go down before condSignal is set, so a thread waiting in stopResourceManagerJob cannot return
// while they are still being shut down.
void SASResourceManager::processResourceManagerStop()
{
    TYX_LOG_DEBUG(moduleTag, "Resource manager stop in progress.");
    std::vector<ItyxStorageControllerFactory*>& factories = tyx::storageFactories();
    for (size_t i = 0; i < factories.size(); ++i)
        factories[i]->shutdownFactory();
    StorageState& state = storage();
    std::lock_guard lock(state.rmstop_cmutex);
    state.condSignal = true;
    state.rmstop_cond.notify_one();
}

void SASResourceManager::stopResourceManagerJob()
{
    TYX_LOG_DEBUG(moduleTag, "Resource manager stop called.");
    StorageState& state = storage();
    {
        std::lock_guard lock(state.rm_cmutex);
        // Set under the loop mutex, so it cannot fall between the worker's check and its wait.
        // That mutex is released before the handshake mutex is taken, which leaves the worker free
        // to finish.
        state.stopSAS = true;
        state.rm_cond.notify_one();
    }
    TYX_LOG_DEBUG(moduleTag, "Signalled for stop.");
    {
        // A worker that has not entered the loop yet (its thread may never
        // have been created) sees the stop flag at its first check; the
        // join of its thread, if any, waits for it.
        std::unique_lock lock(state.rmstop_cmutex);
        // The loop guards against spurious wake-ups, and since condSignal stays set, a repeated
        // stop passes straight through.
        while (state.workerEntered && !state.condSignal) {
            state.rmstop_cond.wait(lock);
            TYX_LOG_DEBUG(moduleTag, "Wait for resource manager stop completed with %d.", 0);
        }
    }
    TYX_LOG_DEBUG(moduleTag, "Resource manager stopped.");
}

void SASResourceManager::invalidateInventoryCache()
{
    TYX_LOG_DEBUG(moduleTag, "Invalidating inventory cache.");
    {
        StorageState& state = storage();
        std::lock_guard lock(state.rm_cmutex);
        // The flag carries the request and the notify merely shortens a wait, so nothing is lost
        // while the worker is building or polling. Several calls before the worker looks become
        // one rebuild.
        state.refreshCache = true;
        state.rm_cond.notify_one();
    }
    TYX_LOG_DEBUG(moduleTag, "Inventory cache invalidated.");
}

void SASResourceManager::sendInventorytToRMCOnCacheBuild()
{
    TYX_LOG_DEBUG(moduleTag, "Signalling for inventory push to RMC on cache build.");
    {
        StorageState& state = storage();
        std::lock_guard lock(state.rm_cmutex);
        // No notify here: the request does not start a rebuild, it is answered by whichever one
        // finishes next.
        state.sendInventoryToRMC = true;
    }
    TYX_LOG_DEBUG(moduleTag, "Signalled inventory push.");
}

bool SASResourceManager::isInventoryReady(int pass)
{
    bool ready = cacheReady;
    TYX_LOG_INFO(moduleTag, "SAS RM cache status %d", ready ? 1 : 0);
    if (pass == lastReadinessPass && !ready)
        pushOnCacheBuild = true;
    return ready;
}

bool SASResourceManager::getInventoryJsonObject(std::vector<Json::Value>&)
{
    return false;
}

// Takes no lock and returns pointers to the members themselves: follow current only under the
// build lock and saved only under the saved-copy lock.
SASResourceManager::TypeLists SASResourceManager::listsOfType(int type)
{
    switch (type) {
    case 0:
    case 1:
        return { &ControllerInventory, &savedControllerInventory };
    case 2:
        return { &DriveInventory, &savedDriveInventory };
    case 3:
        return { &VolumeInventory, &savedVolumeInventory };
    case 4:
        return { &EnclosureInventory, &savedEnclosureInventory };
    default:
        return { nullptr, nullptr };
    }
}

void SASResourceManager::fetchPrevInventoryOfType(int type, std::vector<Json::Value>& list)
{
    std::lock_guard saved(storage().prevInventoryLock);
    if (std::vector<Json::Value>* copy = listsOfType(type).saved)
        list = *copy;
    else
        TYX_LOG_DEBUG(moduleTag, "Unsupported inventory type");
}

bool SASResourceManager::getInventoryJsonObject2(int type, std::vector<Json::Value>& list)
{
    TYX_LOG_DEBUG(moduleTag, "reached getInventoryJsonObject2");
    StorageState& state = storage();
    if (state.cacheBuildInProgress) {
        TYX_LOG_DEBUG(moduleTag, "Cache build is in progress. Returning previously saved inventory.");
        fetchPrevInventoryOfType(type, list);
        return true;
    }
    {
        // A rebuild may start just after the flag was read, so the lock is tried, never waited
        // for. It may also be held by another reader or by isRunning; the saved copy given then
        // matches the last completed rebuild.
        std::unique_lock build(state.cache_lock, std::try_to_lock);
        if (!build.owns_lock()) {
            TYX_LOG_DEBUG(moduleTag, "Cache build is in progress. Returning previously saved inventory. ");
            fetchPrevInventoryOfType(type, list);
            return true;
        }
        if (std::vector<Json::Value>* current = listsOfType(type).current)
            list = *current;
        else
            TYX_LOG_DEBUG(moduleTag, "Unsupported inventory type");
    }
    TYX_LOG_DEBUG(moduleTag, "returning Inventory size: %zu", list.size());
    return false;
}

bool SASResourceManager::isRunning()
{
    StorageState& state = storage();
    for (int attempt = 0; attempt < runningTries; ++attempt) {
        bool building = false;
        size_t size = 0;
        {
            std::lock_guard build(state.cache_lock);
            building = state.cacheBuildInProgress;
            size = ControllerInventory.size();
            // With no controller records the factories are asked at once, and if they list no
            // controller the answer is true. Another try is needed when records exist but their
            // JSON list is empty.
            if ((!building && size != 0) || controllerRecords.empty()) {
                std::vector<ItyxStorageControllerFactory*>& factories = tyx::storageFactories();
                for (size_t i = 0; i < factories.size(); ++i) {
                    tyx::HeldControllers held;
                    factories[i]->getControllers(255, held.list());
                    for (ItyxStorageController* controller : held.list()) {
                        if (controller->isEventsEnabled())
                            continue;
                        TYX_LOG_INFO(moduleTag,
                            "LSI Events are disabled.Hence Storage Controllers is%39spartially functional.", "");
                        return false;
                    }
                }
                return true;
            }
        }
        TYX_LOG_WARNING(moduleTag, "_cacheBuildInProgress = %d,ControllerInventory.size() = %zu,retryCount = %d",
            building ? 1 : 0, size, attempt);
        // Slept with the build lock released, so the worker can rebuild between tries.
        tyx::wallClock().sleepFor(runningRetry);
    }
    return false;
}

bool SASResourceManager::isControllerModelSupported(unsigned int chipsetID, unsigned int boardID)
{
    std::vector<ItyxStorageControllerFactory*>& factories = tyx::storageFactories();
    for (size_t i = 0; i < factories.size(); ++i)
        for (const auto& [chipset, board] : factories[i]->getSupportedControllerModels())
            if (chipset == chipsetID && (board == 0 || board == boardID))
                return true;
    return false;
}
