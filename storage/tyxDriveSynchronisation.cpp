// The drive and volume synchronisation steps of tyxStorageController and
// the drive status-change events.
#include <cstdio>
#include <string>
#include <vector>

#include "core/Log.h"
#include "storage/SASResourceManager.h"
#include "storage/internal/DrivePairing.h"
#include "storage/internal/StatusMarks.h"
#include "storage/tyxStorageController.h"

namespace {

using tyx::storage::markOfflineCritical;

constexpr const char* moduleTag = "STOR_CTLR";
// The slot a drive record starts with, so it means that no slot was ever set.
constexpr const char* noSlot = "-1";

// A valid location or a slot is enough. Drives with neither are skipped by both passes below: they
// get no status check, no placeholder and no event.
bool hasPlace(const tyxDiskInfo& drive)
{
    return tyx::isValidPhysicalLocation(drive.getPhysicalLocation()) || drive.getSlot() != noSlot;
}

// Seen from `from`: its valid location equals the other's, or its valid slot
// does. The relation is symmetric, since equal texts are valid alike.
bool samePlace(const tyxDiskInfo& from, const tyxDiskInfo& other)
{
    // The location is tried first, but a mismatch does not rule out a match: drives with different
    // locations that both report slot "3" still count as the same place.
    std::string location = from.getPhysicalLocation();
    if (tyx::isValidPhysicalLocation(location) && location == other.getPhysicalLocation())
        return true;
    std::string slot = from.getSlot();
    return slot != noSlot && slot == other.getSlot();
}

}  // namespace

// Compares two records of one place and returns true only if an event was generated. Only the
// state counts; a change of health alone raises nothing.
bool tyxStorageController::generateEventOnStatusChange(tyxDiskInfo* current, tyxDiskInfo* previous)
{
    TYX_RESOURCE_STATE currentState = current->getState();
    TYX_RESOURCE_STATE previousState = previous->getState();
    if (currentState == previousState)
        return false;
    const char* currentStateName = tyx::stateName(currentState);
    const char* previousStateName = tyx::stateName(previousState);
    const char* currentHealthName = tyx::healthName(current->getHealth());
    const char* previousHealthName = tyx::healthName(previous->getHealth());
    std::string currentLocation = current->getPhysicalLocation();
    std::string previousLocation = previous->getPhysicalLocation();
    std::string link = previous->getOSSCSILink();
    if (link.empty())
        link = current->getOSSCSILink();

    // The current location is assigned last and so wins when valid; the previous one is the
    // fallback.
    std::string location;
    if (tyx::isValidPhysicalLocation(previousLocation))
        location = previousLocation;
    if (tyx::isValidPhysicalLocation(currentLocation))
        location = currentLocation;
    // An event needs a valid physical location. A slot is enough to pair drives but not to report
    // them.
    if (location.empty()) {
        TYX_LOG_DEBUG(moduleTag,
            "%s: Invalid physical location detected. [OldLoc=%s, NewLoc=%s, CurrState=%s, PrevState=%s, "
            "CurrHealth=%s, PrevHealth=%s]",
            link.c_str(), previousLocation.c_str(), currentLocation.c_str(), currentStateName, previousStateName,
            currentHealthName, previousHealthName);
        return false;
    }
    TYX_LOG_INFO(moduleTag,
        "%s: %s - Detected disk status change. [CurrState=%s, PrevState=%s, CurrHealth=%s, PrevHealth=%s]",
        link.c_str(), previousLocation.c_str(), currentStateName, previousStateName, currentHealthName,
        previousHealthName);

    int id = 0;
    bool serviceEvent = true;
    // Running gives 540, the only one that is not a service event; Predictive failure gives 539;
    // Failed gives 538. Offline gives 538 only when coming from Running or Predictive failure, so
    // a drive going from Failed to Offline is not reported a second time.
    if (currentState == TYX_STATE_RUNNING) {
        // Changes the caller's record too, so a recovered drive drops its old failure text.
        current->setEventInfoString("");
        id = 540;
        serviceEvent = false;
    } else if (currentState == TYX_STATE_PREDICTIVE_FAILURE) {
        id = 539;
    } else if (currentState == TYX_STATE_FAILED
        || (currentState == TYX_STATE_OFFLINE
            && (previousState == TYX_STATE_RUNNING || previousState == TYX_STATE_PREDICTIVE_FAILURE))) {
        id = 538;
    } else {
        TYX_LOG_INFO(moduleTag, "%s: Event not generated for disk status change.", link.c_str());
        return false;
    }
    SASResourceManager::generateEvent(id, location, serviceEvent, *current);
    return true;
}

