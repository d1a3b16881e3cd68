#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "storage/internal/StorageManagerSeam.h"
#include "storage/tyxStorageInventory.h"

namespace tyx::test {

// A controller class whose drive status step is scripted by serial number
// (a drive without a script keeps its status), for the drive
// synchronisation steps. Controller's constructor takes args.
template <typename Controller> class ScriptedDiskStatus : public Controller {
public:
    struct Status {
        TYX_RESOURCE_STATE state;
        TYX_RESOURCE_HEALTH health;
        std::string text;
    };

    template <typename... Args>
    explicit ScriptedDiskStatus(uint32_t flags, Args&&... args)
        : Controller(std::forward<Args>(args)...)
    {
        this->controllerFlags = flags;
    }

    // The current list as the last step left it.
    void start(const std::vector<tyxDiskInfo>& previous)
    {
        std::lock_guard lock(this->controllerMutex);
        this->physicalDrivesInventory = previous;
    }
    // One drive step, as a discovery runs it: the previous list as the last
    // step left it, the current list freshly found.
    void step(const std::vector<tyxDiskInfo>& found)
    {
        std::lock_guard lock(this->controllerMutex);
        this->prevPhysicalDrivesInventory = this->physicalDrivesInventory;
        this->physicalDrivesInventory = found;
        this->synchronizePhysicalDrivesInventory();
    }
    std::vector<tyxDiskInfo> current() { return this->getPhysicalDrivesInventory(); }
    std::vector<tyxDiskInfo> previous()
    {
        std::lock_guard lock(this->controllerMutex);
        return this->prevPhysicalDrivesInventory;
    }
    int discoverPhysicalDiskStatus(tyxDiskInfo& drive) override
    {
        judged.push_back(drive.getSerialNumber());
        auto scripted = status.find(drive.getSerialNumber());
        if (scripted != status.end()) {
            drive.setState(scripted->second.state);
            drive.setHealth(scripted->second.health);
            drive.setEventInfoString(scripted->second.text);
        }
        return 0;
    }

    std::map<std::string, Status> status;
    // The serial numbers of the drives whose status was refreshed, in order.
    std::vector<std::string> judged;
};

// Whether a drive step asked for a push since the last look; clears the
// request (with the rest of the storage manager's state).
inline bool takePushRequest()
{
    bool requested = storagePushRequestedForTest();
    resetStorageManagerForTest();
    return requested;
}

}  // namespace tyx::test
