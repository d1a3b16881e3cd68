// The generic controller's claim and its controller record from sysfs.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/Log.h"
#include "core/tyxUtils.h"
#include "hardware/tyxPhysLocFactory.h"
#include "storage/SASResourceManager.h"
#include "storage/internal/ScsiSysfs.h"
#include "storage/tyxStorageCatalogue.h"
#include "storage/tyxStorageController.h"

namespace {

// Claims a PCI device as a generic controller when its chipset and board IDs have a known model,
// then builds its inventory record from the sysfs attributes of its ports. discoverInventory saves
// the current record as the previous one, rebuilds the port list, derives the controller status
// from it and only then compares the two records to send events. Both records are shared with
// polling and removal and are used under controllerMutex. Once the controller is removed, its last
// record is returned and sysfs is left alone.
constexpr const char* moduleTag = "STOR_CTLR";
constexpr const char* controllerProtocol = "SAS/SATA";

// The text of the first port's attribute, logged at info level; empty when
// there is no port or no text.
std::string firstPortAttribute(tyxStorageController& controller, const char* suffix, const char* label)
{
    // Port 0 speaks for the whole controller; when it has no text, the other ports are not tried.
    if (controller.getPortListSize() == 0)
        return {};
    std::string port = controller.getPort(0);
    char* text = tyx::storage::readPortAttribute(port, suffix, moduleTag);
    if (text == nullptr)
        return {};
    std::string value(text);
    std::free(text);
    TYX_LOG_INFO(moduleTag, "%s%s: SCSI HOST HBA %s: %s", port.c_str(), suffix, label, value.c_str());
    return value;
}

}  // namespace

// False means the IDs are unknown and another claimant may try. True means the device is ours, but
// callers must still check *out: it stays null when the allocation fails. Otherwise the new object
// is handed to the caller through *out.
bool tyxStorageController::claimDevice(unsigned int chipsetID, unsigned int boardID, std::string& pciLocation,
    bool firstDiscoveryPass, tyxStorageController** out)
{
    *out = nullptr;
    unsigned char family = 0;
    if (getStorageControllerModel(chipsetID, boardID, 255, &family) == nullptr)
        return false;
    auto* controller = new (std::nothrow) tyxStorageController;
    if (controller == nullptr) {
        TYX_LOG_ERROR(moduleTag, "Out of memory!");
        return true;
    }
    controller->chipsetID = chipsetID;
    controller->boardID = boardID;
    controller->familyFlags = family;
    controller->pciLocation = pciLocation;
    controller->foundOnFirstDiscoveryPass = firstDiscoveryPass;
    TYX_LOG_DEBUG(moduleTag, "Claimed device [%s 0x%x 0x%x].", pciLocation.c_str(), chipsetID, boardID);
    *out = controller;
    return true;
}

