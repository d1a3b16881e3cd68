#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include <json/value.h>

#include "daemon/tyxResourceManager.h"
#include "resources/RefreshDecision.h"

// The class-wide state of one manager class, shared by its singleton and by
// every other object of the class (the test-event channel makes short-lived
// ones). Lock order: mlock before prevInventoryLock; cmutex is never held
// while mlock is taken.
struct tyxRefreshLoopState {
    std::mutex mlock;              // build lock: held for a whole rebuild; readers only try it
    std::mutex prevInventoryLock;  // guards the previous copy
    std::mutex cmutex;             // loop mutex
    std::condition_variable cond;  // real-time waits; only a stop request signals it
    std::atomic<bool> cacheBuildInProgress { false };
    std::atomic<bool> stop { false };         // never cleared
    std::atomic<bool> refreshCache { true };  // so the first pass rebuilds at once
    std::atomic<bool> checkRequested { false };
    std::atomic<int64_t> lastRefreshTime { 0 };  // end of the last completed rebuild; 0 = never
};

// What the managers sharing the loop differ in: timing and log texts.
struct tyxRefreshLoopTraits {
    const char* module;  // log tag
    tyx::RefreshSchedule schedule;
    int64_t waitStepSeconds;
    const char* intervalResource;  // configured interval's resource name; nullptr: none
    const char* buildStartText;
    const char* pushRequestText;
    const char* skipText;              // startInventory within 3 s of a rebuild
    bool logsRefreshAttempt;           // "Attempting to refresh Cache." before the 3-second test
    const char* loopRebuildText;       // before a rebuild the loop starts; nullptr: none
    bool logsBuildExit;                // "Exiting CacheBuild"
    const char* readyFormat;           // info, %d = cacheReady
    const char* runningWarningFormat;  // warning, %d in progress, %zu list size, %d try
    int64_t runningRetrySeconds;
};

// The life cycle shared by the host, Fibre Channel and Ethernet managers:
// the refresh loop, the rebuild skeleton with its previous copy for
// readers, the readiness answers and push-after-build requests. A manager
// adds its rebuild and, where it has them, its periodic check and the
// hooks below.
class tyxRefreshLoopManager : public tyxResourceManager {
public:
    // Takes mlock for the whole rebuild; readers get the previous copy
    // meanwhile. Then marks the cache ready and answers a push request.
    void cacheBuild() override;
    // Sets the stop flag under cmutex and signals; does not wait.
    void stopResourceManagerJob() override;
    // The refresh loop, on the manager's thread. Returns when stopped, when
    // the clock cannot be read, or at once when the last rebuild is less
    // than 3 seconds old.
    void startInventory() override;
    // Never waits for a rebuild: the previous copy (true) while one runs,
    // else the current list (false).
    bool getInventoryJsonObject(std::vector<Json::Value>& list) override;
    // Blocks on mlock; up to three tries with a sleep after each failed one.
    bool isRunning() override;
    bool isInventoryReady(int pass) override;

    // Copies the current JSON list into the previous copy.
    void backupInventory();

protected:
    tyxRefreshLoopManager(tyxRefreshLoopState& state, const tyxRefreshLoopTraits& loopTraits);
    ~tyxRefreshLoopManager() = default;

    // The manager's own rebuild, under mlock: empties its records, refills
    // them and replaces currentInventory. False when it ended early: then the
    // time of the last rebuild stays and no push request is answered.
    virtual bool rebuildCache() = 0;
    // Under prevInventoryLock, right after the JSON copy: previous records.
    virtual void backupRecords() { }
    // After every rebuild but the first, with mlock released.
    virtual void afterRebuild() { }
    // Whether a requested periodic check may run now; if not, it stays requested.
    virtual bool periodicCheckReady() { return true; }
    // The cheap check between rebuilds; true asks for a rebuild.
    virtual bool periodicCheck() { return false; }
    // Under mlock: isRunning answers true at once.
    virtual bool runningWithoutInventory() { return false; }

    tyxRefreshLoopState& loop;
    std::vector<Json::Value> currentInventory;  // written only under mlock
    std::vector<Json::Value> prevInventory;     // under loop.prevInventoryLock

private:
    bool copyPrevious(std::vector<Json::Value>& list);

    const tyxRefreshLoopTraits& traits;
    std::atomic<bool> cacheReady { false };  // never cleared
    std::atomic<bool> pushRequested { false };
};