// Pass 1 walks the previous drives: paired ones are refreshed and compared, vanished ones return
// as offline placeholders. Pass 2 handles found drives that no previous one claimed. With A and B
// before and A and C now, C at a new place, A is refreshed, B becomes a placeholder and C is
// treated as new.
void tyxStorageController::synchronizePhysicalDrivesInventory()
{
    TYX_LOG_DEBUG(moduleTag, "Inside synchronizePhysicalDrivesInventory");
    std::vector<tyxDiskInfo>& current = physicalDrivesInventory;
    std::vector<tyxDiskInfo>& previous = prevPhysicalDrivesInventory;
    // What this discovery found; the placeholders pass 1 appends come after.
    const size_t found = current.size();
    // Filled before placeholders are appended, so it describes the found drives only. Pass 2 must
    // therefore test j against found before it indexes this vector.
    std::vector<bool> paired;
    const std::vector<long> match = tyx::storage::pairDrives(
        previous, current, hasPlace, samePlace, tyx::storage::WhenAllTaken::staysUnpaired, paired);

    for (size_t i = 0; i < previous.size(); ++i) {
        TYX_LOG_DEBUG(moduleTag, "Inside first for loop");
        tyxDiskInfo& old = previous[i];
        if (!hasPlace(old)) {
            TYX_LOG_DEBUG(moduleTag, "Skipping prev disk @ index %zu due to invalid location info. [%s, %s]", i,
                old.getPhysicalLocation().c_str(), old.getSlot().c_str());
            continue;
        }
        TYX_LOG_DEBUG(moduleTag, "Walking the latest inventory and finding this pd discovered in previous cycle");
        // A negative entry means that no found drive was assigned to this previous one.
        if (match[i] >= 0) {
            size_t j = static_cast<size_t>(match[i]);
            bool sameDrive = current[j].getSerialNumber() == old.getSerialNumber();
            if (sameDrive) {
                // Copied before the status check, which reads these flags and may clear them.
                // Without the copy, a page the drive already refused would be asked for, and
                // warned about, in each cycle.
                current[j].setIfTempPageSupported(old.getIfTempPageSupported());
                current[j].setIfSSDWearPageSupported(old.getIfSSDWearPageSupported());
            } else {
                TYX_LOG_DEBUG(moduleTag, "Push inventory with new disk details to RMC");
                SASResourceManager::sendInventorytToRMCOnCacheBuild();
            }
            // Runs whether or not events are on, and before the comparison, which needs the new
            // state.
            discoverPhysicalDiskStatus(current[j]);
            if (eventsOnWithout(tyxControllerDiskPollingOff)) {
                if (!sameDrive) {
                    // The departing drive is judged while the old record
                    // still holds its last state: a Running or Predictive-
                    // failure drive raises 538, a Failed or Offline one
                    // nothing. The new drive is then judged against an
                    // Offline place.
                    tyxDiskInfo departed(old);
                    char text[256];
                    std::snprintf(text, sizeof text,
                        "Detected change in disk serial number (Current serial number: %s; Last known serial "
                        "number: %s).",
                        current[j].getSerialNumber().c_str(), old.getSerialNumber().c_str());
                    departed.setEventInfoString(text);
                    markOfflineCritical(departed);
                    generateEventOnStatusChange(&departed, &old);
                    // From here on the new drive is compared with Offline: a Running one raises
                    // 540, a Failed one 538, and one that is itself Offline nothing. Marking the
                    // old record any earlier would hide the departure event.
                    markOfflineCritical(old);
                }
                // The text the status step set is kept: the check itself
                // clears it for 540.
                generateEventOnStatusChange(&current[j], &old);
            }
            continue;
        }

        TYX_LOG_DEBUG(moduleTag, "Inside no entry in new drives inventory");
        // A copy of the old record keeps the drive's identity and place in the inventory. It
        // becomes part of the next cycle's previous list, so a drive that returns to the place can
        // be paired with it.
        tyxDiskInfo placeholder(old);
        TYX_LOG_DEBUG(moduleTag, "%s - %s: Disk detected as offline in the current discovery cycle.",
            placeholder.getOSSCSILink().c_str(), placeholder.getPhysicalLocation().c_str());
        bool pushDue = false;
        // The flag travels with the placeholder, so the inventory is pushed only in the first
        // cycle of an absence; later cycles find it set.
        if (!placeholder.getDeviceMissing()) {
            TYX_LOG_DEBUG(moduleTag, "Inside disk just went missing.");
            placeholder.setDeviceMissing(true);
            pushDue = true;
        }
        markOfflineCritical(placeholder);
        // Appended after it is marked, because the vector stores a copy. This may also move the
        // elements of current, so references into it must not be held across this call.
        current.push_back(placeholder);
        if (pushDue)
            SASResourceManager::sendInventorytToRMCOnCacheBuild();
        // In the first cycle Running to Offline raises 538. In later ones the old record is
        // Offline as well, so the states are equal and nothing is raised.
        if (eventsOnWithout(tyxControllerDiskPollingOff))
            generateEventOnStatusChange(&placeholder, &old);
    }

    TYX_LOG_DEBUG(moduleTag, "Before Second for loop");
    // The size now includes the placeholders of pass 1; they are passed over below because they
    // lie at or beyond found.
    for (size_t j = 0; j < current.size(); ++j) {
        TYX_LOG_DEBUG(moduleTag, "Inside Second for loop");
        tyxDiskInfo& drive = current[j];
        if (!hasPlace(drive)) {
            TYX_LOG_DEBUG(moduleTag, "Skipping disk @ index %zu due to invalid location info. [%s, %s]", j,
                drive.getPhysicalLocation().c_str(), drive.getSlot().c_str());
            continue;
        }
        // Placeholders have their previous record; a found drive that pass 1
        // paired has one too. Any other found drive is new, also when its
        // place is shared with a previous drive that pass 1 gave to another.
        if (j >= found || paired[j])
            continue;
        TYX_LOG_DEBUG(moduleTag, "Inside this is a new PD at a previously-empty slot");
        // The state must be fresh before the inventory is pushed and before the test for Running
        // below.
        discoverPhysicalDiskStatus(drive);
        SASResourceManager::sendInventorytToRMCOnCacheBuild();
        if (eventsOnWithout(tyxControllerDiskPollingOff)) {
            // A new drive has no earlier record, so a copy marked Offline stands in for the empty
            // place and supplies the location and state to compare with.
            tyxDiskInfo empty(drive);
            TYX_LOG_DEBUG(moduleTag,
                "%s - %s: Detected new disk at previously-empty location in current discovery cycle.",
                empty.getOSSCSILink().c_str(), empty.getPhysicalLocation().c_str());
            markOfflineCritical(empty);
            // A Running new drive raises no event. One in Predictive failure raises 539 and a
            // Failed one 538; an Offline one equals the empty place and raises nothing.
            if (drive.getState() != TYX_STATE_RUNNING)
                generateEventOnStatusChange(&drive, &empty);
        }
    }

    TYX_LOG_DEBUG(moduleTag, "Inside synchronizePhysicalDrivesInventory last part of code");
    // Must stay last: pass 1 needs the old list, and the copy has to include placeholders and
    // refreshed flags, since the next cycle pairs against it.
    previous = current;
}

