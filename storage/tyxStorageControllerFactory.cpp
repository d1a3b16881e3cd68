/*
 * Finds storage controllers from the SCSI hosts in sysfs and keeps reference-counted objects for
 * them in _controllerList. A discovery empties the port lists, gives each host to a listed
 * controller or has a driver class claim it, and then retires controllers left without a port.
 * poll only compares the class directories with what it last saw and invalidates the inventory
 * cache on a change. _factoryMutex guards the list; vendor refreshes and the releases at shutdown
 * or deletion are done outside it.
 */
#include "storage/tyxStorageControllerFactory.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Log.h"
#include "hardware/SysfsReaders.h"
#include "hardware/internal/FileAccess.h"
#include "storage/SASResourceManager.h"
#include "storage/internal/ScsiSysfs.h"
#include "storage/internal/StorageFactorySeam.h"
#include "storage/tyxRegistryManager.h"
#include "storage/tyxStorageCatalogue.h"
#include "storage/tyxStorageController.h"

namespace files = tyx::files;

namespace {

constexpr const char* moduleTag = "STOR_FACT";
constexpr const char* scsiHostClass = "/sys/class/scsi_host/";
constexpr const char* scsiHostDirectory = "/sys/class/scsi_host";
constexpr const char* scsiDeviceDirectory = "/sys/class/scsi_device";

// Handed to every claim; true until the first discovery has ended.
constinit std::atomic<bool> firstDiscoveryPass { true };

// The PCI identity attributes of a host, as indexes of sysfs_attr.
struct AttributeSet {
    size_t subsystemDevice;
    size_t subsystemVendor;
    size_t device;
    size_t vendor;
};
constexpr AttributeSet nearSet { 2, 3, 0, 1 };     // the host directory's parent is the PCI function
constexpr AttributeSet farSet { 12, 13, 15, 14 };  // an ataN level lies between

std::vector<_TYX_STORAGE_CONTROLLER_CLASS_METADATA>& controllerClasses()
{
    return tyxRegistryManager<_TYX_STORAGE_CONTROLLER_CLASS_METADATA>::_registryList();
}

// Compares whole seconds only, so a second change within the same second looks equal here; the
// comparison of entry names does not depend on times.
bool sameTimes(const struct stat& a, const struct stat& b)
{
    return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_ctim.tv_sec == b.st_ctim.tv_sec;
}

// One class directory's times against the saved ones: true for a change
// after the first successful look; the new status is saved either way.
bool directoryChanged(const char* path, const char* name, struct stat& saved)
{
    struct stat now { };
    if (int result = files::lstat(path, &now); result != 0) {
        int error = errno;
        TYX_LOG_DEBUG(moduleTag, "lstat(%s) completed with %d (%d).", name, result, error);
        return false;
    }
    if (sameTimes(now, saved))
        return false;
    bool nothingSaved = saved.st_mtim.tv_sec == 0 && saved.st_ctim.tv_sec == 0;
    saved = now;
    return !nothingSaved;
}

// One class directory's sorted entry names against those of the last
// successful listing: true for a difference after the first listing, which
// only records. The kernel keeps the directories' times when entries come
// and go, so this is what sees a host or disk added or removed. A failed
// listing is no change and keeps the saved names.
bool entriesChanged(const char* path, std::optional<std::vector<std::string>>& saved)
{
    // Sorting makes the names comparable as lists, whatever order the directory yields them in.
    files::Listing entries(path, file_select, alphasort);
    if (entries.count() < 0)
        return false;
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(entries.count()));
    for (int index = 0; index < entries.count(); ++index)
        names.emplace_back(entries.name(index));
    // An empty first listing still fills the optional, so a host appearing after it counts as a
    // change.
    bool changed = saved.has_value() && *saved != names;
    saved = std::move(names);
    return changed;
}

}  // namespace

namespace tyx {

void resetGenericFactoryForTest()
{
    firstDiscoveryPass = true;
}

}  // namespace tyx

tyxStorageControllerFactory* tyxStorageControllerFactory::getInstance()
{
    static tyxStorageControllerFactory instance;
    return &instance;
}

// The result carries no extra reference and may be a controller already marked removed, so the
// caller tests isRemoved. The caller holds _factoryMutex.
ItyxStorageController* tyxStorageControllerFactory::FindExistingController(
    unsigned int chipsetID, unsigned int boardID, const char* pciLocation, const char* hostPath)
{
    for (ItyxStorageController* controller : _controllerList)
        if (controller->isMatchingController(chipsetID, boardID, pciLocation, hostPath))
            return controller;
    return nullptr;
}

