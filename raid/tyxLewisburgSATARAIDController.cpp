// The Intel SATA RAID driver: its claim and registration, firmware, port
// order, status texts and drive slots.
#include "raid/tyxLewisburgSATARAIDController.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "core/Log.h"
#include "core/PlatformFamily.h"
#include "core/tyxUtils.h"
#include "raid/MdadmPlatformReport.h"
#include "raid/internal/LewisburgSeam.h"
#include "storage/internal/ScsiSysfs.h"
#include "storage/tyxRegistryManager.h"
#include "storage/tyxStorageCatalogue.h"

namespace {

constexpr const char* moduleTag = "STOR_LB";
// Used both for the catalogue lookup in claimDevice and for familyFlags in the constructor, so a
// claimed controller carries the family it was matched by.
constexpr unsigned char intelSataRaidFamily = 1;
constexpr const char* handedOutProtocol = "SATA";
constexpr size_t brinSataPorts = 8;
constexpr size_t olvoSataPorts = 4;
constexpr const char* portsOnlineText = "All ports of the Intel SATA RAID controller are now online.";
constexpr const char* portOfflineText
    = "The storage controller port has gone offline or will be removed from the "
      "system, or has been in recovery state for >= 60 seconds.";

// The one warning on an unknown platform's port count, for the process.
constinit std::atomic<bool> portCountWarned { false };

// The descriptor is a function-local static, built on first use, so it is complete when the
// registration object below asks for it during static initialisation.
const _TYX_STORAGE_CONTROLLER_CLASS_METADATA& classDescriptor()
{
    static const _TYX_STORAGE_CONTROLLER_CLASS_METADATA descriptor { "tyxLewisburgSATARAIDController",
        &tyxLewisburgSATARAIDController::claimDevice,
        &tyxLewisburgSATARAIDController::refreshVendorInterfaceCache };
    return descriptor;
}

// Exists for the effect of its constructor, and no code here refers to it by name. Removing it as
// unused would take the driver's registration away.
const tyxRegistryManager<_TYX_STORAGE_CONTROLLER_CLASS_METADATA> registration(classDescriptor());

// For a path containing "/host3" this gives 3. A negative result stands for a text without a host
// number, which hostNumberBefore relies on.
int hostNumber(const std::string& text)
{
    return tyx::storage::numberAfter(text, "/host");
}

// Ascending host numbers; a text without one goes behind every numbered
// one. Texts without a number are equal among themselves, so this is a
// strict weak order and the stable sort keeps them in their former order.
bool hostNumberBefore(int a, int b)
{
    return a >= 0 && (b < 0 || a < b);
}

// Compares numbers rather than text, so host2 comes before host10, which a plain string sort would
// reverse.
bool compareScsiHostNumber(const std::string& a, const std::string& b)
{
    return hostNumberBefore(hostNumber(a), hostNumber(b));
}

bool comparePortHostNumber(const tyxStorageControllerPortInfo& a, const tyxStorageControllerPortInfo& b)
{
    return hostNumberBefore(hostNumber(a.getOSInstanceName()), hostNumber(b.getOSInstanceName()));
}

}  // namespace

namespace tyx {

void resetLewisburgForTest()
{
    resetLewisburgMdadmForTest();
    portCountWarned = false;
}

}  // namespace tyx

tyxLewisburgSATARAIDController::tyxLewisburgSATARAIDController(
    uint32_t chipset, uint32_t board, const std::string& pci, bool firstDiscoveryPass)
{
    familyFlags = intelSataRaidFamily;
    chipsetID = chipset;
    boardID = board;
    pciLocation = pci;
    foundOnFirstDiscoveryPass = firstDiscoveryPass;
}

tyxLewisburgSATARAIDController::~tyxLewisburgSATARAIDController() = default;

bool tyxLewisburgSATARAIDController::claimDevice(unsigned int chipset, unsigned int board, std::string& pci,
    bool firstDiscoveryPass, tyxStorageController** out)
{
    *out = nullptr;
    // A device is claimed only if the catalogue has a row for its ids in this family; otherwise it
    // is left for other drivers.
    if (getStorageControllerModel(chipset, board, intelSataRaidFamily, nullptr) == nullptr)
        return false;
    auto* controller
        = new (std::nothrow) tyxLewisburgSATARAIDController(chipset, board, pci, firstDiscoveryPass);
    if (controller == nullptr) {
        TYX_LOG_ERROR(moduleTag, "Out of memory!");
        // Still counts as claimed, so a caller has to check the pointer as well as the result.
        return true;
    }
    TYX_LOG_DEBUG(moduleTag, "Claimed device [%s 0x%x 0x%x].", pci.c_str(), chipset, board);
    *out = controller;
    return true;
}

void tyxLewisburgSATARAIDController::refreshVendorInterfaceCache() { }

int tyxLewisburgSATARAIDController::discoverInventory(tyxStorageControllerInfo& info)
{
    {
        std::lock_guard lock(controllerMutex);
        // Cleared before the base discovery, so that the next computeControllerStatus orders and
        // cuts the ports afresh. The lock covers just this flag and is released before the base
        // call.
        portsOrdered = false;
    }
    int result = tyxStorageController::discoverInventory(info);
    info.setProtocol(handedOutProtocol);
    return result;
}

std::string tyxLewisburgSATARAIDController::discoverFirmwareVersion()
{
    const char* version = getFirmwareVersionFromMdadm(getPciLocation());
    // The null test is needed because building a std::string from a null pointer is undefined.
    return version == nullptr ? std::string() : std::string(version);
}

