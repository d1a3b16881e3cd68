// The drive and volume side of the MegaRAID controller driver.
#include <algorithm>

#include "core/Log.h"
#include "daemon/ResourceState.h"
#include "hardware/tyxPhysLocFactory.h"
#include "raid/tyxMegaRAIDController.h"
#include "storage/SASResourceManager.h"
#include "storage/tyxStorageCatalogue.h"

namespace {

constexpr const char* module = "STOR_MR";

// Works on the copy handed to the caller, not on the member list: a record flagged missing stays
// in the inventory, where the next discovery still finds it among its previous records.
template <typename Record> void removeMissing(std::vector<Record>& records)
{
    std::erase_if(records, [](const Record& record) { return record.getDeviceMissing(); });
}

// Event state and health are held apart from the current state and health. A known record brings
// its earlier pair along, so a drive that was ONLINE and now reads FAILED leaves here with state
// FAILED and event state ONLINE. A record without a predecessor starts with both pairs equal.
template <typename Record> void carryEventStatus(Record& fresh, const Record* previous)
{
    if (previous != nullptr) {
        fresh.setEventState(previous->getEventState());
        fresh.setEventHealth(previous->getEventHealth());
    }
    // Tested after the copy as well, so a previous record whose event state was still unknown also
    // takes the current reading.
    if (fresh.getEventState() == TYX_STATE_UNKNOWN)
        fresh.setEventState(fresh.getState());
    if (fresh.getEventHealth() == TYX_HEALTH_UNKNOWN)
        fresh.setEventHealth(fresh.getHealth());
}

}  // namespace

// Rebuilds the drive list from the binding's cache under the controller mutex. The library itself
// is not queried here, so the result is as recent as the last cache build.
int tyxMegaRAIDController::discoverPhysicalDiskInventory(std::vector<tyxDiskInfo>& out)
{
    std::lock_guard lock(controllerMutex);
    // The copy has to come before the clear: the loop looks up each drive's earlier event status
    // in it.
    prevPhysicalDrivesInventory = physicalDrivesInventory;
    physicalDrivesInventory.clear();
    TYX_LOG_DEBUG(module, "discoverPhysicalDiskInventory for ctrl %d", static_cast<int>(controllerId));
    tyxStoreLibInterface* binding = tyxStoreLibInterface::getInstance();
    // Read once for all drives: each read copies the whole controller cache.
    std::string pciLocation = binding->getControllerInventory(controllerId).pciLocation;
    for (tyxStoreLibInterface::PD_INFO& cached : binding->getPDInventoryForCtrl(controllerId)) {
        TYX_LOG_DEBUG(module, "discoverPhysicalDiskInventory SN:%s", cached.serialNumber.c_str());
        serialByDeviceId[cached.deviceId] = cached.serialNumber;
        tyxDiskInfo disk = freshDrive();
        fillDrive(disk, cached, pciLocation);
        // Matched by serial number, not by slot or device id, so a drive moved to another slot
        // keeps its event status. Records with equal serial numbers all take the status of the
        // first match.
        auto previous = std::find_if(prevPhysicalDrivesInventory.begin(), prevPhysicalDrivesInventory.end(),
            [&](const tyxDiskInfo& p) { return p.getSerialNumber() == disk.getSerialNumber(); });
        carryEventStatus(disk, previous == prevPhysicalDrivesInventory.end() ? nullptr : &*previous);
        physicalDrivesInventory.push_back(disk);
    }
    // Runs before the copy below, so any change it makes to the member list also reaches the
    // caller.
    synchronizePhysicalDrivesInventory();
    out = physicalDrivesInventory;
    removeMissing(out);
    return 0;
}

// Gives a record its values before anything is read. The unknown event state and health matter
// most: they make carryEventStatus fall back on the first reading. The ATA values, the two page
// flags and the missing flag are not touched by fillDrive, so they keep what is set here.
tyxDiskInfo tyxMegaRAIDController::freshDrive()
{
    tyxDiskInfo disk;
    disk.setState(TYX_STATE_UNKNOWN);
    disk.setHealth(TYX_HEALTH_UNKNOWN);
    disk.setEventState(TYX_STATE_UNKNOWN);
    disk.setEventHealth(TYX_HEALTH_UNKNOWN);
    disk.setSlot("-1");
    disk.setPhysicalLocation("");
    disk.setATADeviceNumber(-1);
    disk.setCapacityBytes(0);
    disk.setATAMajorRevision(0);
    disk.setIfTempPageSupported(true);
    disk.setIfSSDWearPageSupported(true);
    disk.setDeviceMissing(false);
    return disk;
}