int tyxStorageControllerFactory::discoverControllers(std::vector<ItyxStorageController*>& out)
{
    // Done before any host is offered, so that claims follow the refresh, and before the lock, so
    // that a refresh does not hold up other users of the list.
    for (const _TYX_STORAGE_CONTROLLER_CLASS_METADATA& entry : controllerClasses())
        if (entry.refreshVendorInterfaceCache != nullptr)
            entry.refreshVendorInterfaceCache();

    std::lock_guard lock(_factoryMutex);
    TYX_LOG_DEBUG(moduleTag, "Searching for storage controllers.");
    // A port list still empty after the scan is how a vanished controller is recognised, so all
    // are emptied first.
    for (ItyxStorageController* controller : _controllerList) {
        controller->clearPortList();
        controller->setNewDevice(false);
    }

    bool appeared = false;
    {
        files::Listing entries(scsiHostClass, file_select, alphasort);
        for (int index = 0; index < entries.count(); ++index)
            appeared |= assignHost(entries.name(index));
    }

    bool vanished = false;
    for (size_t i = 0; i < _controllerList.size();) {
        ItyxStorageController* controller = _controllerList[i];
        if (controller->getPortListSize() != 0 || controller->isRemoved()) {
            ++i;
            continue;
        }
        // The removal drops the list's reference; ours keeps the object
        // alive until the removal has returned.
        controller->addRef();
        controller->processDeviceRemoval();
        controller->release();
        // i does not advance after the erase, since the next controller has moved into its place.
        _controllerList.erase(_controllerList.begin() + static_cast<std::ptrdiff_t>(i));
        vanished = true;
    }
    if (appeared || vanished)
        SASResourceManager::sendInventorytToRMCOnCacheBuild();

    out = _controllerList;
    // Each pointer in out carries a reference that the caller must release.
    for (ItyxStorageController* controller : out)
        controller->addRef();
    // Cleared only now, so that each host of the first pass is claimed with the flag true.
    firstDiscoveryPass = false;
    return 0;
}

// Returns true only when the host brought in a controller with no earlier object. Joining a listed
// controller, replacing a removed one and skipping the host all return false. Called with
// _factoryMutex held.
bool tyxStorageControllerFactory::assignHost(const char* entry)
{
    char host[files::pathCapacity];
    if (!files::formatPath(host, "%s%s", scsiHostClass, entry)) {
        TYX_LOG_DEBUG(moduleTag, "Skipping %s: path too long.", entry);
        return false;
    }
    TYX_LOG_DEBUG(moduleTag, "Processing %s", host);

    char paths[4][files::pathCapacity];
    // Fills paths in a fixed order: subsystem device, subsystem vendor, device, vendor. paths[3]
    // is thus the vendor file, whose readability shows below whether the set fits this host.
    auto formed = [&](const AttributeSet& set) {
        size_t attributes[] = { set.subsystemDevice, set.subsystemVendor, set.device, set.vendor };
        for (size_t k = 0; k < 4; ++k)
            if (!files::formatPath(paths[k], "%s%s", host, sysfs_attr[attributes[k]]))
                return false;
        return true;
    };
    bool nearFormed = formed(nearSet);
    if (!nearFormed || files::access(paths[3], R_OK) != 0) {
        if (!formed(farSet)) {
            TYX_LOG_DEBUG(moduleTag, "Skipping %s: path too long.", entry);
            return false;
        }
        if (files::access(paths[3], R_OK) != 0) {
            TYX_LOG_DEBUG(moduleTag, "Unable to access PCI card information for %s.", entry);
            return false;
        }
    }
    // Subsystem device 0x0608 and subsystem vendor 0x9005 give 0x06089005, the form the catalogue
    // uses. The cast makes the shift work on 32 unsigned bits.
    uint32_t boardID = static_cast<uint32_t>(get_sysfs_shex(paths[0])) << 16 | get_sysfs_shex(paths[1]);
    uint32_t chipsetID = static_cast<uint32_t>(get_sysfs_shex(paths[2])) << 16 | get_sysfs_shex(paths[3]);
    if (SASResourceManager::isControllerModelSupported(chipsetID, boardID)) {
        TYX_LOG_DEBUG(moduleTag,
            "Skipping controller model [0x%08x 0x%08x], since it is handled by another factory instance.",
            chipsetID, boardID);
        return false;
    }

    std::string pciLocation;
    std::string target;
    int error = 0;
    if (tyx::storage::readLinkTarget(host, target, error)) {
        TYX_LOG_DEBUG(moduleTag, "Scsi Link %s -- buffer %s", target.c_str(), host);
        pciLocation = tyx::storage::lastPciAddress(target);
    }
    // Two cards of one model have equal ids, so without a location they could not be told apart.
    if (pciLocation.empty()) {
        TYX_LOG_DEBUG(moduleTag, "Skipping host port [%s 0x%x 0x%x] due to absence of PCI location.", entry,
            boardID, chipsetID);
        return false;
    }
    const std::string hostPath = host;
    ItyxStorageController* existing = FindExistingController(chipsetID, boardID, pciLocation.c_str(), host);
    // A further port of a listed controller only joins its port list. A match marked removed goes
    // on to a fresh claim, and the new object then takes over its records.
    if (existing != nullptr && !existing->isRemoved()) {
        TYX_LOG_DEBUG(moduleTag, "Found port %s on controller @ %s.", entry, pciLocation.c_str());
        existing->addPort(hostPath);
        return false;
    }

    TYX_LOG_DEBUG(
        moduleTag, "Claim processing for %s [0x%x 0x%x] @ %s", host, boardID, chipsetID, pciLocation.c_str());
    bool first = firstDiscoveryPass;
    tyxStorageController* object = nullptr;
    bool claimed = false;
    // The first class to claim wins, in registration order, and the generic class is asked last. A
    // class that claims but leaves object null also ends the search; the host is then skipped and
    // offered again at the next discovery.
    for (const _TYX_STORAGE_CONTROLLER_CLASS_METADATA& entryClass : controllerClasses()) {
        if (entryClass.claimDevice != nullptr
            && entryClass.claimDevice(chipsetID, boardID, pciLocation, first, &object)) {
            claimed = true;
            break;
        }
    }
    if (!claimed)
        claimed = tyxStorageController::claimDevice(chipsetID, boardID, pciLocation, first, &object);
    if (!claimed || object == nullptr) {
        TYX_LOG_DEBUG(moduleTag, "Skipping port %s [0x%X, 0x%X %s] - Claim status: [%d]; Device object: [%p]",
            host, chipsetID, boardID, pciLocation.c_str(), claimed ? 1 : 0, static_cast<void*>(object));
        return false;
    }
    TYX_LOG_DEBUG(moduleTag, "%s [0x%X, 0x%X %s] managed by device object: [%p]", host, chipsetID, boardID,
        pciLocation.c_str(), static_cast<void*>(object));
    object->processDeviceAddition(existing);
    object->addPort(hostPath);
    // The creator's reference becomes the list's, so no addRef is needed.
    _controllerList.push_back(object);
    return existing == nullptr;
}

