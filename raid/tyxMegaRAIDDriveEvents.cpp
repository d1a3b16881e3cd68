// The drive side of the MegaRAID event analysis.
#include <algorithm>

#include "core/Log.h"
#include "daemon/ResourceState.h"
#include "raid/internal/MegaRAIDEventRules.h"
#include "raid/tyxMegaRAIDController.h"
#include "storage/SASResourceManager.h"
#include "storage/tyxStorageText.h"

namespace {

using namespace tyx::megaraid;

// Turns the library's drive events into changes of the controller's drive records and into
// numbered system events. An insertion takes its own path, because the drive may have no record
// yet; other events are matched to records by serial number or slot and passed to a reaction
// chosen by event class and code. The event health kept in a record is the memory of what was
// reported, and the reactions compare it with the new condition to hold back repeats. Everything
// runs below analyzeAndGenerateEvent, which holds the controller's mutex, so nothing here locks.
constexpr const char* module = "STOR_MR";

// 0x005B is acted on whatever its class. 0x0057 and 0x0070 count with class information and class
// warning, 0x0060 only with warning, 0x0072 only with information.
constexpr uint32_t codeInserted = 0x005B;
constexpr uint32_t codeError = 0x0057;
constexpr uint32_t codePredictiveFailure = 0x0060;
constexpr uint32_t codeRemoved = 0x0070;
constexpr uint32_t codeStateChange = 0x0072;

// The event state and the shown state are written together: discovery carries the event status
// over a rebuild, so the two must agree.
void setState(tyxDiskInfo& drive, TYX_RESOURCE_STATE state)
{
    drive.setEventState(state);
    drive.setState(state);
}

// The event health written here is what later events are compared with to decide whether they are
// news.
void setHealth(tyxDiskInfo& drive, TYX_RESOURCE_HEALTH health)
{
    drive.setEventHealth(health);
    drive.setHealth(health);
}

// The text goes into the record first, because the record itself is the payload; an empty text
// clears that of an earlier event.
void raise(int id, bool serviceEvent, tyxDiskInfo& drive, const std::string& text)
{
    drive.setEventInfoString(text);
    SASResourceManager::generateEvent(id, drive.getPhysicalLocation(), serviceEvent, drive);
}

// Used where the set of drives changes, on removal and insertion; a mere status change does not
// ask for a rebuild.
void requestRebuildAndPush()
{
    SASResourceManager::sendInventorytToRMCOnCacheBuild();
    SASResourceManager::invalidateInventoryCache();
}

// The record keeps its slot as text; a text that does not parse matches no slot. A fresh record's
// "-1" does parse, so analyzeDriveEvent tests that the event's slot is not negative before it
// calls this.
bool hasSlot(const tyxDiskInfo& drive, int slot)
{
    int value = 0;
    return string_to_int(drive.getSlot().c_str(), value) == 0 && value == slot;
}

bool isRealSerial(const std::string& serial)
{
    return !serial.empty() && serial != "NotAvailable";
}

// The drive states of the library (low 16 bits of a new state).
bool isOnlineOrRebuild(uint32_t v)
{
    // Rebuild (0x14) counts as healthy here, although stateOf gives it a state of its own.
    return v == 0x00 || v == 0x02 || v == 0x14 || v == 0x18 || v == 0x20 || v == 0x40;
}

// A value outside the table gives Unknown, which driveStateChanged still writes while leaving the
// health alone and raising nothing.
TYX_RESOURCE_STATE stateOf(uint32_t v)
{
    switch (v) {
    case 0x00:
    case 0x02:
    case 0x18:
    case 0x20:
    case 0x40:
        return TYX_STATE_ONLINE;
    case 0x01:
        return TYX_STATE_UNCONFIGURED_BAD;
    case 0x10:
        return TYX_STATE_OFFLINE;
    case 0x11:
        return TYX_STATE_FAILED;
    case 0x14:
        return TYX_STATE_REBUILD;
    }
    return TYX_STATE_UNKNOWN;
}

}  // namespace