size_t tyxLewisburgSATARAIDController::getMaxSupportedControllerPorts()
{
    std::string family = tyxUtils().getPlatformFamily();
    if (tyx::isBrinFamily(family))
        return brinSataPorts;
    if (tyx::isOlvoFamily(family))
        return olvoSataPorts;
    // exchange returns the former value, so of several concurrent callers just one sees false and
    // writes the warning.
    if (!portCountWarned.exchange(true))
        TYX_LOG_WARNING(moduleTag,
            "Unable to determine max # supported controller ports due to unrecognized server model.");
    // Zero means unknown, not "no ports": computeControllerStatus then applies no platform limit,
    // and formatControllerEventInfoString counts the port records instead.
    return 0;
}

int tyxLewisburgSATARAIDController::computeControllerStatus()
{
    std::lock_guard lock(controllerMutex);
    if (!portsOrdered) {
        // Both lists are copied out before they are cleared, then put back sorted and cut.
        std::vector<std::string> names = getPortVector();
        std::vector<tyxStorageControllerPortInfo> records = controllerInventory.getControllerPortVector();
        // The names and the records are sorted separately by the same key, so index i means the
        // same host in both as long as both lists cover the same hosts.
        std::stable_sort(names.begin(), names.end(), compareScsiHostNumber);
        std::stable_sort(records.begin(), records.end(), comparePortHostNumber);
        clearPortList();
        controllerInventory.clearControllerPortList();
        // Keeps the two lists equally long. With 10 names and 9 records, 9 remain; on Brin the
        // platform limit lowers that to 8.
        size_t kept = std::min(names.size(), records.size());
        if (size_t platform = getMaxSupportedControllerPorts(); platform != 0)
            kept = std::min(kept, platform);
        for (size_t i = 0; i < kept; ++i) {
            addPort(names[i]);
            controllerInventory.addControllerPort(records[i]);
        }
        // Later status computations in the same discovery cycle skip the sorting and go straight
        // to the base.
        portsOrdered = true;
    }
    return tyxStorageController::computeControllerStatus();
}

std::string tyxLewisburgSATARAIDController::formatControllerEventInfoString(STORAGE_EVENT_INFO_TYPE type)
{
    if (type == STORAGE_EVENT_INFO_PORTS_ONLINE)
        return portsOnlineText;
    if (type != STORAGE_EVENT_INFO_PORTS_OFFLINE)
        return {};
    // The platform's count is preferred to the number of records, which may be lower when ports
    // were not discovered.
    size_t ports = getMaxSupportedControllerPorts();
    if (ports == 0)
        ports = getInventory().getControllerPortListSize();
    // Also protects the subtraction below: ports is unsigned, so 0 - 1 would wrap to a huge
    // number.
    if (ports == 0)
        return {};
    // The general text would read "At least 0 of 1 ports" here, so a single port has its own
    // wording.
    if (ports == 1)
        return portOfflineText;
    char text[512];
    // On Brin, with 8 ports, this reads "At least 7 of 8 ports".
    std::snprintf(text, sizeof text,
        "At least %zu of %zu ports of the Intel SATA RAID controller have gone offline or will be removed "
        "from "
        "the system, or have been in recovery state for >= 60 seconds.",
        ports - 1, ports);
    return text;
}

// Takes the lowest ATA device number among the ports as base and counts from there. With port
// numbers 3, 4, 5 and 6, a drive numbered 5 has offset 2, which is slot 3 on Brin and slot 2 on
// Olvo.
int tyxLewisburgSATARAIDController::getDiskSlotNumberFromATADeviceNumber(tyxDiskInfo& drive)
{
    std::lock_guard lock(controllerMutex);
    const std::vector<tyxStorageControllerPortInfo> records = controllerInventory.getControllerPortVector();
    const size_t visited = std::min(records.size(), getPortListSize());
    int base = -1;
    // Negative numbers mark ports without a device number; letting one become the base would shift
    // the slots of the other drives.
    for (size_t i = 0; i < visited; ++i)
        if (int number = records[i].getATADeviceNumber(); number >= 0 && (base < 0 || number < base))
            base = number;
    const int number = drive.getATADeviceNumber();
    bool found = false;
    // Ports without a number take no part, so neither does such a drive.
    for (size_t i = 0; i < visited && number >= 0 && !found; ++i)
        found = records[i].getATADeviceNumber() == number;
    if (!found) {
        TYX_LOG_DEBUG(moduleTag,
            "Unable to determine disk slot # from ATA device numbers. (%s, %s, %s, %d, %d)",
            drive.getSerialNumber().c_str(), drive.getModel().c_str(), drive.getOSSCSILink().c_str(), number,
            base);
        return -1;
    }
    // Not negative, because the drive's number equals one of the ports' and base is the smallest
    // of those.
    const int offset = number - base;
    TYX_LOG_DEBUG(moduleTag, "Disk %s found @ Offset [%d]; (ATA device number: [%d]; ATA device base: [%d])",
        drive.getSerialNumber().c_str(), offset, number, base);
    std::string family = tyxUtils().getPlatformFamily();
    if (tyx::isBrinFamily(family))
        return offset + 1;
    if (tyx::isOlvoFamily(family))
        return offset;
    // The offset is known, but without a recognised platform it is unclear whether slots count
    // from 0 or 1.
    return -1;
}

int tyxLewisburgSATARAIDController::discoverPhysicalDiskSlotNumber(tyxDiskInfo& drive)
{
    int slot = getDiskSlotNumberFromATADeviceNumber(drive);
    if (slot < 0) {
        // The reconciliation knows this text as "no slot" and replaces it with the slot of the
        // paired previous record.
        drive.setSlot("-1");
        return -1;
    }
    drive.setSlot(std::to_string(slot));
    return 0;
}
