/*
 * Keeps the Ethernet adapter records and their JSON objects up to date. init saves the host's PCI
 * list and starts the base class's loop. A rebuild lists the interfaces, has NICPhysicalAdapter
 * turn each row into a record and converts the records to JSON; the new records are then compared
 * with the copy made by backupRecords to raise events. Between rebuilds, checkLinkState compares
 * fresh link texts with the recorded ones to report a change. Records and loop state are static,
 * so the objects of this class share one list and one mlock.
 */
#include "resources/NICResourceManager.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "core/CommandRunner.h"
#include "core/Log.h"
#include "daemon/JsonText.h"
#include "resources/NICPhysicalAdapter.h"
#include "resources/NicScratchFiles.h"
#include "resources/NicText.h"
#include "resources/internal/NicSeam.h"

namespace {

constexpr const char* moduleTag = "NIC_RM";
constexpr const char* listingFailure = "Error occurred in gathering network interface information.";

// The arguments for the two format texts are supplied elsewhere, so their conversions must keep
// number, order and type: one int for readyFormat; an int, a size_t and an int for
// runningWarningFormat.
constexpr tyxRefreshLoopTraits nicTraits = {
    .module = moduleTag,
    .schedule = tyx::RefreshSchedule::Interval,
    .waitStepSeconds = 10,
    .intervalResource = "EthernetDevices",
    .buildStartText = "Building NIC Cache",
    .pushRequestText = "NICRM requesting cache push",
    .skipText = "cache was recently refreshed. skipping the current refresh cycle",
    .logsRefreshAttempt = true,
    .loopRebuildText = "Refreshing Ethernet cache",
    .logsBuildExit = true,
    .readyFormat = "NIC resource status %d",
    .runningWarningFormat = "_cacheBuildInProgress = %d,NICInventory.size() =%zu, retryCount = %d",
    .runningRetrySeconds = 5,
};

// A local static is made on the first call, so the state exists before the first manager is
// constructed, even when that happens while the library loads.
tyxRefreshLoopState& nicLoopState()
{
    static tyxRefreshLoopState state;
    return state;
}

// The whole of a file, or nullopt when it cannot be opened.
std::optional<std::string> readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return std::nullopt;
    std::ostringstream text;
    // An empty file gives an empty text, not nullopt, so callers can tell it from one that could
    // not be opened.
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// constinit has both lists ready before dynamic initialisation starts, so a manager made while the
// library loads finds them usable.
constinit std::vector<PhyAdapterInventory> NICResourceManager::_NICInfo;
constinit std::vector<PhyAdapterInventory> NICResourceManager::_prevNICInfo;

namespace tyx {

void resetNicStateForTest()
{
    NICResourceManager::_NICInfo.clear();
    NICResourceManager::_prevNICInfo.clear();
    resetNicSubsystemCacheForTest();
}

}  // namespace tyx

NICResourceManager* NICResourceManager::getInstance()
{
    static NICResourceManager instance;
    return &instance;
}

NICResourceManager::NICResourceManager()
    : tyxRefreshLoopManager(nicLoopState(), nicTraits)
{
}

NICResourceManager::~NICResourceManager()
{
    // Objects made for test events never ran init: the running manager's
    // list stays.
    if (!writtenHardwareList.empty())
        std::remove(writtenHardwareList.c_str());
}

void NICResourceManager::init()
{
    TYX_LOG_DEBUG(moduleTag, "Initializing NICRM");
    const std::string hardwareList = tyx::nic::hardwareListPath();
    // The list must be written before startInventory, because the first rebuild looks up subsystem
    // ids in it and caches the outcome. The path is remembered unless the run gives -1, and the
    // destructor removes that file.
    if (tyx::commandRunner().run("localcli hardware pci list > " + hardwareList) == -1) {
        int error = errno;
        TYX_LOG_ERROR(moduleTag, "Error occurred in getting the hardware list. errno = %d", error);
    } else {
        writtenHardwareList = hardwareList;
    }
    bool haveRecords = false;
    {
        // The lock covers just this check and is released before startInventory, since the work of
        // the loop, such as checkLinkState, takes mlock itself.
        std::lock_guard build(loop.mlock);
        haveRecords = !_NICInfo.empty();
    }
    if (!haveRecords)
        startInventory();
}

// Returns true even when the listing failed. The records are then empty while the JSON objects of
// an earlier rebuild remain.
bool NICResourceManager::rebuildCache()
{
    _NICInfo.clear();
    getInventory();
    createJsonStringUsingJsonCpp();
    return true;
}

void NICResourceManager::backupRecords()
{
    // Has to run before rebuildCache, which clears the records first;
    // compareStatusAndGenerateEvent would otherwise have no earlier health to compare with.
    _prevNICInfo = _NICInfo;
}

void NICResourceManager::afterRebuild()
{
    compareStatusAndGenerateEvent();
}

bool NICResourceManager::periodicCheck()
{
    TYX_LOG_DEBUG(moduleTag, "Polling for interface link state change.");
    return checkLinkState();
}

int NICResourceManager::getInterfaceDetails(std::vector<std::vector<std::string>>& rows)
{
    rows.clear();
    const std::string list = tyx::nic::nicListPath();
    // Appended to: a file left by an earlier run would be read first, its
    // header and separator lines as adapters.
    std::remove(list.c_str());
    // Any non-zero result fails the listing here, while init and getFWVersion give up on -1 alone.
    if (tyx::commandRunner().run("localcli network nic list >> " + list) != 0) {
        TYX_LOG_ERROR(moduleTag, "%s", listingFailure);
        std::remove(list.c_str());
        return -1;
    }
    std::optional<std::string> listing = readWhole(list);
    // Removed as soon as it is read, so that none of the returns below leaves the file behind.
    std::remove(list.c_str());
    if (!listing) {
        std::printf("%s\n", listingFailure);
        return -1;
    }
    switch (tyx::nic::parseNicList(*listing, rows)) {
    case tyx::nic::ListResult::Listed:
        return 0;
    case tyx::nic::ListResult::NoHeader:
        TYX_LOG_DEBUG(moduleTag, "Unable to find NIC information.");
        return -1;
    case tyx::nic::ListResult::ShortLine:
        TYX_LOG_DEBUG(moduleTag, "An error occurred while trying to fetch NIC information");
        return -1;
    }
    // Reached just for a result outside the three enumerators, and treated as a failure too.
    return -1;
}

int NICResourceManager::getInventory()
{
    // The result is 0 on failure as well; a failed listing shows as an empty _NICInfo, which
    // createJsonStringUsingJsonCpp checks.
    _NICInfo.clear();
    std::vector<std::vector<std::string>> rows;
    if (getInterfaceDetails(rows) != 0)
        return 0;
    if (rows.empty()) {
        TYX_LOG_DEBUG(moduleTag, "No NIC found!");
        return 0;
    }
    NICPhysicalAdapter probe;
    for (const auto& row : rows) {
        PhyAdapterInventory record;
        if (probe.discoverPhyAdapterInventory(record, row) >= 0)
            _NICInfo.push_back(record);
    }
    return 0;
}

// Shared by the inventory and the event payloads. "Status" is added by
// createJsonStringUsingJsonCpp alone, so a field added here shows up in events too.
void NICResourceManager::populateInventory(Json::Value& obj, PhyAdapterInventory& record)
{
    obj["Model"] = record.getNICModel();
    obj["SerialNumber"] = record.getSerialNumber();
    obj["PartNumber"] = record.getPartNumber();
    obj["FirmwareVersion"] = record.getFirmVersion();
    obj["MACAddress"] = record.getMACAddress();
    obj["SpeedMbps"] = record.getSpeed();
    Json::Value oem(Json::objectValue);
    oem["DeviceName"] = record.getDeviceName();
    oem["Description"] = record.getPCIDescription();
    oem["PhysicalLocation"] = record.getPhyLocation();
    obj["Oem"] = oem;
}

void NICResourceManager::createJsonStringUsingJsonCpp()
{
    // A failed or empty listing leaves the objects of the last rebuild that
    // found adapters in place.
    if (_NICInfo.empty())
        return;
    currentInventory.clear();
    for (size_t index = 0; index < _NICInfo.size(); ++index) {
        Json::Value obj(Json::objectValue);
        populateInventory(obj, _NICInfo[index]);
        Json::Value status(Json::objectValue);
        status["State"] = _NICInfo[index].getState();
        status["Health"] = _NICInfo[index].getHealth();
        obj["Status"] = status;
        // Checked first so that the object is not turned into text when debug logging is off.
        if (tyx::log::debugEnabled())
            TYX_LOG_DEBUG(
                moduleTag, "Printing Ethernet Instance %zu:    %s", index, tyx::compactJsonText(obj).c_str());
        currentInventory.push_back(obj);
    }
}

bool NICResourceManager::checkLinkState()
{
    TYX_LOG_DEBUG(moduleTag, "Getting list of interfaces");
    const std::string list = tyx::nic::nicListPath();
    std::remove(list.c_str());
    std::optional<std::string> listing;
    // Cleared so that the message below does not report an error left by an earlier call.
    errno = 0;
    // awk counts fields from 1, so $1 and $5 are the name and link text that
    // discoverPhyAdapterInventory takes from columns 0 and 4.
    if (tyx::commandRunner().run("localcli network nic list | /usr/bin/awk '{print$1, $5}' >>" + list) == 0)
        listing = readWhole(list);
    if (!listing) {
        int error = errno;
        TYX_LOG_ERROR(
            moduleTag, "Error occurred in checking link state information : %s", std::strerror(error));
        std::remove(list.c_str());
        // A check that fails counts as no change.
        return false;
    }
    std::remove(list.c_str());
    for (const auto& [name, link] : tyx::nic::parseLinkList(*listing)) {
        std::lock_guard build(loop.mlock);
        // The texts are compared exactly: a record with link "Up" and a listed "Down" give true at
        // once. A listed name without a record is not a change.
        for (const PhyAdapterInventory& record : _NICInfo) {
            if (record.getIntfName() != name || record.getLinkStatus() == link)
                continue;
            TYX_LOG_DEBUG(moduleTag, "Found a status change");
            return true;
        }
    }
    TYX_LOG_DEBUG(moduleTag, "No status change");
    return false;
}

// Gives the state and then the health, in that order, or an empty list for a null or unknown name;
// callers must check the size before indexing.
std::vector<std::string> NICResourceManager::getHealthOfIntf(const char* interfaceName)
{
    std::lock_guard build(loop.mlock);
    for (const PhyAdapterInventory& record : _NICInfo)
        if (interfaceName && record.getIntfName() == interfaceName)
            return { record.getState(), record.getHealth() };
    return {};
}

// The new values last until the next rebuild replaces the records. They also serve as the earlier
// health once backupRecords has copied them: "Critical" set here and "OK" found by the rebuild
// raise event 680.
void NICResourceManager::updateStateAndHealth(
    const char* interfaceName, std::string state, std::string health)
{
    std::lock_guard build(loop.mlock);
    for (PhyAdapterInventory& record : _NICInfo) {
        if (interfaceName && record.getIntfName() == interfaceName) {
            record.setState(state);
            record.setHealth(health);
            // The records are shared, but this may run on another object of the class, so the JSON
            // is rebuilt through the singleton, still under mlock.
            getInstance()->createJsonStringUsingJsonCpp();
            return;
        }
    }
}
