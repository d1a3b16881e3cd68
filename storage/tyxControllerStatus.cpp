// The generic controller's port states, controller status and events, the
// event switch, polling, removal and addition.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/Log.h"
#include "storage/SASResourceManager.h"
#include "storage/internal/ScsiSysfs.h"
#include "storage/internal/StatusMarks.h"
#include "storage/tyxStorageController.h"

namespace {

using tyx::storage::markOfflineCritical;

// Turns the sysfs state of the ports into port states, sums those up into one controller state and
// health, and sends an event when the health moves between OK and Critical. Polling, removal and
// the enabling of events share this path: update the current record, compare it with the previous
// one, then copy current over previous so that a change is judged once. Drives follow the same
// pattern, paired by index in two parallel lists. The records, flags and lists are used under
// controllerMutex.
constexpr const char* moduleTag = "STOR_CTLR";
constexpr long recoveryGraceSeconds = 60;
constexpr const char* portsOnlineText = "The storage controller port(s) are now online.";
constexpr const char* removedDriveText = "Unable to determine the transport protocol of the disk drive.";

// The first state whose name equals text, case ignored; -1 when none does.
int stateNamed(const char* text)
{
    // The index found is used directly as a TYX_RESOURCE_STATE, so the name table must keep the
    // order of that enum. -1 stays distinct from state 0.
    for (int state = 0; state < tyxResourceStateCount; ++state)
        if (strcasecmp(text, tyxResourceStateMap[state]) == 0)
            return state;
    return -1;
}

}  // namespace

// Needs the port's name and last recovery timestamp filled in, and writes back state, health and
// timestamp. Created and running are healthy and clear the timestamp. An unreadable state makes
// the port offline and critical but leaves the timestamp as it was.
int tyxStorageController::discoverControllerPortStatus(tyxStorageControllerPortInfo& port)
{
    char* text = tyx::storage::readPortAttribute(port.getOSInstanceName(), "/state", moduleTag);
    if (text == nullptr) {
        markOfflineCritical(port);
        return 0;
    }
    int64_t start = port.getLastRecoveryTimestamp();
    int64_t now = static_cast<int64_t>(tyx::wallClock().now());
    TYX_RESOURCE_STATE state = TYX_STATE_UNKNOWN;
    TYX_RESOURCE_HEALTH health = TYX_HEALTH_CRITICAL;
    int named = stateNamed(text);
    std::free(text);
    if (named == TYX_STATE_CREATED || named == TYX_STATE_RUNNING) {
        state = static_cast<TYX_RESOURCE_STATE>(named);
        health = TYX_HEALTH_OK;
        start = 0;
    } else if (named == TYX_STATE_RECOVERY) {
        std::string name = port.getOSInstanceName();
        state = TYX_STATE_RUNNING;
        health = TYX_HEALTH_OK;
        // Zero means no recovery is being timed. A port first seen recovering at second 1000 is
        // still reported as running and OK at 1059, and as recovery with a warning from 1060 on.
        // This keeps a short recovery from changing the controller status.
        if (start == 0) {
            TYX_LOG_DEBUG(moduleTag, "Controller port [%s] went into recovery mode.", name.c_str());
            start = now;
        } else if (now - start >= recoveryGraceSeconds) {
            TYX_LOG_DEBUG(
                moduleTag, "Controller port [%s] in recovery mode for atleast 60 seconds.", name.c_str());
            state = TYX_STATE_RECOVERY;
            health = TYX_HEALTH_WARNING;
        }
    } else {
        // Any other known state is kept but counts as critical; a name not in the table leaves the
        // state unknown, also critical.
        if (named >= 0)
            state = static_cast<TYX_RESOURCE_STATE>(named);
        start = 0;
    }
    port.setState(state);
    port.setHealth(health);
    port.setLastRecoveryTimestamp(start);
    return 0;
}

