// The MegaRAID event dispatch and the controller and volume sides of the
// event analysis.
#include <atomic>
#include <mutex>

#include "core/Log.h"
#include "raid/internal/MegaRAIDEventRules.h"
#include "raid/internal/MegaRAIDSeam.h"
#include "raid/tyxLogicalDiskExtInfo.h"
#include "raid/tyxMegaRAIDController.h"
#include "raid/tyxMegaRAIDControllerFactory.h"
#include "storage/SASResourceManager.h"

namespace {

using namespace tyx::megaraid;

// Receives the library's events, finds the controllers they concern and applies the controller and
// volume reactions. handleEvent filters by locale and class, holds a reference on each listed
// controller and passes the event to those whose serial number matches; analyzeAndGenerateEvent
// then locks that controller and branches on the locale, drive events going to the drive analysis.
// The event health in a record decides whether a condition is news. The status is written before
// the event is raised, because the payload is the record or a copy of it.
constexpr const char* module = "STOR_MR";

// 0x008A is acted on whatever its class; the others count only with their own: information for
// 0x008B and 0x00F9, warning for 0x00FA, critical or fatal for 0x00FB and 0x00FC.
constexpr uint32_t codeVolumeCreated = 0x008A;
constexpr uint32_t codeVolumeDeleted = 0x008B;
constexpr uint32_t codeVolumeOptimal = 0x00F9;
constexpr uint32_t codeVolumePartiallyDegraded = 0x00FA;
constexpr uint32_t codeVolumeDegraded = 0x00FB;
constexpr uint32_t codeVolumeOffline = 0x00FC;

// These codes mean recovery only together with class information, which the caller tests.
bool isControllerBackToOk(uint32_t code)
{
    return code == 0x000C || code == 0x01C4 || code == 0x01F9 || code == 0x01FF;
}

// Null means no hold. Constant initialisation makes it null before any code runs, and it is atomic
// because the setter and the event callback may be on different threads.
constinit std::atomic<void (*)()> dispatchHold { nullptr };

}  // namespace

namespace tyx {

// The hold runs in handleEvent after the references are taken and before the first controller is
// examined, the window in which a test can remove a controller. Null switches it off.
void setDispatchHoldForTest(void (*hold)())
{
    dispatchHold = hold;
}

}  // namespace tyx

void tyxMegaRAIDController::handleEvent(TYX_SAS_EVENT_DETAIL* detail)
{
    const std::string& locale = detail->eventLocale;
    if (locale != "PD_EVENT" && locale != "CTRL_EVENT" && locale != "LD_EVENT" && locale != "ALL_EVENT")
        return;
    TYX_LOG_INFO(
        module, "Locale received: %s, eventClass= %d", locale.c_str(), static_cast<int>(detail->eventClass));
    // Keeps information up to dead, both included.
    if (detail->eventClass < classInformation || detail->eventClass > classDead) {
        TYX_LOG_INFO(module, "Event received for lesser severity ignoring the FW event.");
        return;
    }
    if (locale == "ALL_EVENT") {
        TYX_LOG_DEBUG(module, "Received event of other locale ignoring the FW event.");
        return;
    }
    // One reference each, until the end of this call: a controller the
    // factory removes meanwhile is destroyed by the last release, here.
    tyx::HeldControllers held;
    tyxMegaRAIDControllerFactory::getInstance()->getControllers(held.list());
    TYX_LOG_DEBUG(module, "Checking list of controllers size=%zu", held.list().size());
    if (void (*hold)() = dispatchHold.load())
        hold();
    bool found = false;
    for (ItyxStorageController* listed : held.list()) {
        auto* controller = dynamic_cast<tyxMegaRAIDController*>(listed);
        if (controller == nullptr)
            continue;
        // A new object for each controller, so no serial number is left over from the one before.
        // The discovery also refreshes the binding's caches, which a drive insertion reads
        // afterwards; a controller the library no longer lists gives -1 and is skipped.
        tyxStorageControllerInfo info;
        if (controller->discoverInventory(info) < 0 || info.getSerialNumber() != detail->ctrlSerialNumber)
            continue;
        controller->analyzeAndGenerateEvent(detail);
        found = true;
    }
    // Lower classes for an unknown controller are dropped without a log line.
    if (!found && detail->eventClass >= classCritical)
        TYX_LOG_WARNING(module,
            "Ignoring CRITICAL/FATAL/DEAD event (%d, %d) received for controller[%s] absent in TYX "
            "inventory.",
            static_cast<int>(detail->eventCode), static_cast<int>(detail->eventClass),
            detail->ctrlSerialNumber.c_str());
}