// First settles how the event names its drive (serial number, remembered serial number or slot),
// then applies the reaction to each matching record in place. The reactions must not add or erase
// records, as the loop holds references into the list.
void tyxMegaRAIDController::analyzeDriveEvent(TYX_SAS_EVENT_DETAIL* detail)
{
    TYX_LOG_DEBUG(module, "Inside SASEventDetail->eventLocale.compare('PD_EVENT') = 0");
    // Tested before the empty-list check: the first drive put into a controller without drives
    // must still be handled.
    if (detail->eventCode == codeInserted) {
        analyzeDriveInsertion(detail);
        return;
    }
    if (physicalDrivesInventory.empty())
        return;
    // A drive the callback's cache no longer holds (an earlier event of a
    // burst rebuilt it) is known here by its device id.
    const std::string& serial = detail->deviceSerialNumber;
    std::string resolved = serial;
    // Only the "NotAvailable" placeholder is looked up by device id; 0 is a valid id, a negative
    // one means none.
    if (resolved == "NotAvailable" && detail->pdDeviceId >= 0) {
        auto known = serialByDeviceId.find(static_cast<uint32_t>(detail->pdDeviceId));
        if (known != serialByDeviceId.end())
            resolved = known->second;
    }
    // Slots repeat across enclosures: a serial number that a drive holds
    // decides alone, and a slot only when one record (missing ones too)
    // holds it. A serial number equal to the event's also matches (a drive
    // whose serial number is literally "NotAvailable"); an empty one
    // matches nothing.
    auto inSlot
        = [&](const tyxDiskInfo& drive) { return detail->pdSlot >= 0 && hasSlot(drive, detail->pdSlot); };
    // With drives A and B both in slot 4 of different enclosures, an event naming A matches A
    // alone. If the event's serial number is held by no record, the slot is tried, but two records
    // hold slot 4, so nothing matches.
    bool bySerialOnly = isRealSerial(resolved)
        && std::any_of(physicalDrivesInventory.begin(), physicalDrivesInventory.end(),
            [&](const tyxDiskInfo& drive) { return drive.getSerialNumber() == resolved; });
    bool bySlot = !bySerialOnly
        && std::count_if(physicalDrivesInventory.begin(), physicalDrivesInventory.end(), inSlot) == 1;
    auto matches = [&](const tyxDiskInfo& drive) {
        // Without the empty test, an event lacking a serial number would match every record that
        // lacks one.
        if (!resolved.empty() && drive.getSerialNumber() == resolved)
            return true;
        return bySlot && inSlot(drive);
    };
    const uint32_t eventClass = detail->eventClass;
    const uint32_t code = detail->eventCode;
    bool matched = false;
    for (tyxDiskInfo& drive : physicalDrivesInventory) {
        if (!matches(drive))
            continue;
        matched = true;
        if (eventClass == classInformation) {
            // An information event with any other code changes nothing, though it still counts as
            // matched.
            if (code == codeRemoved)
                driveRemoved(drive, detail);
            else if (code == codeStateChange)
                driveStateChanged(drive, detail);
            else if (code == codeError)
                driveError(drive, detail, true);
        } else if (eventClass == classWarning) {
            if (code == codePredictiveFailure) {
                if (drive.getEventHealth() == TYX_HEALTH_WARNING) {
                    TYX_LOG_INFO(module, "Ignoring WARNING event as device is already in BAD state");
                } else {
                    setStatus(drive, TYX_STATE_PREDICTIVE_FAILURE, TYX_HEALTH_WARNING);
                    raise(539, true, drive, getAddEventInfo(detail));
                }
            } else if (code == codeError) {
                driveError(drive, detail, false);
            } else if (code == codeRemoved) {
                driveRemoved(drive, detail);
            }
        } else if (eventClass == classCritical || eventClass == classFatal) {
            // The code is not looked at: any critical or fatal event of a matched drive means
            // failure.
            driveCritical(drive, detail);
        }
    }
    // Unmatched information events are dropped without a log line. The message shows the serial
    // number the event carried, not the one resolved from the device id.
    if (!matched && eventClass >= classWarning && eventClass <= classFatal)
        TYX_LOG_INFO(module,
            "Ignoring CRITICAL/FATAL/WARNING event (%d, %d) received for PD [%s] @ slot [%d] absent in TYX "
            "inventory.",
            static_cast<int>(code), static_cast<int>(eventClass), serial.c_str(),
            static_cast<int>(detail->pdSlot));
}