// Carries volumes that vanished without a deleted event over into the latest inventory. They are
// matched by durable name alone; no status is judged and no event is raised here.
void tyxStorageController::synchronizeLogicalDiskInventory()
{
    std::string serial = controllerInventory.getSerialNumber();
    const char* sn = serial.c_str();
    TYX_LOG_DEBUG(moduleTag, "Controller [SN %s]: Inside synchronizeLogicalDiskInventory", sn);
    // Not const, because the missing flag is set on the old record before it is copied.
    for (tyxLogicalDiskInfo& old : prevLogicalDiskInventory) {
        std::string name = old.getDurableName();
        // Without a durable name a volume cannot be looked up, so it is not carried over.
        if (name.empty()) {
            TYX_LOG_DEBUG(moduleTag, "Controller [SN %s]: Found a logical disk with empty durable name. [LogicalDiskID = %s]",
                sn, old.getLogicalDiskID().c_str());
            continue;
        }
        TYX_LOG_DEBUG(moduleTag, "Controller [SN %s]: Looking for LD [%s] in latest inventory.", sn, name.c_str());
        bool found = false;
        // Searches entries appended by earlier turns too, so two previous records with the same
        // name add only one placeholder.
        for (const tyxLogicalDiskInfo& volume : logicalDiskInventory)
            if (volume.getDurableName() == name) {
                found = true;
                break;
            }
        if (found) {
            TYX_LOG_DEBUG(moduleTag, "Controller [SN %s]: Found LD [%s] in latest inventory.", sn, name.c_str());
            continue;
        }
        // A volume whose deletion was reported is gone on purpose and must not come back as
        // missing.
        if (old.getDeletedEventReceived()) {
            TYX_LOG_DEBUG(moduleTag, "Controller [SN %s]: Omitting LD [%s] that has received deleted-event. (Device %s)",
                sn, name.c_str(), old.getDeviceMissing() ? "missing" : "not missing");
            continue;
        }
        if (!old.getDeviceMissing()) {
            TYX_LOG_DEBUG(
                moduleTag, "Controller [SN %s]: Added placeholder for LD [%s] in latest inventory.", sn, name.c_str());
            old.setDeviceMissing(true);
        } else {
            TYX_LOG_DEBUG(moduleTag, "Controller [SN %s]: Re-added missing LD [%s] to latest inventory.", sn, name.c_str());
        }
        // Appends a copy that already carries the missing flag, both on the first absence and on
        // later ones.
        logicalDiskInventory.push_back(old);
    }
}
