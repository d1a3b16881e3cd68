/*
 * Gives a storage controller the answers that need no hardware access: its port list, copies of
 * its inventory snapshots and the base defaults. The snapshot getters copy while holding the mutex
 * that guards the snapshots. The port calls take no lock, so their callers must keep them from
 * overlapping.
 */
#include "storage/tyxStorageController.h"

#include "core/Log.h"
#include "hardware/tyxPhysLocInterface.h"

namespace {

constexpr const char* moduleTag = "STOR_CTLR";

}  // namespace

namespace tyx {

bool isValidPhysicalLocation(const std::string& location)
{
    return !location.empty() && location != physLocNotAvailable;
}

}  // namespace tyx

tyxStorageController::tyxStorageController() = default;

tyxStorageController::~tyxStorageController() = default;

int tyxStorageController::discoverLogicalDiskInventory(std::vector<tyxLogicalDiskInfo>&)
{
    // The vector is left as it came, so entries the caller already had stay in it.
    return 0;
}

int tyxStorageController::discoverStorageEnclosureInventory(std::vector<tyxStorageEnclosureInfo>&)
{
    return 0;
}

std::string tyxStorageController::getPort(size_t index)
{
    if (index >= ports.size()) {
        TYX_LOG_WARNING(moduleTag, "getPort: index %zu beyond the %zu ports.", index, ports.size());
        return {};
    }
    return ports[index];
}

void tyxStorageController::setPort(size_t index, const std::string& name)
{
    if (index >= ports.size()) {
        TYX_LOG_WARNING(moduleTag, "setPort: index %zu beyond the %zu ports.", index, ports.size());
        return;
    }
    ports[index] = name;
}

void tyxStorageController::addPort(const std::string& name)
{
    ports.push_back(name);
}

// Later ports move down one place: deleting index 1 of three leaves the old port 2 at index 1.
// Saved indexes past the deleted one go stale.
void tyxStorageController::deletePort(size_t index)
{
    if (index >= ports.size()) {
        TYX_LOG_WARNING(moduleTag, "deletePort: index %zu beyond the %zu ports.", index, ports.size());
        return;
    }
    ports.erase(ports.begin() + static_cast<std::ptrdiff_t>(index));
}

void tyxStorageController::getInventory(tyxStorageControllerInfo& info)
{
    // The mutex is held only while the copy is made; the assignment to info, which replaces its
    // content, follows after the release.
    info = lockedCopy(controllerInventory);
}

tyxStorageControllerInfo tyxStorageController::getInventory()
{
    return lockedCopy(controllerInventory);
}

void tyxStorageController::getPhysicalDrivesInventory(std::vector<tyxDiskInfo>& drives)
{
    drives = lockedCopy(physicalDrivesInventory);
}

std::vector<tyxDiskInfo> tyxStorageController::getPhysicalDrivesInventory()
{
    // The mutex is recursive, so a driver already holding it can call this.
    return lockedCopy(physicalDrivesInventory);
}

void tyxStorageController::getLogicalDiskInventory(std::vector<tyxLogicalDiskInfo>& volumes)
{
    volumes = lockedCopy(logicalDiskInventory);
}

std::vector<tyxLogicalDiskInfo> tyxStorageController::getLogicalDiskInventory()
{
    return lockedCopy(logicalDiskInventory);
}

void tyxStorageController::getStorageEnclosureInventory(std::vector<tyxStorageEnclosureInfo>& enclosures)
{
    enclosures = lockedCopy(storageEnclosureInventory);
}

std::vector<tyxStorageEnclosureInfo> tyxStorageController::getStorageEnclosureInventory()
{
    return lockedCopy(storageEnclosureInventory);
}

int tyxStorageController::discoverPhysicalDiskSlotNumber(tyxDiskInfo&)
{
    return -1;
}

bool tyxStorageController::validatePhysicalDisk(tyxDiskInfo&)
{
    return true;
}

size_t tyxStorageController::getMaxSupportedControllerPorts()
{
    return 0;
}