// The state turns Offline and the rebuild is requested in either case; a health that is already
// Critical holds back only the event, so a failed drive that is then pulled is not reported twice.
void tyxMegaRAIDController::driveRemoved(tyxDiskInfo& drive, TYX_SAS_EVENT_DETAIL* detail)
{
    setState(drive, TYX_STATE_OFFLINE);
    TYX_LOG_INFO(module, "TYX has realized that PD has been removed");
    if (drive.getEventHealth() == TYX_HEALTH_CRITICAL) {
        requestRebuildAndPush();
        return;
    }
    setHealth(drive, TYX_HEALTH_CRITICAL);
    requestRebuildAndPush();
    raise(538, false, drive, getAddEventInfo(detail));
}

// Writes the new state, then raises an event only if the health changes: 540 for a return to OK,
// 538 for a failure.
void tyxMegaRAIDController::driveStateChanged(tyxDiskInfo& drive, TYX_SAS_EVENT_DETAIL* detail)
{
    TYX_LOG_INFO(module, "TYX has realized that PD status has been changed New status: %d",
        static_cast<int32_t>(detail->newState));
    // Only the low 16 bits hold the state: 0x00010011 gives 0x11, Failed.
    uint32_t v = detail->newState & 0xFFFF;
    // Written before the health checks, so a skipped event still updates the state: a healthy
    // drive going from 0x18 to 0x14 becomes Rebuild with no event raised.
    setState(drive, stateOf(v));
    if (isOnlineOrRebuild(v)) {
        if (drive.getEventHealth() == TYX_HEALTH_OK) {
            TYX_LOG_INFO(module, "Skipping the event as fru is already OK");
            return;
        }
        TYX_LOG_DEBUG(module, "Setting the event id 540 to PDEventID");
        setHealth(drive, TYX_HEALTH_OK);
        raise(540, false, drive, "");
    } else if (v == 0x01 || v == 0x10 || v == 0x11) {
        if (drive.getEventHealth() == TYX_HEALTH_CRITICAL) {
            TYX_LOG_INFO(module, "Skipping the event as fru is already BAD state");
            return;
        }
        TYX_LOG_DEBUG(module, "Setting the event id 538 to PDEventID");
        // A newly reported failure is recorded as Failed, replacing the Unconfigured Bad or
        // Offline that stateOf gave for 0x01 or 0x10.
        setStatus(drive, TYX_STATE_FAILED, TYX_HEALTH_CRITICAL);
        raise(538, true, drive, getAddEventInfo(detail));
    } else {
        TYX_LOG_INFO(module, "State variable not recognized by TYX SAS RM. Skipping the event");
    }
}

// Shared by the information and warning classes; finalPeriod decides only whether the second log
// line ends in a full stop.
void tyxMegaRAIDController::driveError(tyxDiskInfo& drive, TYX_SAS_EVENT_DETAIL* detail, bool finalPeriod)
{
    const char* serial = detail->deviceSerialNumber.c_str();
    const char* controller = detail->ctrlSerialNumber.c_str();
    int slot = static_cast<int>(detail->pdSlot);
    TYX_LOG_INFO(
        module, "Error reported on PD [%s] @ slot [%d] for controller [%s].", serial, slot, controller);
    if (drive.getEventHealth() == TYX_HEALTH_WARNING) {
        TYX_LOG_INFO(module, "Ignoring WARNING event as device is already in BAD state");
        return;
    }
    setStatus(drive, TYX_STATE_PREDICTIVE_FAILURE, TYX_HEALTH_WARNING);
    if (finalPeriod)
        TYX_LOG_INFO(module, "Reporting predictive failure event on PD [%s] @ slot [%d] for controller [%s].",
            serial, slot, controller);
    else
        TYX_LOG_INFO(module, "Reporting predictive failure event on PD [%s] @ slot [%d] for controller [%s]",
            serial, slot, controller);
    raise(539, true, drive, getAddEventInfo(detail));
}

