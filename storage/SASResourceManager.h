#pragma once

#include <atomic>
#include <string>
#include <vector>

#include <json/value.h>

#include "daemon/tyxResourceManager.h"
#include "storage/tyxStorageInventory.h"

class ItyxStorageController;
class tyxPhysLocInterface;

// The resource manager of module id 2, "StorageControllers": the storage
// inventory cache (controllers, drives, volumes, enclosures) built from the
// registered controller factories, with a saved copy for readers during a
// rebuild, and the storage events.
//
// Its worker, on the job thread of id 2, rebuilds at start, at the
// configured interval and on request, polls the factories and controllers
// every 10 seconds, and waits in steps of gcd(interval, 10) seconds.
// Stopping is a handshake: the stopping thread waits until the worker has
// shut the factories down.
//
// The loop, stop and build state is class-wide, shared by every object
// (the test-event channel makes short-lived ones that never run init).
// Lock order: the build lock before the saved-copy lock, the factories'
// mutexes and the controllers' mutexes; the loop mutex is never held during
// a build, poll or stop, nor while the build lock is taken; the loop mutex
// before the aggregator's. The two driver requests take only the loop
// mutex, so they may be called from inside a build, a poll or an event
// (under a controller's mutex).
class SASResourceManager : public tyxResourceManager {
public:
    // The process-wide manager (the factory's table takes it at load).
    static SASResourceManager* getInstance();

    SASResourceManager();
    ~SASResourceManager();
    SASResourceManager(const SASResourceManager&) = delete;
    SASResourceManager& operator=(const SASResourceManager&) = delete;

    // One rebuild under the build lock; then the cache is ready, and a push
    // asked of it (isInventoryReady(8) before the first rebuild, or a
    // driver's request) is answered with one sendInventory(true).
    void cacheBuild() override;
    // Asks the worker to stop and waits until it has shut the factories
    // down; returns at once when that has happened already, or when no
    // worker has entered startInventory (one that enters later stops at
    // once).
    void stopResourceManagerJob() override;
    // Runs the worker loop; returns when it ends.
    void init() override;
    // The worker loop. Ends after a stop request, or when the real-time
    // clock cannot be read; either way it shuts the factories down first.
    void startInventory() override;
    // False, nothing filled: storage is read through getInventoryJsonObject2.
    bool getInventoryJsonObject(std::vector<Json::Value>& list) override;
    // Assigns the objects of one type (0 or 1 controllers, 2 drives, 3
    // volumes, 4 enclosures) to list. Never waits for a rebuild: during one
    // the saved copy (of the last completed rebuild) is given and the result
    // is true; otherwise the current list and false. Another type leaves
    // list unchanged.
    bool getInventoryJsonObject2(int type, std::vector<Json::Value>& list) override;
    // The cache is usable and every controller has its events enabled.
    // Waits for a running rebuild; up to three tries 5 seconds apart.
    bool isRunning() override;
    // Whether the first rebuild has completed; in pass 8 while it has not,
    // asks that rebuild for a push. No lock.
    bool isInventoryReady(int pass) override;

    // Driver requests (any thread; they take only the loop mutex). A
    // rebuild now (right after the running rebuild or poll):
    static void invalidateInventoryCache();
    // A push at the end of the running rebuild, or else of the next one:
    static void sendInventorytToRMCOnCacheBuild();
    // Whether a registered factory handles this controller model.
    static bool isControllerModelSupported(unsigned int chipsetID, unsigned int boardID);

    // Storage events, source "TYX", module "SASHBA", the record's event
    // payload as variable data; delivered (or dropped before the first push)
    // when they return. With a location the part number is "NotAvailable";
    // without, location and part number are empty. No lock of the manager.
    static void generateEvent(int id, std::string location, bool serviceEvent, const tyxInventoryBase& record);
    static void generateEvent(int id, bool serviceEvent, const tyxInventoryBase& record);
    // The storage test event of id (397, 398, 538 to 540, 681, 683, 1179 to
    // 1183) on a sample record, source "TYX-CLI"; another id is logged and
    // raises nothing.
    static void generateTestEvent(int id, std::string location, bool serviceEvent);

    // Steps of the worker, public for its tests.
    void pollDevices();
    void processResourceManagerStop();
    void backupInventory();
    void fetchPrevInventoryOfType(int type, std::vector<Json::Value>& list);
    // Walks the factories and controllers into the record lists; 0.
    int getInventory();
    // One record per physical enclosure, with backplane locations.
    void collateAndFinalizeStorageEnclosures();
    // The first element of collated that candidate belongs to, or null.
    tyxStorageEnclosureInfo* findMatchingStorageEnclosure(
        std::vector<tyxStorageEnclosureInfo>& collated, tyxStorageEnclosureInfo& candidate);
    // Rewrites the four current JSON lists from the record lists.
    void createJsonStringUsingJsonCpp();

private:
    // The current JSON list of an inventory type and its saved copy; both
    // null for an unsupported type.
    struct TypeLists {
        std::vector<Json::Value>* current;
        std::vector<Json::Value>* saved;
    };
    TypeLists listsOfType(int type);
    void saveCurrentLists();
    void inventoryOfController(ItyxStorageController& controller, bool statistics);

    std::atomic<bool> cacheReady { false };  // never cleared
    std::atomic<bool> pushOnCacheBuild { false };
    // Written only inside a rebuild, under the build lock.
    std::vector<tyxStorageControllerInfo> controllerRecords;
    std::vector<tyxDiskInfo> driveRecords;
    std::vector<tyxLogicalDiskInfo> volumeRecords;
    std::vector<tyxStorageEnclosureInfo> enclosureRecords;
    std::vector<Json::Value> ControllerInventory;
    std::vector<Json::Value> DriveInventory;
    std::vector<Json::Value> VolumeInventory;
    std::vector<Json::Value> EnclosureInventory;
    // Under the saved-copy lock.
    std::vector<Json::Value> savedControllerInventory;
    std::vector<Json::Value> savedDriveInventory;
    std::vector<Json::Value> savedVolumeInventory;
    std::vector<Json::Value> savedEnclosureInventory;
};

namespace tyx {

// The enclosure collation as a function of its inputs: on platform Brin
// (brin) box numbers derived from the models and records without serial
// numbers merged by chassis, box or part number; everywhere records with
// equal serial numbers merged, and chassis-internal ones given their
// backplane's location by provider.
std::vector<tyxStorageEnclosureInfo> collateStorageEnclosures(
    std::vector<tyxStorageEnclosureInfo> records, bool brin, tyxPhysLocInterface& provider);
tyxStorageEnclosureInfo* findMatchingEnclosure(std::vector<tyxStorageEnclosureInfo>& collated,
    const tyxStorageEnclosureInfo& candidate, bool brin, tyxPhysLocInterface& provider);

}  // namespace tyx
