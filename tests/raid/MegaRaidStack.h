#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include "storage/internal/StorageManagerSeam.h"
#include "storage/tyxStorageInventory.h"
#include "tests/raid/StoreLibSim.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StorageEventCapture.h"

namespace tyx::test {

// The MegaRAID driver on the simulated library as the storage manager
// drives it, without its worker: storage rebuilds discover, inventory and
// subscribe the registered factory's controllers; the library's thread
// calls back; events reach a captured RMC with the first-push gate open.
// The end shuts the factory down (ending the subscription) and resets the
// class-wide state.
class MegaRaidStack {
public:
    explicit MegaRaidStack(const std::string& scenario);
    ~MegaRaidStack();
    MegaRaidStack(const MegaRaidStack&) = delete;
    MegaRaidStack& operator=(const MegaRaidStack&) = delete;

    // One storage rebuild (the worker's cacheBuild).
    void rebuild();
    // Applies lines to the simulation and waits until every event they
    // fired has been delivered (the callback returns after its events).
    void fire(const std::string& lines);
    // The driver requests since the last call.
    StorageRequests requests() { return takeStorageRequestsForTest(); }
    // Ids of the events delivered since the last call, in order.
    std::vector<int> newIds();
    // The last event document delivered.
    Json::Value lastEvent();

    // The current records of the controllers' snapshots: every drive with
    // that serial number, the volume with that id on controller index, the
    // controller record of index (in factory list order).
    std::vector<tyxDiskInfo> drives(const std::string& serial);
    tyxDiskInfo drive(const std::string& serial);
    tyxLogicalDiskInfo volume(size_t controller, const std::string& id);
    tyxStorageControllerInfo controller(size_t index);
    size_t driveCount(size_t controller);
    // The reference count of each listed controller object.
    std::vector<int> referenceCounts();

    LogCapture log { "Info", true };
    StoreLibSim sim;
    StorageEventCapture events;

private:
    size_t seen = 0;
};

}  // namespace tyx::test