void tyxMegaRAIDController::driveCritical(tyxDiskInfo& drive, TYX_SAS_EVENT_DETAIL* detail)
{
    TYX_LOG_DEBUG(module, "Inside LSI_FATAL");
    // With forwardAllCriticalEvents on, a drive already Critical raises 538 again for each further
    // event.
    if (drive.getEventHealth() == TYX_HEALTH_CRITICAL && !forwardAllCriticalEvents()) {
        TYX_LOG_INFO(module, "Ignoring FATAL event as device already in CRITICAL state.");
        return;
    }
    TYX_LOG_DEBUG(module, "Setting the event id 538 to PDEventID");
    setStatus(drive, TYX_STATE_FAILED, TYX_HEALTH_CRITICAL);
    raise(538, true, drive, getAddEventInfo(detail));
}

// Builds a record from the binding's cached drive, puts it into the list and raises 540, or 538
// when the drive arrives in Critical health.
void tyxMegaRAIDController::analyzeDriveInsertion(TYX_SAS_EVENT_DETAIL* detail)
{
    tyxDiskInfo inserted = freshDrive();

    // By the event's device id first: another enclosure may have a drive in
    // the same slot.
    std::vector<tyxStoreLibInterface::PD_INFO> cached
        = tyxStoreLibInterface::getInstance()->getPDInventoryForCtrl(controllerId);
    // The sign test matters: -1 cast to unsigned would be 0xFFFFFFFF and could be compared as if
    // it were a real id.
    auto found = std::find_if(cached.begin(), cached.end(), [&](const tyxStoreLibInterface::PD_INFO& pd) {
        return detail->pdDeviceId >= 0 && pd.deviceId == static_cast<uint32_t>(detail->pdDeviceId);
    });
    // Falls back to the slot when the event has no device id or the cache does not hold it.
    if (found == cached.end())
        found = std::find_if(cached.begin(), cached.end(), [&](const tyxStoreLibInterface::PD_INFO& pd) {
            return static_cast<int32_t>(pd.slotNumber) == detail->pdSlot;
        });
    if (found == cached.end()) {
        TYX_LOG_WARNING(module,
            "Unable to fetch inventory of newly inserted drive [Slot %d]; No drive event will be generated.",
            static_cast<int>(detail->pdSlot));
        // Leaves the list unchanged and requests no rebuild.
        return;
    }
    // Kept so that a later event that gives only the device id can still be tied to this drive.
    serialByDeviceId[found->deviceId] = found->serialNumber;
    discoverPhysicalDiskAttributes(inserted, *found);
    TYX_LOG_INFO(module, "TYX has realized that PD has been inserted to existing  location");
    int id = 540;
    if (inserted.getHealth() == TYX_HEALTH_CRITICAL) {
        std::string extra = std::string("Drive is in ") + tyx::stateName(inserted.getState()) + " state";
        inserted.setEventInfoString(getAddEventInfo(detail, extra));
        id = 538;
    } else {
        TYX_LOG_DEBUG(module, "Setting the event id 540 to PDEventID");
        inserted.setEventInfoString("");
    }

    // The drive takes the place of its own record (a returning drive), else
    // of the one record in its slot; with none, or with several in that
    // slot (other enclosures), it is appended and the rebuild requested
    // below settles the list.
    auto place = physicalDrivesInventory.end();
    // An empty serial number would otherwise pick the first record that also has none.
    if (!inserted.getSerialNumber().empty())
        place = std::find_if(physicalDrivesInventory.begin(), physicalDrivesInventory.end(),
            [&](const tyxDiskInfo& drive) { return drive.getSerialNumber() == inserted.getSerialNumber(); });
    if (place == physicalDrivesInventory.end()) {
        auto inSlot = [&](const tyxDiskInfo& drive) { return hasSlot(drive, detail->pdSlot); };
        if (std::count_if(physicalDrivesInventory.begin(), physicalDrivesInventory.end(), inSlot) == 1)
            place = std::find_if(physicalDrivesInventory.begin(), physicalDrivesInventory.end(), inSlot);
    }
    // The whole record is replaced, its earlier event status included, so a returning drive starts
    // from what the cache says.
    if (place != physicalDrivesInventory.end())
        *place = inserted;
    else
        physicalDrivesInventory.push_back(inserted);
    SASResourceManager::generateEvent(id, inserted.getPhysicalLocation(), false, inserted);
    requestRebuildAndPush();
}