// Derives state, health and event text from the port list alone, so the ports must be updated
// first. With no ports listed and no supported maximum, the result is running and OK.
int tyxStorageController::computeControllerStatus()
{
    const std::vector<tyxStorageControllerPortInfo> ports = getInventory().getControllerPortVector();
    size_t listed = ports.size();
    // The qualified call uses this class's own limit even if a derived class overrides it. When
    // the limit is not zero, listed ports beyond it are not counted.
    size_t total = tyxStorageController::getMaxSupportedControllerPorts();
    if (total == 0)
        total = listed;
    controllerInventory.setState(TYX_STATE_UNKNOWN);
    controllerInventory.setHealth(TYX_HEALTH_UNKNOWN);

    TYX_RESOURCE_STATE state = TYX_STATE_RUNNING;
    TYX_RESOURCE_HEALTH health = TYX_HEALTH_OK;
    STORAGE_EVENT_INFO_TYPE type = STORAGE_EVENT_INFO_PORTS_ONLINE;
    if (total != 0) {
        size_t online = 0, recovering = 0, offline = 0, failed = 0;
        for (size_t i = 0; i < total; ++i) {
            // A port the controller supports but does not list is offline.
            TYX_RESOURCE_STATE port = i < listed ? ports[i].getState() : TYX_STATE_OFFLINE;
            if (port == TYX_STATE_RUNNING || port == TYX_STATE_CREATED)
                ++online;
            else if (port == TYX_STATE_RECOVERY)
                ++recovering;
            else if (port == TYX_STATE_OFFLINE)
                ++offline;
            else
                ++failed;
        }
        // Critical with the offline text is the starting point; the branches below relax it where
        // more than one port still works. With 4 ports, 2 down gives degraded with a warning, 3
        // down gives degraded but critical, and 4 offline gives offline.
        size_t down = offline + failed;
        type = STORAGE_EVENT_INFO_PORTS_OFFLINE;
        health = TYX_HEALTH_CRITICAL;
        if (online == total) {
            state = TYX_STATE_RUNNING;
            health = TYX_HEALTH_OK;
            type = STORAGE_EVENT_INFO_PORTS_ONLINE;
        } else if (down == 0 && recovering >= total - 1) {
            // One healthy port or none is left, which is critical although nothing is down: with 4
            // ports, 3 recovering lands here and 2 recovering only warns. A single recovering port
            // also lands here, since total - 1 is then 0.
            state = TYX_STATE_RECOVERING;
        } else if (down == 0) {
            state = TYX_STATE_RECOVERING;
            health = TYX_HEALTH_WARNING;
            type = STORAGE_EVENT_INFO_PORTS_DEGRADED;
        } else if (down < total - 1) {
            state = TYX_STATE_DEGRADED;
            health = TYX_HEALTH_WARNING;
            type = STORAGE_EVENT_INFO_PORTS_DEGRADED;
        } else if (down == total - 1) {
            state = TYX_STATE_DEGRADED;
        } else if (offline == total) {
            state = TYX_STATE_OFFLINE;
        } else {
            // Every port failed, or some failed and the rest offline.
            state = TYX_STATE_FAILED;
        }
    }
    controllerInventory.setState(state);
    controllerInventory.setHealth(health);
    controllerInventory.setEventInfoString(formatControllerEventInfoString(type));
    return 0;
}

// The degraded type yields an empty text. The offline text says "At least 3 of 4" for 4 ports,
// matching the total - 1 threshold at which computeControllerStatus turns critical.
std::string tyxStorageController::formatControllerEventInfoString(STORAGE_EVENT_INFO_TYPE type)
{
    if (type == STORAGE_EVENT_INFO_PORTS_ONLINE)
        return portsOnlineText;
    if (type != STORAGE_EVENT_INFO_PORTS_OFFLINE)
        return {};
    size_t ports = getInventory().getControllerPortListSize();
    if (ports == 0)
        return {};
    if (ports == 1)
        return "The storage controller port has gone offline or will be removed from the system, or has been "
               "in "
               "recovery state for >= 60 seconds.";
    char text[256];
    std::snprintf(text, sizeof text,
        "At least %zu of %zu ports of the storage controller have gone offline or will be removed from the "
        "system, "
        "or have been in recovery state for >= 60 seconds.",
        ports - 1, ports);
    return text;
}

