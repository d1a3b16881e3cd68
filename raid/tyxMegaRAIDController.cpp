#include "raid/tyxMegaRAIDController.h"

#include <strings.h>

#include "core/Log.h"
#include "core/tyxUtils.h"
#include "daemon/ResourceState.h"
#include "hardware/tyxPhysLocFactory.h"
#include "storage/tyxStorageCatalogue.h"

namespace {

constexpr const char* module = "STOR_MR";
constexpr unsigned char megaRaidFamily = 2;

}  // namespace

tyxMegaRAIDController::tyxMegaRAIDController()
{
    familyFlags = megaRaidFamily;
    totalLSICtrls.fetch_add(1);
}

TYX_RESOURCE_HEALTH tyxMegaRAIDController::getHealthEnum(int code)
{
    switch (code) {
    case 1:
        return TYX_HEALTH_OK;
    case 2:
        return TYX_HEALTH_WARNING;
    case 4:
        return TYX_HEALTH_CRITICAL;
    }
    return TYX_HEALTH_UNKNOWN;
}

TYX_RESOURCE_STATE tyxMegaRAIDController::getStateEnum(const std::string& text)
{
    for (int state = 0; state < tyxResourceStateCount; ++state)
        if (strcasecmp(tyxResourceStateMap[state], text.c_str()) == 0)
            return static_cast<TYX_RESOURCE_STATE>(state);
    return TYX_STATE_UNKNOWN;
}

int tyxMegaRAIDController::discoverInventory(tyxStorageControllerInfo& info)
{
    std::lock_guard lock(controllerMutex);
    tyxStoreLibInterface* binding = tyxStoreLibInterface::getInstance();
    if (!isLSILibLoaded) {
        if (!binding->tyxStoreInit()) {
            TYX_LOG_ERROR(module, "Issue occurred in discovering LSI MR inventory.");
            return -1;
        }
        binding->cacheBuild("All");
        isLSILibLoaded = true;
    } else {
        TYX_LOG_DEBUG(module, "Refreshing LSI cache during claim process.");
        binding->cacheBuild("All");
    }
    // The count of live controllers is kept by construction and removal
    // (see processDeviceRemoval), not taken from the collection here.
    tyxStoreLibInterface::CTRL_INFO cached = binding->getControllerInventory(controllerId);
    // Gone from the library's list: nothing of it is left to report, and
    // the next discovery removes the object once its serial number is gone.
    if (cached.controllerId == 0xFFFFFFFF) {
        TYX_LOG_DEBUG(module, "Controller %u is no longer listed by the library; skipping it", controllerId);
        return -1;
    }

    tyxStorageControllerInfo& record = controllerInventory;
    record.setSerialNumber(cached.serialNumber);
    record.setFirmwareVersion(cached.firmwareVersion);
    // Controllers whose record could not be read carry ids 0, which no row names.
    const char* model = getStorageControllerModel(cached.chipsetId, cached.boardId, 255, nullptr);
    record.setModel(model != nullptr ? model : "");
    record.setProtocol(cached.protocol);
    record.setPartNumber(getHBAPartNumber(cached.chipsetId, cached.boardId));
    std::string description = "PCI " + cached.pciLocation;
    std::string geoID = tyxUtils().getGeoIDStr(cached.pciLocation);
    if (!geoID.empty() && geoID != "NotAvailable")
        description += " " + geoID;
    record.setDescription(description);
    record.setPhysicalLocation(
        tyxPhysLocFactory::getPhysLocInterface()->getPhysLocForIOSlot(cached.pciLocation));

    if (record.getState() == TYX_STATE_UNKNOWN)
        record.setState(TYX_STATE_RUNNING);
    if (record.getHealth() == TYX_HEALTH_UNKNOWN)
        record.setHealth(TYX_HEALTH_OK);
    if (record.getEventState() == TYX_STATE_UNKNOWN)
        record.setEventState(record.getState());
    if (record.getEventHealth() == TYX_HEALTH_UNKNOWN)
        record.setEventHealth(record.getHealth());
    info = record;
    return 0;
}

bool tyxMegaRAIDController::enableEvents()
{
    {
        std::lock_guard lock(controllerMutex);
        controllerFlags
            |= tyxControllerPortPollingOff | tyxControllerDiskPollingOff | tyxControllerEventsEnabled;
    }
    // The class-wide registration needs no controller's mutex, and may end
    // a registration whose unsubscription failed (the subscription then
    // drops every event) before it registers anew. A controller that came
    // while the subscription was up (beside a live one, or in the place of
    // the last one before that one was removed) is not in the registration,
    // so the library drops its events: it is made again with the library's
    // current list.
    tyxSASLSIEvent* events = tyxSASLSIEvent::getInstance();
    if (isLSILibLoaded && isAENRegistered && !tyxSASLSIEvent::isEnding() && !events->wasOffered(controllerId))
        endSubscription();
    if (isLSILibLoaded && (!isAENRegistered || tyxSASLSIEvent::isEnding()))
        isAENRegistered = events->RegisterForAEN(handleEvent);
    return true;
}

bool tyxMegaRAIDController::isEventsEnabled()
{
    return isAENRegistered;
}

bool tyxMegaRAIDController::disableEvents()
{
    return true;
}

void tyxMegaRAIDController::processDeviceRemoval()
{
    bool lastController = false;
    {
        std::lock_guard lock(controllerMutex);
        disableEvents();
        if (markRemoved())
            return;  // removed before: the list's reference is gone already
        // Counting live objects (not the rows of the last collection) keeps
        // the subscription while any MegaRAID controller remains, and ends
        // it with the last one, whatever the library reported meanwhile.
        lastController = totalLSICtrls.fetch_sub(1) == 1;
    }
    if (lastController) {
        // Ending the subscription waits for running callbacks, which may
        // wait for this controller's mutex: it is released by now.
        endSubscription();
        TYX_LOG_DEBUG(module, "No more LSI MegaRAID controllers remaining.");
    }
    release();
}

void tyxMegaRAIDController::endSubscription()
{
    tyxSASLSIEvent* events = tyxSASLSIEvent::getInstance();
    if (!isAENRegistered && !events->isRegistered())
        return;
    TYX_LOG_DEBUG(module, "Unregistering AEN for all LSI MegaRAID controllers.");
    // A failed unregistration leaves the subscription in place, and the
    // flag says so: the next enableEvents or stop tries to end it again.
    if (events->UnregisterForAEN() == 0)
        isAENRegistered = false;
}