// Refreshes a single drive and looks up the controller's location for it. The list discovery calls
// fillDrive directly instead, with a location it has read once.
void tyxMegaRAIDController::discoverPhysicalDiskAttributes(
    tyxDiskInfo& disk, tyxStoreLibInterface::PD_INFO& cached)
{
    fillDrive(
        disk, cached, tyxStoreLibInterface::getInstance()->getControllerInventory(controllerId).pciLocation);
}

// Sets only what comes from the cached record and the controller's location. Event state, event
// health and the missing flag are left as they are, so it can refresh an existing record without
// losing its event history.
void tyxMegaRAIDController::fillDrive(
    tyxDiskInfo& disk, const tyxStoreLibInterface::PD_INFO& cached, const std::string& pciLocation)
{
    disk.setProtocol(cached.protocol);
    disk.setMediaType(cached.mediaType);
    disk.setHealth(getHealthEnum(static_cast<int>(cached.health)));
    disk.setState(getStateEnum(cached.state));
    disk.setSlot(std::to_string(static_cast<int>(cached.slotNumber)));
    disk.setModel(cached.model);
    disk.setSerialNumber(cached.serialNumber);
    disk.setCapacityBytes(cached.capacityBytes);
    disk.setRevision(cached.revision);
    // The location is looked up from the controller's PCI location and the slot together, so
    // pciLocation must belong to the controller that owns this drive.
    disk.setPhysicalLocation(tyxPhysLocFactory::getPhysLocInterface()->getPhysLocForChassisDriveSlot(
        pciLocation, static_cast<int>(cached.slotNumber)));
    disk.setPartNumber(getDiskPartNumber(cached.model.c_str()));
}

// Follows the same steps as the drive discovery: keep the old list, rebuild from the cache, carry
// the event status over, synchronise, then return a copy without the missing records.
int tyxMegaRAIDController::discoverLogicalDiskInventory(std::vector<tyxLogicalDiskInfo>& out)
{
    std::lock_guard lock(controllerMutex);
    prevLogicalDiskInventory = logicalDiskInventory;
    logicalDiskInventory.clear();
    for (const tyxStoreLibInterface::LD_INFO& cached :
        tyxStoreLibInterface::getInstance()->getLDInventoryForCtrl(controllerId)) {
        TYX_LOG_DEBUG(module, "discoverLogicalDiskInventory %d", static_cast<int>(cached.targetId));
        tyxLogicalDiskInfo volume;
        volume.setLogicalDiskID(std::to_string(static_cast<int>(cached.targetId)));
        volume.setDurableName(cached.durableName);
        volume.setCapacityBytes(cached.capacityBytes);
        volume.setState(getStateEnum(cached.state));
        volume.setHealth(getHealthEnum(static_cast<int>(cached.health)));
        // The durable name identifies a volume here, not its target id. A volume that returns
        // under another id keeps its event status, and a new volume on a used id does not inherit
        // one.
        auto previous = std::find_if(prevLogicalDiskInventory.begin(), prevLogicalDiskInventory.end(),
            [&](const tyxLogicalDiskInfo& p) { return p.getDurableName() == volume.getDurableName(); });
        carryEventStatus(volume, previous == prevLogicalDiskInventory.end() ? nullptr : &*previous);
        // Members are held as serial numbers; getPhyDiskListForLD later turns them back into drive
        // records.
        for (const std::string& member : cached.memberSerialNumbers)
            volume.addPhysicalDisk(member);
        volume.setRAIDLevel(cached.raidLevel);
        volume.setDeviceName("");
        logicalDiskInventory.push_back(volume);
    }
    synchronizeLogicalDiskInventory();
    out = logicalDiskInventory;
    removeMissing(out);
    return 0;
}

// Appends to out without clearing it, in the volume's member order. A member with no drive of that
// serial number is skipped, so fewer drives than members may be added. The search covers the
// member inventory, including records flagged missing.
int tyxMegaRAIDController::getPhyDiskListForLD(tyxLogicalDiskInfo& volume, std::vector<tyxDiskInfo>& out)
{
    for (unsigned long i = 0; i < volume.getPhysicalDiskListSize(); ++i) {
        std::string member = volume.getPhysicalDisk(i);
        for (const tyxDiskInfo& drive : physicalDrivesInventory) {
            if (drive.getSerialNumber() == member) {
                out.push_back(drive);
                break;
            }
        }
    }
    return 0;
}