// Compares the current record with the previous one and returns true only when an event was sent.
// It does not advance the previous record; the caller must do that afterwards, or the same change
// is judged again.
bool tyxStorageController::generateEventOnStatusChange()
{
    TYX_RESOURCE_HEALTH health = controllerInventory.getHealth();
    TYX_RESOURCE_HEALTH previousHealth = prevControllerInventory.getHealth();
    std::string location = prevControllerInventory.getPhysicalLocation();
    // Only a change of health counts, so a new state with the same health sends nothing. A
    // previous state of unknown gives no base to compare with, and a location that is invalid or
    // differs between the records also stops the event.
    if (health == previousHealth || !tyx::isValidPhysicalLocation(location)
        || location != controllerInventory.getPhysicalLocation()
        || prevControllerInventory.getState() == TYX_STATE_UNKNOWN)
        return false;
    const char* stateName = tyx::stateName(controllerInventory.getState());
    const char* previousStateName = tyx::stateName(prevControllerInventory.getState());
    const char* healthName = tyx::healthName(health);
    const char* previousHealthName = tyx::healthName(previousHealth);
    TYX_LOG_INFO(moduleTag,
        "%s: Detected controller status change. [CurrState=%s, PrevState=%s, CurrHealth=%s, PrevHealth=%s]",
        location.c_str(), stateName, previousStateName, healthName, previousHealthName);

    // Warning in between does not repeat the last event: a controller
    // flapping between Warning and Critical fails once, one flapping between
    // Warning and OK recovers once.
    int id = 0;
    // A direct jump between Critical and OK always sends an event; coming from Warning it depends
    // on the last one sent. OK, Warning, Critical, Warning, Critical sends 398 once, at the first
    // Critical; a later move from Warning to OK sends 397.
    if (previousHealth == TYX_HEALTH_CRITICAL && health == TYX_HEALTH_OK)
        id = 397;
    else if (previousHealth == TYX_HEALTH_OK && health == TYX_HEALTH_CRITICAL)
        id = 398;
    else if (previousHealth == TYX_HEALTH_WARNING && health == TYX_HEALTH_CRITICAL
        && lastControllerEvent != 1)
        id = 398;
    else if (previousHealth == TYX_HEALTH_WARNING && health == TYX_HEALTH_OK && lastControllerEvent != 0)
        id = 397;
    if (id == 0) {
        TYX_LOG_INFO(moduleTag,
            "%s: Event not generated for controller status change. [CurrState=%s, PrevState=%s, "
            "CurrHealth=%s, "
            "PrevHealth=%s]",
            location.c_str(), stateName, previousStateName, healthName, previousHealthName);
        return false;
    }
    lastControllerEvent = id == 397 ? 0 : 1;
    SASResourceManager::generateEvent(id, location, id == 398, controllerInventory);
    return true;
}

// The removed check is repeated under the lock because a removal may finish while this call waits
// for the mutex.
bool tyxStorageController::enableEvents()
{
    if (isRemoved())
        return false;
    std::lock_guard lock(controllerMutex);
    if (isRemoved())
        return false;
    controllerFlags |= tyxControllerEventsEnabled;
    if (newDevice && !foundOnFirstDiscoveryPass) {
        // Hot-added: judged against a past in which it was not there.
        markOfflineCritical(prevControllerInventory);
        // With the past set to critical, a controller that is now OK sends 397, while one that is
        // critical sends nothing because the health is equal. The previous record keeps its
        // location, which the check needs.
        generateEventOnStatusChange();
        prevControllerInventory = controllerInventory;
        // The shorter length bounds the loop, so an index is valid in both lists.
        size_t drives = std::min(physicalDrivesInventory.size(), prevPhysicalDrivesInventory.size());
        for (size_t i = 0; i < drives; ++i) {
            markOfflineCritical(prevPhysicalDrivesInventory[i]);
            generateEventOnStatusChange(&physicalDrivesInventory[i], &prevPhysicalDrivesInventory[i]);
            prevPhysicalDrivesInventory[i] = physicalDrivesInventory[i];
        }
    }
    return true;
}

bool tyxStorageController::isEventsEnabled()
{
    return true;
}

bool tyxStorageController::disableEvents()
{
    if (isRemoved())
        return false;
    std::lock_guard lock(controllerMutex);
    if (isRemoved())
        return false;
    controllerFlags &= ~tyxControllerEventsEnabled;
    return true;
}

