// The Intel SATA RAID driver's reconciliation of its drive list between
// discovery cycles.
#include <cstdio>
#include <string>
#include <vector>

#include "core/Log.h"
#include "raid/tyxLewisburgSATARAIDController.h"
#include "storage/SASResourceManager.h"
#include "storage/internal/DrivePairing.h"
#include "storage/internal/StatusMarks.h"

namespace {

using tyx::storage::markOfflineCritical;

// Tag under which this driver's reconciliation messages are logged.
constexpr const char* moduleTag = "STOR_LB";
// Text that discoverPhysicalDiskSlotNumber stores when it finds no slot. It has to be tested for
// by value, because two drives with an unknown slot would otherwise look like drives in the same
// bay.
constexpr const char* noSlot = "-1";
constexpr size_t eventTextCapacity = 256;

bool usableSlot(const tyxDiskInfo& drive)
{
    return drive.getSlot() != noSlot;
}

// Runs once for each drive that calls for it, so one reconciliation can ask for several pushes.
void requestPush()
{
    SASResourceManager::sendInventorytToRMCOnCacheBuild();
}

// A text read this cycle gives way to the previous one when it is empty or
// a shortened form of it.
bool givesWay(const std::string& current, const std::string& previous)
{
    // With "SSD 45" now and "SSD 4510" before, the shorter text is found inside the longer one and
    // gives way. The match may lie anywhere in the previous text, not just at its start; equal
    // texts are left alone.
    return current.empty() || (current != previous && previous.find(current) != std::string::npos);
}

// Fills gaps in the current record from the previous one. It runs only when the serial number is
// empty or unchanged, because after a swap the old values would describe another drive.
void takeOverAttributes(tyxDiskInfo& current, const tyxDiskInfo& previous)
{
    if (current.getSerialNumber().empty())
        current.setSerialNumber(previous.getSerialNumber());
    if (current.getPartNumber().empty())
        current.setPartNumber(previous.getPartNumber());
    if (givesWay(current.getModel(), previous.getModel()))
        current.setModel(previous.getModel());
    if (current.getCapacityBytes() == 0)
        current.setCapacityBytes(previous.getCapacityBytes());
    // The texts discovery records for SCSI protocol identifiers 8 and 15.
    if (std::string protocol = current.getProtocol();
        protocol.empty() || protocol == "ATA" || protocol == "0xf")
        current.setProtocol(previous.getProtocol());
    if (current.getMediaType().empty())
        current.setMediaType(previous.getMediaType());
    if (givesWay(current.getRevision(), previous.getRevision()))
        current.setRevision(previous.getRevision());
    if (current.getOSDeviceName().empty())
        current.setOSDeviceName(previous.getOSDeviceName());
    // Unlike the attributes above, the two page flags are copied without a test, so the previous
    // record's values replace those of this cycle.
    current.setIfSSDWearPageSupported(previous.getIfSSDWearPageSupported());
    current.setIfTempPageSupported(previous.getIfTempPageSupported());
}

// Pass 1's test, from the previous record: a usable identity of it that the
// current record shares.
bool recognises(const tyxDiskInfo& previous, const tyxDiskInfo& current)
{
    // Each comparison first checks that the previous value is usable; without that, two invalid
    // locations, two "-1" slots or two empty links would count as a match.
    const std::string location = previous.getPhysicalLocation();
    const std::string link = previous.getOSSCSILink();
    return (tyx::isValidPhysicalLocation(location) && location == current.getPhysicalLocation())
        || (usableSlot(previous) && previous.getSlot() == current.getSlot())
        || (!link.empty() && link == current.getOSSCSILink());
}

// Asks for at least one of the three identities that recognises compares. A record without any
// could not be recognised again, so the first loop below skips it instead of reporting it missing.
bool hasIdentity(const tyxDiskInfo& drive)
{
    return tyx::isValidPhysicalLocation(drive.getPhysicalLocation()) || usableSlot(drive)
        || !drive.getOSSCSILink().empty();
}

// Meant to run after takeOverAttributes, so that a value this discovery failed to read does not
// count as a change. Serial number, slot, location and device name are not compared here.
bool inventoryAttributesDiffer(const tyxDiskInfo& a, const tyxDiskInfo& b)
{
    return a.getProtocol() != b.getProtocol() || a.getRevision() != b.getRevision()
        || a.getMediaType() != b.getMediaType() || a.getModel() != b.getModel()
        || a.getPartNumber() != b.getPartNumber() || a.getCapacityBytes() != b.getCapacityBytes();
}

}  // namespace