// Holding the mutex over the whole analysis keeps comparing the old status, writing the new one
// and raising the event one step, and meets the precondition of getPhyDiskListForLD.
void tyxMegaRAIDController::analyzeAndGenerateEvent(TYX_SAS_EVENT_DETAIL* detail)
{
    // The records are changed in place: their status is the analysis's
    // memory of what was reported, which discovery carries over.
    std::lock_guard lock(controllerMutex);
    if (detail->eventLocale == "LD_EVENT")
        analyzeVolumeEvent(detail);
    else if (detail->eventLocale == "PD_EVENT")
        analyzeDriveEvent(detail);
    else if (detail->eventLocale == "CTRL_EVENT")
        analyzeControllerEvent(detail);
}

// Code 0x8A gives "[Msg # 0x008a] ", then the description and the reference to the guide.
std::string tyxMegaRAIDController::getAddEventInfo(TYX_SAS_EVENT_DETAIL* detail)
{
    return "[Msg # " + int_to_hex(static_cast<int>(detail->eventCode)) + "] " + detail->description
        + ". Please refer to MegaRAID Software User Guide for further details.";
}

std::string tyxMegaRAIDController::getAddEventInfo(TYX_SAS_EVENT_DETAIL* detail, std::string& extra)
{
    return "[Msg # " + int_to_hex(static_cast<int>(detail->eventCode)) + "] " + detail->description + ". "
        + extra + ". Please refer to MegaRAID Software User Guide for further details.";
}

// Raises 397 on a return to OK and 398 on a failure. Warnings and other information codes leave
// the record as it is.
void tyxMegaRAIDController::analyzeControllerEvent(TYX_SAS_EVENT_DETAIL* detail)
{
    tyxStorageControllerInfo& record = controllerInventory;
    int id = 0;
    if (detail->eventClass == classInformation && isControllerBackToOk(detail->eventCode)) {
        if (record.getEventHealth() == TYX_HEALTH_OK) {
            TYX_LOG_INFO(module, "Dropping the event as Device already in OK state.");
            return;
        }
        setStatus(record, TYX_STATE_RUNNING, TYX_HEALTH_OK);
        id = 397;
    } else if (detail->eventClass >= classCritical && detail->eventClass <= classDead) {
        // The code plays no part: any critical, fatal or dead event marks the controller Failed,
        // and repeats are dropped unless all critical events are forwarded.
        if (record.getEventHealth() == TYX_HEALTH_CRITICAL && !forwardAllCriticalEvents()) {
            TYX_LOG_INFO(module,
                "Dropping the failure event (0x%04x) as the controller is already in CRITICAL state.",
                detail->eventCode);
            return;
        }
        setStatus(record, TYX_STATE_FAILED, TYX_HEALTH_CRITICAL);
        id = 398;
    } else {
        return;
    }
    record.setEventInfoString(getAddEventInfo(detail));
    // Only the failure, 398, is raised as a service event.
    SASResourceManager::generateEvent(id, record.getPhysicalLocation(), id == 398, record);
}

