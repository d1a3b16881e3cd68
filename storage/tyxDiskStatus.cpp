// The generic controller's judgement of one disk over its SCSI generic node.
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/Log.h"
#include "hardware/DiskHealth.h"
#include "hardware/DiskIdentity.h"
#include "hardware/internal/DeviceIoSeam.h"
#include "hardware/internal/SasWear.h"
#include "storage/SASResourceManager.h"
#include "storage/internal/OwnedNode.h"
#include "storage/internal/ScsiSysfs.h"
#include "storage/tyxStorageController.h"
#include "storage/tyxStorageText.h"

namespace {

constexpr const char* moduleTag = "STOR_CTLR";
// The first failing value: 94 passes, 95 does not. The event texts in judge spell out 95 literally
// and must change together with this constant.
constexpr int wearThreshold = 95;
constexpr unsigned acs2OrLater = 0xFE00;

// The attribute lets the compiler check the arguments from the fifth parameter on against the
// format, the fourth.
void setStatus(tyxDiskInfo& disk, TYX_RESOURCE_STATE state, TYX_RESOURCE_HEALTH health, const char* format,
    ...) __attribute__((format(printf, 4, 5)));

// Writes state, health and event text together, so a record does not keep the text of an earlier
// verdict. Passing "%s" with an empty string clears the text.
void setStatus(
    tyxDiskInfo& disk, TYX_RESOURCE_STATE state, TYX_RESOURCE_HEALTH health, const char* format, ...)
{
    // Longer texts are cut to 255 characters plus the terminator.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    disk.setState(state);
    disk.setHealth(health);
    disk.setEventInfoString(text);
}

// Codes that callers take as a lasting refusal: they clear the page's support flag in the record
// and do not ask again. Other negative codes are only logged, so the query is repeated next time.
bool rejected(int code)
{
    return code == -7 || code == -9;
}

// What the health queries read.
struct Readings {
    // -1 means not read. It counts as passing the wear test, since -1 is below 95, so a disk
    // without a wear figure is not failed for it.
    int wear = -1;
    int current = -1;
    int maximum = -1;
    bool temperaturesValid = false;
};

// Running and OK, or Predictive failure with the figures; the long text
// names the temperatures.
void judge(tyxDiskInfo& disk, int errors, const Readings& r, bool temperaturesPass, bool longText)
{
    // One failed criterion is enough. With 0 errors and passing temperatures, a wear of 96 still
    // gives Predictive failure. Callers handle a negative error count before they come here.
    if (errors == 0 && r.wear < wearThreshold && temperaturesPass) {
        setStatus(disk, TYX_STATE_RUNNING, TYX_HEALTH_OK, "%s", "");
        return;
    }
    if (longText)
        setStatus(disk, TYX_STATE_PREDICTIVE_FAILURE, TYX_HEALTH_WARNING,
            "[SSD Wear percentage (%d); Threshold (95)], [Current Temp (%d C); Max Operating Temperature (%d "
            "C)], "
            "[%d errors reported in Summary SMART error log / Informational Exceptions log page.]",
            r.wear, r.current, r.maximum, errors);
    else
        setStatus(disk, TYX_STATE_PREDICTIVE_FAILURE, TYX_HEALTH_WARNING,
            "[SSD Wear percentage (%d); Threshold (95)], [%d errors reported in Summary SMART error log / "
            "Informational Exceptions log page.]",
            r.wear, errors);
}

// Called after the verdict is set, since it reads state and health back from the record. H, T, M
// and W are errors, current temperature, maximum temperature and wear.
void logStatus(
    const char* kind, const std::string& link, const tyxDiskInfo& disk, int errors, const Readings& r)
{
    TYX_LOG_DEBUG(moduleTag, "%s: %s Disk Status: %s %s [S=%s; H=%s] (H=%d, T=%d, M=%d, W=%d)", link.c_str(),
        kind, disk.getOSDeviceName().c_str(), disk.getMediaType().c_str(), tyx::stateName(disk.getState()),
        tyx::healthName(disk.getHealth()), errors, r.current, r.maximum, r.wear);
}

// Collects wear and temperature first, then the error count, and lets judge combine them. A failed
// wear or temperature query only drops that criterion; a failed health query decides the verdict
// alone.
void judgeAtaDisk(int fd, const std::string& link, tyxDiskInfo& disk)
{
    const char* l = link.c_str();
    Readings r;
    // Wear is asked of SSDs only; for other media it stays -1 and cannot affect the verdict.
    if (disk.getMediaType() == "SSD") {
        TYX_LOG_DEBUG(moduleTag, "diskInfo.getIfSSDWearPageSupported() is %d",
            disk.getIfSSDWearPageSupported() ? 1 : 0);
        if (disk.getIfSSDWearPageSupported()) {
            r.wear = get_sata_ssd_wear(fd);
            if (rejected(r.wear)) {
                TYX_LOG_WARNING(moduleTag,
                    "%s: The SSD Statistics Page(07h) is not supported by Device Statistics Log(04h)", l);
                // Remembered in the record. The drive synchronisation copies the flag to the next
                // cycle's record of the same drive, so the refusal outlives this record.
                disk.setIfSSDWearPageSupported(false);
            } else if (r.wear < 0) {
                TYX_LOG_DEBUG(moduleTag, "%s: Failed to determine ATA SSD wear [%d].", l, r.wear);
            }
        }
    }
    // Both conditions are needed: a revision word with one of bits 9 to 15 set, and no earlier
    // refusal of the page.
    if ((static_cast<unsigned>(disk.getATAMajorRevision()) & acs2OrLater) != 0
        && disk.getIfTempPageSupported()) {
        char* page = nullptr;
        unsigned long length = 0;
        // On code 0 the page belongs to this function and is freed below, after the last parse.
        // The other branches do not touch it.
        int code = get_sata_temp(fd, &page, &length);
        if (code == 0) {
            const auto* b = reinterpret_cast<const unsigned char*>(page);
            // The log line reads up to byte 95, so it needs at least 96 bytes. The parsers get the
            // length and run either way.
            if (length > 95)
                TYX_LOG_DEBUG(moduleTag,
                    "%s: ATA Temperature Info: [Rev=0x%02x%02x, Page=0x%02x, CT=0x%02x, Flags=0x%02x, "
                    "MT=0x%02x, "
                    "Flags=0x%02x]",
                    l, b[1], b[0], b[2], b[8], b[15], b[88], b[95]);
            // Both figures must parse. If only the current one does, the flag stays false and the
            // temperature is not judged, since there is no maximum to compare with.
            r.temperaturesValid
                = sata_parse_current(page, length, &r.current) && sata_parse_mcot(page, length, &r.maximum);
            if (!r.temperaturesValid)
                TYX_LOG_DEBUG(moduleTag, "%s: Failed to read ATA temp values from log page. ", l);
            std::free(page);
        } else if (rejected(code)) {
            TYX_LOG_WARNING(moduleTag,
                "%s: The Temperature Statistics Page(05h) is not supported by Device Statistics Log(04h)", l);
            disk.setIfTempPageSupported(false);
        } else {
            TYX_LOG_DEBUG(moduleTag, "%s: Failed to retrieve ATA temp. (%d)", l, code);
        }
    }
    int errors = get_sata_health(fd);
    // An unreadable error log outranks good wear and temperature figures. Otherwise, with valid
    // temperatures, a current value equal to the maximum still passes: 70 of 70 is fine, 71 is
    // not. Without them the criterion passes and the short text is used.
    if (errors < 0)
        setStatus(disk, TYX_STATE_FAILED, TYX_HEALTH_CRITICAL, "%s",
            "Failed to read Summary SMART Error Log from disk drive.");
    else
        judge(disk, errors, r, !r.temperaturesValid || r.current <= r.maximum, r.temperaturesValid);
    logStatus("ATA", link, disk, errors, r);
}

// Differs from the ATA path in keeping no support flags, so its pages are asked for on each call,
// and in using the long text for each predictive failure.
void judgeSasDisk(int fd, const std::string& link, tyxDiskInfo& disk)
{
    const char* l = link.c_str();
    Readings r;
    if (disk.getMediaType() == "SSD") {
        // A reply that is not the wear page reads as no value (-1), not 255 %.
        r.wear = tyx::scsi::sasSsdWear(fd);
        if (r.wear < 0)
            TYX_LOG_DEBUG(moduleTag, "%s: Failed to determine SAS SSD wear [%d].", l, r.wear);
    }
    // The returned page is owned here and freed once both values are parsed. Without it only a
    // current temperature can be had; the maximum stays -1, so the temperature cannot fail the
    // disk.
    if (unsigned char* page = get_sas_temp(fd)) {
        r.current = sas_parse_current(page);
        r.maximum = sas_parse_mcot(page);
        std::free(page);
    } else {
        TYX_LOG_DEBUG(moduleTag, "%s: Failed to determine SAS temp. Looking up unit temp.", l);
        r.current = get_unit_temp(fd);
    }
    // A negative count means the log page could not be read and makes the disk Failed. The
    // temperature test matters only otherwise: current 65 with maximum 60 fails, current 65 with
    // maximum 0 passes.
    int errors = get_sas_health(fd);
    // Only a known maximum judges the temperature: a maximum not read (-1)
    // or not reported (0) would fail every disk with a temperature.
    bool temperaturesPass = !(r.maximum > 0 && r.current >= 0) || r.current <= r.maximum;
    if (errors < 0)
        setStatus(disk, TYX_STATE_FAILED, TYX_HEALTH_CRITICAL, "%s",
            "Failed to read Informational Exceptions log page from disk drive.");
    else
        judge(disk, errors, r, temperaturesPass, true);
    logStatus("SAS", link, disk, errors, r);
}

}  // namespace

