#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include <json/value.h>

#include "daemon/tyxResourceManager.h"

namespace tyx::test {

// A resource manager with scripted readiness and inventory, filed in the
// factory's table under its module id for the life of the object. init()
// blocks until stopResourceManagerJob(), as a manager's refresh loop does.
class FakeResourceManager : public tyxResourceManager {
public:
    explicit FakeResourceManager(int moduleId);
    ~FakeResourceManager();
    FakeResourceManager(const FakeResourceManager&) = delete;
    FakeResourceManager& operator=(const FakeResourceManager&) = delete;

    // Ready from this readiness pass on; never ready when negative. Ready
    // from pass 0 unless told otherwise.
    void readyFromPass(int pass);
    // What isRunning answers (true unless told otherwise).
    void running(bool answer);
    // What getInventoryJsonObject gives, and whether it reports the
    // previous copy (a rebuild under way).
    void inventory(std::vector<Json::Value> objects, bool previousCopy = false);
    // What getInventoryJsonObject2 gives for a storage type.
    void typedInventory(int type, std::vector<Json::Value> objects);

    // The passes isInventoryReady was asked with, in order.
    std::vector<int> passesAsked() const;
    // Calls of getInventoryJsonObject and getInventoryJsonObject2.
    int inventoryReads() const;
    int stopCalls() const;
    // Called with "init" when init() begins, "stop" from
    // stopResourceManagerJob() and "end" as init() returns, without the
    // fake's lock. Set it before a thread may call in.
    void onStep(std::function<void(const char* step)> hook);

    void cacheBuild() override { }
    void stopResourceManagerJob() override;
    void init() override;
    void startInventory() override { }
    bool getInventoryJsonObject(std::vector<Json::Value>& list) override;
    bool getInventoryJsonObject2(int type, std::vector<Json::Value>& list) override;
    bool isRunning() override;
    bool isInventoryReady(int pass) override;

private:
    const int id;
    tyxResourceManager* replaced;
    mutable std::mutex mutex;
    std::condition_variable stopped;
    int readyFrom = 0;
    bool runs = true;
    std::vector<Json::Value> objects;
    bool previous = false;
    std::map<int, std::vector<Json::Value>> typed;
    std::vector<int> passes;
    int reads = 0;
    int stops = 0;
    std::function<void(const char*)> step;
};

}  // namespace tyx::test