void tyxLewisburgSATARAIDController::synchronizePhysicalDrivesInventory()
{
    std::vector<tyxDiskInfo>& current = physicalDrivesInventory;
    std::vector<tyxDiskInfo>& previous = prevPhysicalDrivesInventory;
    const bool eventsOn = eventsOnWithout(tyxControllerDiskPollingOff);

    // Paired on what this discovery found, before any reconciliation.
    std::vector<bool> paired;
    // match[i] is the index in the current list of the drive paired with previous record i, or
    // negative when there is none; paired[j] tells whether current drive j was taken.
    const std::vector<long> match = tyx::storage::pairDrives(
        previous, current, hasIdentity, recognises, tyx::storage::WhenAllTaken::takesFirstMatch, paired);

    // This loop must come before the one over the current drives, because reconcileDrive puts a
    // missing slot or location back. A drive paired by link with slot "-1" whose previous slot was
    // "3" has slot "3" by the time the second loop looks, and so is not reported as new.
    for (size_t i = 0; i < previous.size(); ++i) {
        tyxDiskInfo& old = previous[i];
        if (!hasIdentity(old)) {
            TYX_LOG_DEBUG(moduleTag,
                "Skipping disk @ index %zu due to invalid location info and SCSI link. [%s, %s]", i,
                old.getPhysicalLocation().c_str(), old.getSlot().c_str());
            continue;
        }
        if (match[i] >= 0)
            reconcileDrive(current[static_cast<size_t>(match[i])], old, eventsOn);
        else
            reportMissingDrive(old, eventsOn);
    }

    for (size_t j = 0; j < current.size(); ++j) {
        tyxDiskInfo& drive = current[j];
        const bool location = tyx::isValidPhysicalLocation(drive.getPhysicalLocation());
        const bool slot = usableSlot(drive);
        // A SCSI link alone is not enough here: a drive with neither location nor slot is not
        // reported as new, even when nothing was paired with it.
        if (!location && !slot) {
            TYX_LOG_DEBUG(moduleTag, "Skipping disk @ index %zu due to invalid location info. [%s, %s]", j,
                drive.getPhysicalLocation().c_str(), drive.getSlot().c_str());
            continue;
        }
        // New when no previous record was paired with it, and also when one
        // was by its link alone: its place is no previous record's.
        bool known = false;
        // The search covers the whole previous list, not just the record paired with the drive,
        // and either a shared location or a shared slot makes it known.
        if (paired[j])
            for (const tyxDiskInfo& old : previous)
                if ((location && old.getPhysicalLocation() == drive.getPhysicalLocation())
                    || (slot && old.getSlot() == drive.getSlot())) {
                    known = true;
                    break;
                }
        if (!known)
            reportNewDrive(drive, eventsOn);
    }

    // Copied last, since both loops read the old list. A missing drive drops out with this step,
    // so the next cycle does not report it again.
    previous = current;
}

// Brings one paired drive up to date. A different, non-empty serial number means another drive in
// the same place; otherwise the record is treated as the same drive and its gaps are filled.
void tyxLewisburgSATARAIDController::reconcileDrive(
    tyxDiskInfo& current, tyxDiskInfo& previous, bool eventsOn)
{
    const std::string serial = current.getSerialNumber();
    // An empty serial number is taken as not read this time, not as a swap.
    if (!serial.empty() && serial != previous.getSerialNumber()) {
        requestPush();
        if (eventsOn) {
            // The drive that left is reported as gone; the one that came is
            // judged against the state the one that left had.
            tyxDiskInfo departed(previous);
            // snprintf cuts a longer text to 255 characters and its terminator, so long serial
            // numbers shorten the message but do not overrun the buffer.
            char text[eventTextCapacity];
            std::snprintf(text, sizeof text,
                "Detected change in disk serial number (Current serial number: %s; Last known serial number: "
                "%s).",
                serial.c_str(), previous.getSerialNumber().c_str());
            departed.setEventInfoString(text);
            markOfflineCritical(departed);
            generateEventOnStatusChange(&departed, &previous);
            current.setEventInfoString("");
        }
    } else {
        takeOverAttributes(current, previous);
        if (inventoryAttributesDiffer(current, previous)) {
            TYX_LOG_DEBUG(moduleTag,
                "%s - %s: Detected change in inventory attributes. Updated inventory will be "
                "pushed to RMC.",
                current.getOSSCSILink().c_str(), current.getPhysicalLocation().c_str());
            requestPush();
        }
    }
    // Also done after a swap: the arriving drive then inherits the place of the one that left.
    if (current.getSlot() == noSlot)
        current.setSlot(previous.getSlot());
    if (!tyx::isValidPhysicalLocation(current.getPhysicalLocation()))
        current.setPhysicalLocation(previous.getPhysicalLocation());
    // The status is refreshed even with events off, and before the comparison below, which needs
    // the new state.
    discoverPhysicalDiskStatus(current);
    if (eventsOn)
        generateEventOnStatusChange(&current, &previous);
}

void tyxLewisburgSATARAIDController::reportMissingDrive(tyxDiskInfo& previous, bool eventsOn)
{
    // Works on a copy, so that the previous record keeps its last known status as the other side
    // of the event comparison. The copy is not added to the current list.
    tyxDiskInfo gone(previous);
    TYX_LOG_DEBUG(moduleTag, "%s - %s: Disk detected as offline in the current discovery cycle.",
        gone.getOSSCSILink().c_str(), gone.getPhysicalLocation().c_str());
    char text[eventTextCapacity];
    std::snprintf(text, sizeof text,
        "Disk (SCSI link: %s) detected to be offline in the current discovery cycle.",
        gone.getOSSCSILink().c_str());
    gone.setEventInfoString(text);
    markOfflineCritical(gone);
    requestPush();
    if (eventsOn)
        generateEventOnStatusChange(&gone, &previous);
}

void tyxLewisburgSATARAIDController::reportNewDrive(tyxDiskInfo& current, bool eventsOn)
{
    // Must precede the copy below and the event, which both use the status found here.
    discoverPhysicalDiskStatus(current);
    requestPush();
    if (!eventsOn)
        return;
    // Compared with an empty bay.
    tyxDiskInfo empty(current);
    TYX_LOG_DEBUG(moduleTag,
        "%s - %s: Detected new disk at previously-empty location in current discovery cycle.",
        empty.getOSSCSILink().c_str(), empty.getPhysicalLocation().c_str());
    // Only the copy is marked offline and critical, so the event shows a change from that status
    // to the one just discovered.
    markOfflineCritical(empty);
    generateEventOnStatusChange(&current, &empty);
}
