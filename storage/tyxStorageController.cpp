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

int tyxStorageController::discoverInventory(tyxStorageControllerInfo& info)
{
    std::lock_guard lock(controllerMutex);
    info = controllerInventory;
    return 0;
}

int tyxStorageController::discoverPhysicalDiskInventory(std::vector<tyxDiskInfo>&)
{
    return 0;
}

int tyxStorageController::discoverLogicalDiskInventory(std::vector<tyxLogicalDiskInfo>&)
{
    return 0;
}

int tyxStorageController::discoverStorageEnclosureInventory(std::vector<tyxStorageEnclosureInfo>&)
{
    return 0;
}

bool tyxStorageController::isMatchingController(uint32_t, uint32_t, const char*, const char*)
{
    return false;
}

bool tyxStorageController::enableEvents()
{
    std::lock_guard lock(controllerMutex);
    if (isRemoved())
        return false;
    controllerFlags |= tyxControllerEventsEnabled;
    return true;
}

bool tyxStorageController::isEventsEnabled()
{
    return true;
}

bool tyxStorageController::disableEvents()
{
    std::lock_guard lock(controllerMutex);
    if (isRemoved())
        return false;
    controllerFlags &= ~tyxControllerEventsEnabled;
    return true;
}

void tyxStorageController::poll() { }

void tyxStorageController::processDeviceRemoval()
{
    bool already = false;
    {
        std::lock_guard lock(controllerMutex);
        already = markRemoved();
    }
    // After unlocking: the release may delete this object with its mutex. A
    // repeated removal owns no reference to give back.
    if (!already)
        release();
}

void tyxStorageController::processDeviceAddition(ItyxStorageController*) { }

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

int tyxStorageController::getHostNumberForControllerPort(size_t)
{
    return -1;
}

int tyxStorageController::getATADeviceNumberForControllerPort(size_t)
{
    return -1;
}

std::string tyxStorageController::discoverFirmwareVersion()
{
    return {};
}

std::string tyxStorageController::discoverSerialNumber()
{
    return {};
}

int tyxStorageController::discoverControllerPortStatus(tyxStorageControllerPortInfo&)
{
    return 0;
}

int tyxStorageController::discoverPhysicalDiskSlotNumber(tyxDiskInfo&)
{
    return -1;
}

int tyxStorageController::discoverPhysicalDiskStatus(tyxDiskInfo&)
{
    return 0;
}

bool tyxStorageController::validatePhysicalDisk(tyxDiskInfo&)
{
    return true;
}

int tyxStorageController::computeControllerStatus()
{
    return 0;
}

std::string tyxStorageController::formatControllerEventInfoString(STORAGE_EVENT_INFO_TYPE)
{
    return {};
}

size_t tyxStorageController::getMaxSupportedControllerPorts()
{
    return 0;
}
