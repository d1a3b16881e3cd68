// The generic controller's disk walk of /sys/class/scsi_device.
#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/Log.h"
#include "hardware/ScsiTransport.h"
#include "hardware/SysfsReaders.h"
#include "hardware/internal/DeviceIoSeam.h"
#include "hardware/internal/FileAccess.h"
#include "hardware/tyxPhysLocFactory.h"
#include "storage/internal/DiskIdentification.h"
#include "storage/internal/OwnedNode.h"
#include "storage/internal/ScsiSysfs.h"
#include "storage/tyxStorageController.h"
#include "storage/tyxStorageText.h"

namespace files = tyx::files;

namespace {

// Walks the SCSI devices in sysfs, keeps those whose link runs through this controller's PCI
// address, and builds a drive record for each one that passes the checks. A record's generic node
// stays open through identification and the later synchronisation with the previous list, and is
// then closed. controllerMutex is held for the whole walk, so polling waits meanwhile. The member
// list may keep drives marked missing, but after a walk the caller's list does not contain them.
constexpr const char* moduleTag = "STOR_CTLR";
constexpr const char* scsiDeviceClass = "/sys/class/scsi_device/";

bool isLogicalVolume(const char* model)
{
    std::string text(model);
    // The model is matched in upper case, anywhere in the text. The lambda takes unsigned char
    // because toupper is undefined for negative char values.
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text.find("LOGICAL VOLUME") != std::string::npos;
}

}  // namespace

