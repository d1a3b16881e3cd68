// One storage rebuild: the walk of the factories and controllers into the
// record lists, and the inventory JSON made from them.
#include <ctime>

#include "core/Clock.h"
#include "core/Log.h"
#include "core/tyxConfig.h"
#include "core/tyxUtils.h"
#include "daemon/JsonText.h"
#include "storage/SASResourceManager.h"
#include "storage/tyxRegistryManager.h"

namespace {

constexpr const char* moduleTag = "SAS_RM";

template <typename Record>
void appendAll(std::vector<Record>& to, const std::vector<Record>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

// Replaces list with one JSON object per record, in record order, so index i in the log is also
// the position in the list.
template <typename Record>
void writeObjects(std::vector<Json::Value>& list, const std::vector<Record>& records, const char* kind,
    Json::Value (*object)(const Record&))
{
    list.clear();
    for (size_t i = 0; i < records.size(); ++i) {
        Record copy(records[i]);
        Json::Value value = object(copy);
        // Tested here so that the JSON text is built only when it will be logged.
        if (tyx::log::debugEnabled())
            TYX_LOG_DEBUG(moduleTag, "Printing %s instance %zu:    %s", kind, i, tyx::compactJsonText(value).c_str());
        // Moved last, since the log line above still needs the value.
        list.push_back(std::move(value));
    }
}

}  // namespace

// Walks the factories one after another and appends to the record lists without clearing them. The
// result is 0 even when a factory or controller fails; such failures only leave records out.
int SASResourceManager::getInventory()
{
    tyxConfig* config = tyxConfig::getInstance();
    std::vector<ItyxStorageControllerFactory*>& factories = tyx::storageFactories();
    for (size_t i = 0; i < factories.size(); ++i) {
        // Armed only once the hand-out succeeded: after a failure the
        // vector's entries are not the caller's to release.
        tyx::HeldControllers held(false);
        int result = factories[i]->discoverControllers(held.list());
        if (result < 0) {
            TYX_LOG_DEBUG(moduleTag, "discoverControllers() completed with %d.", result);
            // One failed factory doesn't stop the others; held is unarmed here and releases
            // nothing.
            continue;
        }
        held.arm();
        // The references last until held leaves scope at the end of this pass, so no controller is
        // deleted while it is being read.
        for (ItyxStorageController* controller : held.list())
            inventoryOfController(*controller, config->isRMStatisticsLoggingEnabled());
    }
    // Waits for all factories, because controllers of different factories may report the same
    // enclosure.
    collateAndFinalizeStorageEnclosures();
    return 0;
}

// The controller's steps; a failing step ends them, keeping what the earlier
// steps appended, and leaves its events off.
void SASResourceManager::inventoryOfController(ItyxStorageController& controller, bool statistics)
{
    timespec start {};
    // Stays false when statistics are off or the clock can't be read, and then no time is logged.
    bool started = statistics && tyx::wallClock().realTime(start);

    tyxStorageControllerInfo info;
    if (controller.discoverInventory(info) < 0)
        return;
    // Appended before the next step runs, so a controller whose drive discovery fails is still
    // listed, without drives.
    controllerRecords.push_back(info);
    std::vector<tyxDiskInfo> drives;
    if (controller.discoverPhysicalDiskInventory(drives) < 0)
        return;
    appendAll(driveRecords, drives);
    std::vector<tyxLogicalDiskInfo> volumes;
    if (controller.discoverLogicalDiskInventory(volumes) < 0)
        return;
    appendAll(volumeRecords, volumes);
    std::vector<tyxStorageEnclosureInfo> enclosures;
    if (controller.discoverStorageEnclosureInventory(enclosures) < 0)
        return;
    appendAll(enclosureRecords, enclosures);
    // Reached only when all four discoveries succeeded.
    controller.enableEvents();

    timespec end {};
    // The setting is read again, so switching statistics off during a long discovery suppresses
    // the line.
    if (!started || !tyxConfig::getInstance()->isRMStatisticsLoggingEnabled() || !tyx::wallClock().realTime(end))
        return;
    timespec taken {};
    tyxUtils().diffTimespec(end, start, taken);
    // Nanoseconds are cut to hundredths and padded to two digits: 2 s and 50000000 ns give 5,
    // printed as 2.05.
    TYX_LOG_INFO(moduleTag, "Time taken to gather complete inventory from [%s, SN %s] @ [%s]: [%ld.%.2ld] seconds",
        info.getModel().c_str(), info.getSerialNumber().c_str(), info.getDescription().c_str(),
        static_cast<long>(taken.tv_sec), static_cast<long>(taken.tv_nsec / 10000000));
}

// Makes the JSON lists from the record lists as they stand, so it belongs after getInventory, once
// enclosures are collated.
void SASResourceManager::createJsonStringUsingJsonCpp()
{
    writeObjects(ControllerInventory, controllerRecords, "controller", &tyx::controllerInventoryObject);
    writeObjects(DriveInventory, driveRecords, "disk", &tyx::driveInventoryObject);
    writeObjects(VolumeInventory, volumeRecords, "logical disk", &tyx::volumeInventoryObject);
    writeObjects(EnclosureInventory, enclosureRecords, "storage enclosure", &tyx::enclosureInventoryObject);
}