void tyxMegaRAIDController::analyzeVolumeEvent(TYX_SAS_EVENT_DETAIL* detail)
{
    // A new volume has no record to match yet; the rebuild requested here brings it in.
    if (detail->eventCode == codeVolumeCreated) {
        SASResourceManager::sendInventorytToRMCOnCacheBuild();
        SASResourceManager::invalidateInventoryCache();
        return;
    }
    // Records keep the volume id as text, so target id 3 is compared as "3".
    const std::string key = std::to_string(detail->ldTargetId);
    const uint32_t eventClass = detail->eventClass;
    const uint32_t code = detail->eventCode;
    bool matched = false;
    for (tyxLogicalDiskInfo& volume : logicalDiskInventory) {
        if (volume.getLogicalDiskID() != key)
            continue;
        matched = true;
        // Read before setStatus overwrites it; the tests below need the health reported earlier.
        TYX_RESOURCE_HEALTH reported = volume.getEventHealth();
        if (eventClass == classInformation) {
            if (code == codeVolumeDeleted) {
                // The mark is set before the cache is invalidated, so it is in place when the
                // rebuild comes. The deletion raises no event here.
                volume.setDeletedEventReceived(true);
                TYX_LOG_DEBUG(module, "Invalidate cache as LD has been deleted");
                SASResourceManager::invalidateInventoryCache();
                return;
            }
            if (code == codeVolumeOptimal && reported != TYX_HEALTH_OK) {
                setStatus(volume, TYX_STATE_OPTIMAL, TYX_HEALTH_OK);
                raiseVolumeEvent(683, detail, volume);
            } else {
                TYX_LOG_INFO(module, "Ignoring event ID %d  INFO event as device is already in OK state",
                    static_cast<int>(code));
            }
        } else if (eventClass == classWarning) {
            // Reported only from a health that is neither Warning nor Critical, so it cannot
            // soften a worse status.
            if (code == codeVolumePartiallyDegraded && reported != TYX_HEALTH_CRITICAL
                && reported != TYX_HEALTH_WARNING) {
                setStatus(volume, TYX_STATE_PARTIALLY_DEGRADED, TYX_HEALTH_WARNING);
                raiseVolumeEvent(681, detail, volume);
            } else {
                TYX_LOG_INFO(module, "Ignoring WARNING event as device is already in BAD state");
            }
        } else if (eventClass == classCritical || eventClass == classFatal) {
            // A volume already in Warning, for instance partially degraded, does not take this
            // branch.
            if (code == codeVolumeDegraded && reported != TYX_HEALTH_WARNING
                && reported != TYX_HEALTH_CRITICAL) {
                setStatus(volume, TYX_STATE_DEGRADED, TYX_HEALTH_WARNING);
                raiseVolumeEvent(681, detail, volume);
            } else if (code == codeVolumeOffline && reported != TYX_HEALTH_CRITICAL) {
                // Offline is held back only by Critical: 0x00FB followed by 0x00FC raises 681
                // twice, first with Warning, then with Critical.
                setStatus(volume, TYX_STATE_OFFLINE, TYX_HEALTH_CRITICAL);
                raiseVolumeEvent(681, detail, volume);
            } else if (!forwardAllCriticalEvents()) {
                TYX_LOG_INFO(module, "Ignoring FATAL event as device already in CRITICAL state.");
            } else {
                // With forwarding on, a repeated Degraded or Offline keeps the status it has and
                // is only raised again; any other critical code marks the volume Failed.
                if (code != codeVolumeDegraded && code != codeVolumeOffline)
                    setStatus(volume, TYX_STATE_FAILED, TYX_HEALTH_CRITICAL);
                raiseVolumeEvent(681, detail, volume);
            }
        }
    }
    if (!matched && (eventClass == classCritical || eventClass == classFatal)
        && (code == codeVolumeDegraded || code == codeVolumeOffline))
        TYX_LOG_WARNING(module,
            "Ignoring CRITICAL/FATAL event (%d, %d) received for VD[%d] absent in TYX inventory.",
            static_cast<int>(code), static_cast<int>(eventClass), static_cast<int>(detail->ldTargetId));
}

// The text is set before the volume is copied into the payload, so the copy carries it. The member
// drives are added from the current drive list, which needs the controller's mutex held by the
// caller.
void tyxMegaRAIDController::raiseVolumeEvent(int id, TYX_SAS_EVENT_DETAIL* detail, tyxLogicalDiskInfo& volume)
{
    volume.setEventInfoString(getAddEventInfo(detail));
    tyxLogicalDiskExtInfo payload;
    payload.volumeInfo = volume;
    getPhyDiskListForLD(volume, payload.memberDrives);
    SASResourceManager::generateEvent(id, false, payload);
}