// Finds a descriptor, confirms that the same drive still answers at the link, then judges by
// protocol. The return value is 0 on each path; the outcome is in the record's state, health and
// event text.
int tyxStorageController::discoverPhysicalDiskStatus(tyxDiskInfo& disk)
{
    const std::string link = disk.getOSSCSILink();
    const char* l = link.c_str();
    // The record's own descriptor, or one opened here and closed on every path.
    int fd = disk.getOSSGHandle();
    // Receives only a descriptor opened here. The record's own is not handed to it and stays open
    // for its other users.
    tyx::storage::OwnedNode opened;
    if (fd < 0) {
        // No node name means the link has no generic device, which is judged as Offline, not
        // Failed.
        std::string name = tyx::storage::scsiGenericNode(l);
        if (name.empty()) {
            TYX_LOG_DEBUG(moduleTag, "%s: Unable to find scsi generic device. Marking disk as offline.", l);
            setStatus(disk, TYX_STATE_OFFLINE, TYX_HEALTH_CRITICAL,
                "SCSI generic device for SCSI link %s not available.", l);
            return 0;
        }
        std::string path = "/dev/" + name;
        // O_NONBLOCK keeps the open from waiting on a busy node, which would hold up the whole
        // status pass.
        fd = tyx::deviceIo().open(path.c_str(), O_RDWR | O_NONBLOCK);
        if (fd < 0) {
            // Saved at once, because the logging and string work that follow may change errno.
            int error = errno;
            // These two codes say that no device is behind the node, so the disk is Offline.
            // Another error, such as EACCES, makes it Failed.
            bool gone = error == ENODEV || error == ENXIO;
            TYX_LOG_DEBUG(moduleTag, "%s: Unable to open %s: (%d %d). Marking disk as %s.", l, path.c_str(),
                fd, error, gone ? "offline" : "failed");
            setStatus(disk, gone ? TYX_STATE_OFFLINE : TYX_STATE_FAILED, TYX_HEALTH_CRITICAL,
                "Unable to open SCSI generic device %s (SCSI link: %s). Error number: %d.", path.c_str(), l,
                error);
            SASResourceManager::invalidateInventoryCache();
            return 0;
        }
        opened.own(fd);
    }

    // Read through the link, so it shows which drive is there now. This runs before the health
    // queries, or a replacement's health would be booked to the old drive. When the page cannot be
    // read the check is skipped and judging goes on.
    if (char* read = get_unit_sn_from_sysfs_vpd_pg80(l)) {
        TYX_LOG_DEBUG(moduleTag, "%s: Disk serialnum from sysfs VPD page 80: %s", l, read);
        // Trimmed as the discovery step trims it, or padding alone would look like a different
        // drive. The text is copied into the string before the buffer is freed.
        std::string serial = trim_surrounding_whitespace(read);
        std::free(read);
        std::string known = disk.getSerialNumber();
        if (serial != known) {
            TYX_LOG_DEBUG(moduleTag, "%s: Detected change in disk serial number: [%s, %s].", l,
                serial.c_str(), known.c_str());
            setStatus(disk, TYX_STATE_OFFLINE, TYX_HEALTH_CRITICAL,
                "Detected change in disk serial number (Current serial number: %s; Last known serial number: "
                "%s).",
                serial.c_str(), known.c_str());
            SASResourceManager::invalidateInventoryCache();
            return 0;
        }
    }

    // An empty protocol is a failed identification and makes the disk Failed. A named one without
    // a judgement here, such as "iSCSI", makes it Unknown.
    std::string protocol = disk.getProtocol();
    if (protocol == "SATA" || protocol == "ATA") {
        judgeAtaDisk(fd, link, disk);
    } else if (protocol == "SAS") {
        judgeSasDisk(fd, link, disk);
    } else if (protocol.empty()) {
        setStatus(disk, TYX_STATE_FAILED, TYX_HEALTH_CRITICAL, "%s",
            "Unable to determine the transport protocol of the disk drive.");
    } else {
        TYX_LOG_DEBUG(moduleTag, "%s: Unknown disk protocol [%s]", l, protocol.c_str());
        setStatus(disk, TYX_STATE_UNKNOWN, TYX_HEALTH_UNKNOWN,
            "Unknown transport protocol (%s) for disk drive. (SCSI link: %s)", protocol.c_str(), l);
    }
    return 0;
}