// A familyMask of 0 selects nothing here, unlike in the catalogue lookup, where it means any
// family. The references are taken under the lock, before another thread can take the controller
// off the list and release it.
void tyxStorageControllerFactory::getControllers(
    unsigned char familyMask, std::vector<ItyxStorageController*>& out)
{
    std::lock_guard lock(_factoryMutex);
    out.clear();
    for (ItyxStorageController* controller : _controllerList) {
        if ((controller->getFamilyFlags() & familyMask) == 0)
            continue;
        controller->addRef();
        out.push_back(controller);
    }
}

void tyxStorageControllerFactory::shutdownFactory()
{
    TYX_LOG_DEBUG(moduleTag, "Initiating shutdown sequence.");
    // The list's references pass to the copy.
    std::vector<ItyxStorageController*> listed;
    {
        std::lock_guard lock(_factoryMutex);
        listed.swap(_controllerList);
    }
    for (ItyxStorageController* controller : listed) {
        if (controller->isRemoved()) {
            controller->release();
            continue;
        }
        // Events go off first, so that the removal raises none for ports and drives going Offline.
        // The removal itself drops the list's reference, hence no release here.
        controller->disableEvents();
        controller->processDeviceRemoval();
    }
}

void tyxStorageControllerFactory::poll()
{
    // The |= runs all four checks and so renews each saved state; a skipped one would report the
    // same change again at the next poll.
    bool changed = directoryChanged(scsiHostDirectory, "scsi_host", scsiHostStatus);
    changed |= entriesChanged(scsiHostDirectory, scsiHostNames);
    changed |= directoryChanged(scsiDeviceDirectory, "scsi_device", scsiDeviceStatus);
    changed |= entriesChanged(scsiDeviceDirectory, scsiDeviceNames);
    if (!changed)
        return;
    TYX_LOG_DEBUG(moduleTag, "Detected change in SCSI hosts/devices.");
    SASResourceManager::invalidateInventoryCache();
}

// Lets go of the controllers without processDeviceRemoval, so this call neither marks them removed
// nor raises events. A familyMask of 0 takes none.
void tyxStorageControllerFactory::deleteControllers(unsigned char familyMask)
{
    std::vector<ItyxStorageController*> taken;
    {
        std::lock_guard lock(_factoryMutex);
        std::erase_if(_controllerList, [&](ItyxStorageController* controller) {
            if ((controller->getFamilyFlags() & familyMask) == 0)
                return false;
            taken.push_back(controller);
            return true;
        });
    }
    // Released after unlocking, because the last release may delete the object.
    for (ItyxStorageController* controller : taken)
        controller->release();
}

std::vector<std::tuple<unsigned int, unsigned int>>&
tyxStorageControllerFactory::getSupportedControllerModels()
{
    static std::vector<std::tuple<unsigned int, unsigned int>> none;
    return none;
}
