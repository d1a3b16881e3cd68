#pragma once

#include <vector>

#include <json/value.h>

// The interface through which the job manager, the aggregator and the
// test-event server reach every resource manager. The managers are
// process-wide singletons that are never destroyed through it, hence the
// protected, non-virtual destructor.
class tyxResourceManager {
public:
    // One rebuild of the inventory cache; the previous copy stays readable
    // meanwhile. Answers a push request recorded by isInventoryReady(8).
    virtual void cacheBuild() = 0;
    // Sets the stop flag under the manager's loop mutex and signals its
    // condition variable; returns at once (the caller joins the thread).
    virtual void stopResourceManagerJob() = 0;
    // Runs on the manager's own thread: start-up work, then the refresh loop;
    // returns once stopResourceManagerJob() has ended the loop.
    virtual void init() = 0;
    // The refresh loop; the stop flag ends it.
    virtual void startInventory() = 0;
    // Replaces list with copies of the device objects. True when they came
    // from the previous copy because a rebuild is under way, else false.
    virtual bool getInventoryJsonObject(std::vector<Json::Value>& list) = 0;
    // The typed form used by storage (1 controllers, 2 drives, 3 volumes,
    // 4 enclosures). Default: false, list left alone.
    virtual bool getInventoryJsonObject2(int type, std::vector<Json::Value>& list);
    // Default: false, value left alone.
    virtual bool getTelemetryJsonObject(Json::Value& value);
    // Default: false, list left alone.
    virtual bool getFileServiceJsonObject(std::vector<Json::Value>& list);
    // True when the manager holds an inventory and no rebuild is under way.
    virtual bool isRunning() = 0;
    // True once the first rebuild has completed; pass is the aggregator's
    // readiness pass 0 to 8, and pass 8 while not ready records a push request.
    virtual bool isInventoryReady(int pass) = 0;

protected:
    tyxResourceManager() = default;
    ~tyxResourceManager() = default;
    tyxResourceManager(const tyxResourceManager&) = default;
    tyxResourceManager& operator=(const tyxResourceManager&) = default;
};