// Compares the state only; a change of health alone returns false without a log line. True means
// that an event was sent. ONLINE to FAILED sends 538 and FAILED to REBUILD sends 540, while FAILED
// to OFFLINE stays within one group and is only logged.
bool tyxMegaRAIDController::generateEventOnStatusChange(tyxDiskInfo* current, tyxDiskInfo* previous)
{
    if (current->getState() == previous->getState())
        return false;
    // The current record may have lost its location, so the previous one stands in. Only an empty
    // text falls back: the slot "-1" of a fresh record counts as present.
    std::string location = !current->getPhysicalLocation().empty() ? current->getPhysicalLocation()
                                                                   : previous->getPhysicalLocation();
    std::string slot = !current->getSlot().empty() ? current->getSlot() : previous->getSlot();
    std::string serial = getInventory().getSerialNumber();
    std::string pci = getPciLocation();
    TYX_LOG_INFO(module,
        "Controller [%s] @ [%s]: Physical Drive @ [%s, %s]: Detected disk status change. [CurrState=%s, "
        "PrevState=%s, CurrHealth=%s, PrevHealth=%s]",
        serial.c_str(), pci.c_str(), slot.c_str(), location.c_str(), tyx::stateName(current->getState()),
        tyx::stateName(previous->getState()), tyx::healthName(current->getHealth()),
        tyx::healthName(previous->getHealth()));
    auto in = [](TYX_RESOURCE_STATE s, std::initializer_list<TYX_RESOURCE_STATE> set) {
        return std::find(set.begin(), set.end(), s) != set.end();
    };
    if (in(previous->getState(), { TYX_STATE_OFFLINE, TYX_STATE_FAILED })
        && in(current->getState(), { TYX_STATE_REBUILD, TYX_STATE_UNCONFIGURED_BAD, TYX_STATE_ONLINE })) {
        SASResourceManager::generateEvent(540, location, false, *current);
        return true;
    }
    if (in(current->getState(), { TYX_STATE_OFFLINE, TYX_STATE_FAILED })
        && in(previous->getState(), { TYX_STATE_REBUILD, TYX_STATE_UNCONFIGURED_BAD, TYX_STATE_ONLINE })) {
        SASResourceManager::generateEvent(538, location, true, *current);
        return true;
    }
    // Reached by changes that do not cross between the two groups, such as ONLINE to REBUILD, or
    // that involve a state in neither, such as UNKNOWN to ONLINE.
    TYX_LOG_INFO(module,
        "Controller [%s] @ [%s]: Physical Drive @ [%s, %s]: Event not generated for status change.",
        serial.c_str(), pci.c_str(), slot.c_str(), location.c_str());
    return false;
}

// Volumes are judged by health, not by state as drives are: a new state with the same health
// returns false and is not logged.
bool tyxMegaRAIDController::generateEventOnStatusChange(
    tyxLogicalDiskInfo* current, tyxLogicalDiskInfo* previous)
{
    if (current->getHealth() == previous->getHealth())
        return false;
    std::string name
        = !current->getDurableName().empty() ? current->getDurableName() : previous->getDurableName();
    std::string serial = getInventory().getSerialNumber();
    std::string pci = getPciLocation();
    TYX_LOG_INFO(module,
        "Controller [%s] @ [%s]: Logical Disk [%s]: Detected status change. [CurrState=%s, PrevState=%s, "
        "CurrHealth=%s, PrevHealth=%s]",
        serial.c_str(), pci.c_str(), name.c_str(), tyx::stateName(current->getState()),
        tyx::stateName(previous->getState()), tyx::healthName(current->getHealth()),
        tyx::healthName(previous->getHealth()));
    // The previous health is not consulted beyond being different, so both CRITICAL to OK and
    // UNKNOWN to OK send 683. A change to a health other than OK or CRITICAL is only logged.
    if (current->getHealth() == TYX_HEALTH_OK) {
        SASResourceManager::generateEvent(683, false, *current);
        return true;
    }
    if (current->getHealth() == TYX_HEALTH_CRITICAL) {
        SASResourceManager::generateEvent(681, true, *current);
        return true;
    }
    TYX_LOG_INFO(module, "Controller [%s] @ [%s]: Logical Disk [%s]: Event not generated for status change.",
        serial.c_str(), pci.c_str(), name.c_str());
    return false;
}