// Does nothing unless events are enabled. Ports and drives can be switched off separately, and the
// mutex is released between the two parts so that a waiting thread can get in.
void tyxStorageController::poll()
{
    if (isRemoved())
        return;
    {
        std::lock_guard lock(controllerMutex);
        if (isRemoved() || (controllerFlags & tyxControllerEventsEnabled) == 0)
            return;
        if ((controllerFlags & (tyxControllerPortPollingOff | tyxControllerDiskPollingOff))
            == (tyxControllerPortPollingOff | tyxControllerDiskPollingOff))
            return;
        if ((controllerFlags & tyxControllerPortPollingOff) == 0) {
            // The port list and the two records can differ in length; only indexes present in all
            // three are polled.
            size_t count = std::min({ getPortListSize(), controllerInventory.getControllerPortListSize(),
                prevControllerInventory.getControllerPortListSize() });
            bool changed = false;
            for (size_t i = 0; i < count; ++i) {
                tyxStorageControllerPortInfo now = controllerInventory.getControllerPort(i);
                tyxStorageControllerPortInfo before = prevControllerInventory.getControllerPort(i);
                discoverControllerPortStatus(now);
                // An unchanged port still has its timestamp stored. The first poll that sees a
                // recovery reports running as before, so without this the start would be lost and
                // the 60 seconds would never run out.
                if (now.getState() == before.getState() && now.getHealth() == before.getHealth()) {
                    tyxStorageControllerPortInfo kept = controllerInventory.getControllerPort(i);
                    kept.setLastRecoveryTimestamp(now.getLastRecoveryTimestamp());
                    controllerInventory.setControllerPort(i, kept);
                    continue;
                }
                TYX_LOG_INFO(moduleTag, "%s: Detected port status change. [%s, %s, %s, %s]",
                    getPort(i).c_str(), tyx::stateName(now.getState()), tyx::stateName(before.getState()),
                    tyx::healthName(now.getHealth()), tyx::healthName(before.getHealth()));
                controllerInventory.setControllerPort(i, now);
                changed = true;
            }
            if (changed) {
                computeControllerStatus();
                // The cached inventory is dropped only when an event went out; the previous record
                // moves on either way.
                if (generateEventOnStatusChange())
                    SASResourceManager::invalidateInventoryCache();
                prevControllerInventory = controllerInventory;
            }
        }
    }
    std::lock_guard lock(controllerMutex);
    if ((controllerFlags & tyxControllerDiskPollingOff) != 0)
        return;
    size_t drives = std::min(physicalDrivesInventory.size(), prevPhysicalDrivesInventory.size());
    // Refresh, compare, then copy, in that order: copying before the comparison would hide the
    // change.
    for (size_t i = 0; i < drives; ++i) {
        discoverPhysicalDiskStatus(physicalDrivesInventory[i]);
        if (generateEventOnStatusChange(&physicalDrivesInventory[i], &prevPhysicalDrivesInventory[i]))
            SASResourceManager::invalidateInventoryCache();
        prevPhysicalDrivesInventory[i] = physicalDrivesInventory[i];
    }
}

// Marks the ports and the drives not already missing as offline and critical, sends the resulting
// events and gives up a reference. The records stay filled, since later discoveries return them as
// the last known inventory.
void tyxStorageController::processDeviceRemoval()
{
    TYX_LOG_DEBUG(moduleTag, "Controller @ [%s] removal processing started.", pciLocation.c_str());
    bool already = false;
    {
        std::lock_guard lock(controllerMutex);
        // Set before the records change, and under the lock, so that of two removals only one does
        // the work and releases.
        already = markRemoved();
        if (!already) {
            std::vector<tyxStorageControllerPortInfo> ports = controllerInventory.getControllerPortVector();
            for (size_t i = 0; i < ports.size(); ++i) {
                markOfflineCritical(ports[i]);
                controllerInventory.setControllerPort(i, ports[i]);
            }
            // With the listed ports now offline, a controller that was OK normally turns critical
            // here, which is what makes the next call send 398.
            computeControllerStatus();
            if (eventsOnWithout(tyxControllerPortPollingOff))
                generateEventOnStatusChange();
            prevControllerInventory = controllerInventory;
            size_t drives = std::min(physicalDrivesInventory.size(), prevPhysicalDrivesInventory.size());
            for (size_t i = 0; i < drives; ++i) {
                tyxDiskInfo& drive = physicalDrivesInventory[i];
                if (drive.getDeviceMissing())
                    continue;
                // The text is set before the event call so that the drive passed to it already
                // carries the reason.
                drive.setEventInfoString(removedDriveText);
                markOfflineCritical(drive);
                if (eventsOnWithout(tyxControllerDiskPollingOff))
                    generateEventOnStatusChange(&drive, &prevPhysicalDrivesInventory[i]);
                prevPhysicalDrivesInventory[i] = drive;
            }
        }
    }
    // After unlocking, and nothing touched afterwards: the release may
    // delete this object with its mutex. A repeated removal owns no
    // reference to give back.
    if (!already)
        release();
}

// Carries over the records, drive lists and flags of an earlier controller object, so that
// comparisons go on from its last known status. The IDs and PCI location stay this object's own. A
// null pointer, another class or this object itself changes nothing. Both mutexes are held during
// the copy, so no other thread may take the same pair in reverse order.
void tyxStorageController::processDeviceAddition(ItyxStorageController* previous)
{
    auto* other = dynamic_cast<tyxStorageController*>(previous);
    if (other == nullptr || other == this)
        return;
    std::lock_guard own(controllerMutex);
    std::lock_guard theirs(other->controllerMutex);
    controllerInventory = other->controllerInventory;
    physicalDrivesInventory = other->physicalDrivesInventory;
    prevControllerInventory = other->prevControllerInventory;
    prevPhysicalDrivesInventory = other->prevPhysicalDrivesInventory;
    controllerFlags = other->controllerFlags;
}