int tyxStorageController::discoverInventory(tyxStorageControllerInfo& info)
{
    std::lock_guard lock(controllerMutex);
    TYX_LOG_DEBUG(moduleTag, "Gathering inventory for controller @ %s [0x%X, 0x%X] [%d].",
        pciLocation.c_str(), chipsetID, boardID, isRemoved() ? 1 : 0);
    if (isRemoved()) {
        TYX_LOG_DEBUG(
            moduleTag, "%s: Return last known inventory for removed controller.", pciLocation.c_str());
        info = controllerInventory;
        return 0;
    }
    // Saved before anything is overwritten, because the event and firmware checks further down
    // compare against it.
    prevControllerInventory = controllerInventory;

    uint32_t chipset = getChipsetID();
    uint32_t board = getBoardID();
    controllerInventory.setChipsetID(chipset);
    controllerInventory.setBoardID(board);
    const char* model = getStorageControllerModel(chipset, board, 255, nullptr);
    controllerInventory.setModel(model == nullptr ? "" : model);
    controllerInventory.setFirmwareVersion(discoverFirmwareVersion());
    controllerInventory.setSerialNumber(discoverSerialNumber());
    controllerInventory.setPartNumber(getHBAPartNumber(chipset, board));
    controllerInventory.setProtocol(controllerProtocol);

    const std::vector<tyxStorageControllerPortInfo> old = controllerInventory.getControllerPortVector();
    controllerInventory.clearControllerPortList();
    for (size_t i = 0; i < getPortListSize(); ++i) {
        std::string name = getPort(i);
        tyxStorageControllerPortInfo port;
        port.setOSInstanceName(name);
        // The list is rebuilt from nothing, so the recovery start is carried over by port name,
        // not by index. It has to be in place before discoverControllerPortStatus runs; otherwise
        // each discovery would restart the 60-second grace period of a recovering port.
        for (const tyxStorageControllerPortInfo& before : old)
            if (before.getOSInstanceName() == name) {
                port.setLastRecoveryTimestamp(before.getLastRecoveryTimestamp());
                break;
            }
        if (char* driver = tyx::storage::readPortAttribute(name, "/proc_name", moduleTag)) {
            port.setDriverName(driver);
            std::free(driver);
        }
        discoverControllerPortStatus(port);
        port.setATADeviceNumber(getATADeviceNumberForControllerPort(i));
        controllerInventory.addControllerPort(port);
    }
    // Counts the states of the listed ports, so it has to follow the loop that adds them.
    computeControllerStatus();

    std::string location = tyxPhysLocFactory::getPhysLocInterface()->getPhysLocForIOSlot(pciLocation);
    std::string description = "PCI " + pciLocation;
    std::string geo = tyxUtils().getGeoIDStr(pciLocation);
    // With no usable geo ID the description is just the address, such as "PCI 0000:3b:00.0".
    if (!geo.empty() && geo != "NotAvailable")
        description += " " + geo;
    controllerInventory.setPhysicalLocation(location);
    controllerInventory.setDescription(description);
    TYX_LOG_DEBUG(moduleTag, "pciloc=[%s] phyloc=[%s] Description=[%s]", pciLocation.c_str(),
        location.c_str(), description.c_str());

    // The location must already be set here: no event is sent when the two records disagree on it.
    if (eventsOnWithout(tyxControllerPortPollingOff))
        generateEventOnStatusChange();
    // The first discovery of a readable firmware version counts as a change.
    if (controllerInventory.getFirmwareVersion() != prevControllerInventory.getFirmwareVersion())
        SASResourceManager::sendInventorytToRMCOnCacheBuild();
    // From here both records are equal, so the next poll reports only what changes after this
    // discovery.
    prevControllerInventory = controllerInventory;
    info = controllerInventory;
    return 0;
}

std::string tyxStorageController::discoverFirmwareVersion()
{
    return firstPortAttribute(*this, "/firmware_revision", "Firmware");
}

std::string tyxStorageController::discoverSerialNumber()
{
    return firstPortAttribute(*this, "/board_tracer", "Board Tracer");
}

// Takes the number from the port's link target: ".../ata3/host2/..." gives 3, and a target without
// "/ata" gives -1. discoverInventory calls this with controllerMutex already held, so that mutex
// has to be recursive.
int tyxStorageController::getATADeviceNumberForControllerPort(size_t index)
{
    std::lock_guard lock(controllerMutex);
    std::string port = getPort(index);
    std::string target;
    int error = 0;
    if (!tyx::storage::readLinkTarget(port.c_str(), target, error)) {
        TYX_LOG_DEBUG(moduleTag, "Unable to determine ATA port number for %s. readlink failed! (%d)",
            port.c_str(), error);
        return -1;
    }
    int number = tyx::storage::numberAfter(target, "/ata");
    if (number < 0)
        TYX_LOG_DEBUG(moduleTag, "No ATA device number found for %s (%s).", port.c_str(), target.c_str());
    return number;
}

// Reads the port path itself, not its link target: "/sys/class/scsi_host/host2" gives 2, because
// "/scsi_host" does not contain the marker "/host".
int tyxStorageController::getHostNumberForControllerPort(size_t index)
{
    std::lock_guard lock(controllerMutex);
    return tyx::storage::numberAfter(getPort(index), "/host");
}

// The location is compared as exact text, so another spelling of the same address does not match;
// a null location never does.
bool tyxStorageController::isMatchingController(
    uint32_t chipset, uint32_t board, const char* location, const char* /*hostPath*/)
{
    return getChipsetID() == chipset && getBoardID() == board && location != nullptr
        && getPciLocation() == location;
}