int tyxStorageController::discoverPhysicalDiskInventory(std::vector<tyxDiskInfo>& drives)
{
    std::lock_guard lock(controllerMutex);
    const std::string pci = getPciLocation();
    const char* p = pci.c_str();
    TYX_LOG_DEBUG(moduleTag, "Gathering disk inventory for controller @ %s [0x%X, 0x%X] [%d].", p,
        getChipsetID(), getBoardID(), isRemoved() ? 1 : 0);
    if (isRemoved()) {
        TYX_LOG_DEBUG(moduleTag, "%s: Return last known PD inventory for removed controller.", p);
        drives = physicalDrivesInventory;
        return 0;
    }
    // Copied before the clear, or the last known drives would be lost.
    prevPhysicalDrivesInventory = physicalDrivesInventory;
    physicalDrivesInventory.clear();

    // The slashes make the address match a whole path component; without the leading one,
    // 0000:02:00.0 would also be found inside 10000:02:00.0.
    const std::string hosted = "/" + pci + "/";
    {
        // Entries come in text order, not numeric order: 10:0:0:0 precedes 2:0:0:0.
        files::Listing entries(scsiDeviceClass, file_select, alphasort);
        for (int index = 0; index < entries.count(); ++index) {
            const char* e = entries.name(index);
            char path[files::pathCapacity];
            if (!files::formatPath(path, "%s%s", scsiDeviceClass, e)) {
                TYX_LOG_DEBUG(moduleTag, "Skipping %s: path too long.", e);
                continue;
            }
            std::string target;
            int error = 0;
            if (!tyx::storage::readLinkTarget(path, target, error)) {
                TYX_LOG_DEBUG(moduleTag, "%s: readlink failed! (%d) Skipping device %s.", e, error, path);
                continue;
            }
            TYX_LOG_DEBUG(moduleTag, "%s: Scsi Link %s  -- buffer %s", e, target.c_str(), path);
            if (target.find(hosted) == std::string::npos) {
                TYX_LOG_DEBUG(
                    moduleTag, "%s: Skipping device since it is not hosted by controller at %s.", e, p);
                continue;
            }
            TYX_LOG_DEBUG(moduleTag, "%s: Device is presented by controller 0x%X 0x%X @ [%s]", e,
                getChipsetID(), getBoardID(), p);

            tyxDiskInfo disk;
            disk.setOSSCSILink(e);
            disk.setATADeviceNumber(tyx::storage::numberAfter(target, "/ata"));
            std::string node = tyx::storage::scsiGenericNode(e);
            if (node.empty()) {
                TYX_LOG_DEBUG(moduleTag, "%s: Failed to get generic device.", e);
                continue;
            }
            std::string device = "/dev/" + node;
            const char* d = device.c_str();
            disk.setOSDeviceName(device);
            int fd = tyx::deviceIo().open(d, O_RDWR | O_NONBLOCK);
            if (fd < 0) {
                // Saved at once, because the logging call may change errno.
                int openError = errno;
                TYX_LOG_DEBUG(
                    moduleTag, "%s: Unable to open %s: (%d %d). Skipping device.", e, d, fd, openError);
                continue;
            }
            // Closed unless the record that holds it is appended.
            tyx::storage::OwnedNode handle(fd);
            disk.setOSSGHandle(fd);

            // An unreadable model does not rule the device out; only a model that names a logical
            // volume does.
            if (char* model = get_DiskModel(e)) {
                bool logical = isLogicalVolume(model);
                std::free(model);
                if (logical) {
                    TYX_LOG_INFO(moduleTag, "%s: Skipping logical drive %s", e, d);
                    continue;
                }
            }
            if (!is_direct_access_block_device(e)) {
                TYX_LOG_INFO(moduleTag, "%s: Skipping since it is not a direct-access block device", e);
                continue;
            }

            discoverSysfsDiskIdentity(e, disk);
            // Has to run before the branch below, which chooses the identification by the protocol
            // in the record.
            discoverDiskProtocol(e, d, fd, disk);
            if (disk.getProtocol() == "ATA")
                discoverATADiskIdentity(fd, disk);
            else
                discoverDiskMediaType(e, fd, disk);

            discoverPhysicalDiskSlotNumber(disk);
            std::string location = tyx::physLocNotAvailable;
            int bay = -1;
            std::string slot = disk.getSlot();
            int converted = string_to_int(slot.c_str(), bay);
            // Only a slot that converts to a number is looked up, so "5" asks for bay 5 of this
            // controller. Otherwise the location stays at the not-available text.
            if (converted == 0)
                location = tyxPhysLocFactory::getPhysLocInterface()->getPhysLocForChassisDriveSlot(pci, bay);
            TYX_LOG_DEBUG(moduleTag,
                "%s: Disk Device [%s] @ slot [%s] on HBA pciloc=[%s]: phyloc=[%s] (slot=[%d], ret=[%d])", e,
                d, slot.c_str(), p, location.c_str(), bay, converted);
            disk.setPhysicalLocation(location);

            // A rejected drive is not listed, and leaving this pass closes its node.
            if (!validatePhysicalDisk(disk)) {
                TYX_LOG_DEBUG(moduleTag, "%s: Not allowed as physical drive during validation.", e);
                continue;
            }
            // The record is appended before the handle is given up, so if the append throws, the
            // node is still closed.
            physicalDrivesInventory.push_back(disk);
            handle.handOver();
        }
    }

    // The status queries of the synchronisation use the open handles.
    synchronizePhysicalDrivesInventory();

    // Records can share a handle number, and closing it twice could hit a file opened in between.
    // Handles 7, 7 and 9 lead to one close of 7 and one of 9.
    std::set<int> closed;
    for (tyxDiskInfo& disk : physicalDrivesInventory) {
        int fd = disk.getOSSGHandle();
        if (fd >= 0 && closed.insert(fd).second)
            tyx::deviceIo().close(fd);
        disk.setOSSGHandle(-1);
    }
    // The previous list was copied while the handles were open; a closed
    // number kept there could name another file once it is reused.
    for (tyxDiskInfo& disk : prevPhysicalDrivesInventory)
        disk.setOSSGHandle(-1);

    // Copied after the handles are reset, so the caller gets no stale descriptor. Missing drives
    // are dropped from the copy only; the member list keeps them.
    drives = physicalDrivesInventory;
    std::erase_if(drives, [](const tyxDiskInfo& disk) { return disk.getDeviceMissing(); });
    return 0;
}
