/*
 * Keeps an inventory of Fibre Channel adapters, as records and as JSON, by polling the HBA API. A
 * rebuild sets the old records aside, loads the libraries, counts the adapters, then opens, reads,
 * compares and closes them one by one. Loading must come before counting and counting before
 * opening, because adapter indexes are handed out by the count. The port states stored on the way
 * are the baseline for the check between rebuilds. Readers get a copy of the records, or an empty
 * list while a rebuild is under way.
 */
#include "resources/FCResourceManager.h"

#include <cstring>
#include <mutex>

#include "core/Log.h"
#include "core/tyxUtils.h"
#include "hardware/tyxPhysLocFactory.h"
#include "resources/FcAdapterRecords.h"
#include "resources/HbaApi.h"

namespace {

constexpr const char* moduleTag = "FC_RM";
constexpr const char* notAvailable = "NotAvailable";
constexpr const char* noLocation = "FFFFFFFFFFFFFFFF";
// HBA_GetAdapterName is specified to write into a buffer of 256 bytes, so this must not shrink.
constexpr size_t adapterNameBufferSize = 256;

// The format texts are printf style and fix their arguments: an int for readyFormat, and an int, a
// size_t and an int for runningWarningFormat.
constexpr tyxRefreshLoopTraits fcTraits = {
    .module = moduleTag,
    .schedule = tyx::RefreshSchedule::Interval,
    .waitStepSeconds = 10,
    .intervalResource = "FibreChannelDevices",
    .buildStartText = "Building FC Cache",
    .pushRequestText = "FCRM requesting cache push",
    .skipText = "Cache was recently refreshed. skipping the current refresh cycle",
    .logsRefreshAttempt = false,
    .loopRebuildText = nullptr,
    .logsBuildExit = false,
    .readyFormat = "FC cache status %d",
    .runningWarningFormat = "_cacheBuildInProgress = %d,FCInventory.size() =%zu,retryCount = %d",
    .runningRetrySeconds = 3,
};

// Being local to the function, the state is built on first use, even if a manager is made during
// static initialisation. The instances share this one object and therefore one mlock.
tyxRefreshLoopState& fcLoopState()
{
    static tyxRefreshLoopState state;
    return state;
}

}  // namespace

FCResourceManager* FCResourceManager::getInstance()
{
    static FCResourceManager instance;
    return &instance;
}

FCResourceManager::FCResourceManager()
    : tyxRefreshLoopManager(fcLoopState(), fcTraits)
{
}

FCResourceManager::~FCResourceManager() = default;

void FCResourceManager::init()
{
    TYX_LOG_DEBUG(moduleTag, "Initializing FCRM");
    tyxUtils utils;
    // Both maps are built before the loop starts, ahead of the device and PCI lookups in
    // getFcHbaData.
    utils.initFcInfoMap();
    utils.initFcNameMap();
    bool haveRecords = false;
    {
        // The inner scope releases mlock before startInventory, whose rebuilds run under the same
        // lock.
        std::lock_guard build(loop.mlock);
        haveRecords = !FCDeviceList.empty();
    }
    if (!haveRecords)
        startInventory();
}

bool FCResourceManager::rebuildCache()
{
    // An empty list does not replace the earlier generation: after a rebuild that found no
    // adapters, the next one still compares with the last records there were.
    if (!FCDeviceList.empty())
        prevFCDeviceList = FCDeviceList;
    FCDeviceList.clear();
    loadLibrary();
    discoverInstances();
    const int entries = NumFcaEntries;
    // The record list is already empty at this point, while portStateMap and currentInventory keep
    // their earlier contents.
    if (entries <= 0) {
        TYX_LOG_DEBUG(moduleTag, "No FCA Entries Found! Cache build terminating!!!");
        return false;
    }
    for (int entry = 0; entry < entries; ++entry) {
        tyxFCDeviceInfo record;
        // A skipped entry gets no record, so list position and entry index can differ: if entry 1
        // of 0 to 2 fails, entry 2 sits at position 1.
        if (!openAndRead(entry, record))
            continue;
        tyxFCDeviceStatusInfo status = record.gettyxFCStatus();
        // This is the value waitOnPortState compares with until the next rebuild.
        portStateMap[entry] = status.getFCDeviceState();
        FCDeviceList.push_back(record);
        // The comparison looks in prevFCDeviceList, so having just added the new record does not
        // affect it.
        int id = compareStatus(record.gettyxFCWWNN(), status.getFCDeviceHealth(), status.getFCDeviceState())
                     .second;
        if (id != 0)
            raisePortEvent(id, record);
        closeAdapter(record.getAdapterHandle());
    }
    createJsonStringUsingJsonCpp();
    // True means that adapters were counted, not that one could be opened.
    return true;
}

// The index must be set first, because openAdapter reads it from the record. The result tells
// whether a handle is open, so unreadable attributes still give true and the caller still closes
// the adapter.
bool FCResourceManager::openAndRead(int entry, tyxFCDeviceInfo& record)
{
    record.setAdapterIndex(static_cast<uint32_t>(entry));
    if (openAdapter(record) != 0) {
        TYX_LOG_DEBUG(moduleTag, "openAdapter() for FcaEntry %d Failed!", entry);
        return false;
    }
    // Unreadable attributes leave a record of its defaults ("Unknown").
    if (getFcHbaData(record) != 0)
        TYX_LOG_DEBUG(moduleTag, "getFcHbaData() for FcaEntry %d Failed!", entry);
    return true;
}

bool FCResourceManager::periodicCheckReady()
{
    return !FCDeviceList.empty();
}

bool FCResourceManager::periodicCheck()
{
    return waitOnPortState(static_cast<int>(FCDeviceList.size()));
}

// Reads an atomic, so no lock is needed. It is also true before the first count, as the counter
// starts at 0.
bool FCResourceManager::runningWithoutInventory()
{
    return NumFcaEntries <= 0;
}

void FCResourceManager::loadLibrary()
{
    // The port check runs this too, outside mlock: it must leave the
    // records alone (the rebuild empties its own list), or the next rebuild
    // would compare with an older generation and repeat or miss events.
    if (HBA_LoadLibrary() == HBA_STATUS_OK)
        TYX_LOG_DEBUG(moduleTag, "FC HBA vendor library loaded successfully");
    else
        TYX_LOG_WARNING(moduleTag, "Could not load FC HBA vendor library");
}

void FCResourceManager::discoverInstances()
{
    TYX_LOG_DEBUG(moduleTag, "Inside discoverInstances");
    // Counting numbers the adapters afresh, so an index from an earlier count may mean another
    // adapter.
    int count = static_cast<int>(HBA_GetNumberOfAdapters());
    NumAdapters = count;
    NumFcaEntries = count;
    TYX_LOG_DEBUG(moduleTag, "%d FC instances found!!", count);
}

int FCResourceManager::openAdapter(tyxFCDeviceInfo& record)
{
    TYX_LOG_DEBUG(moduleTag, "openAdapter() start...");
    // Starts as failure and turns to 0 just where a usable handle has been stored.
    int result = 1;
    char name[adapterNameBufferSize] = {};
    if (HBA_GetAdapterName(record.getAdapterIndex(), name) != HBA_STATUS_OK) {
        TYX_LOG_DEBUG(moduleTag, "HBA_GetAdapterName() Failed\n");
    } else {
        // A vendor may fill the whole buffer without a terminator; the logging and HBA_OpenAdapter
        // below need one.
        name[sizeof name - 1] = '\0';
        record.setAdapterName(name);
        TYX_LOG_DEBUG(moduleTag, "Adapter name is %s", name);
        // The full name: the record's copy may be cut.
        HBA_HANDLE handle = HBA_OpenAdapter(name);
        if (handle == 0) {
            TYX_LOG_DEBUG(moduleTag, "HBA_OpenAdapter() %s Failed()\n", name);
        } else {
            record.setAdapterHandle(handle);
            result = 0;
        }
    }
    TYX_LOG_DEBUG(moduleTag, "Status of OpenAdapter is %d", result);
    return result;
}

void FCResourceManager::closeAdapter(unsigned int handle)
{
    TYX_LOG_DEBUG(moduleTag, "closeAdapter() start...");
    HBA_CloseAdapter(handle);
}

int FCResourceManager::getFcHbaData(tyxFCDeviceInfo& record)
{
    int result = 0;
    // Zeroed first, so text fields the vendor leaves untouched read as empty.
    HBA_ADAPTERATTRIBUTES attributes {};
    if (HBA_GetAdapterAttributes(record.getAdapterHandle(), &attributes) != HBA_STATUS_OK) {
        TYX_LOG_DEBUG(moduleTag, "HBA_GetAdapterAttributes() Failed\n");
        result = 1;
    } else {
        tyx::fc::AdapterFacts facts = tyx::fc::readAdapterAttributes(attributes);
        record.settyxFCModel(facts.modelDescription);
        record.settyxFCSerialNumber(facts.serialNumber);
        record.settyxFCFirmwareVersion(facts.firmwareVersion);
        record.settyxFCRomVersion(facts.romVersion);
        record.settyxFCWWNN(facts.wwnn);

        HBA_PORTSTATE portState = 0;  // no port answered: "Unknown"
        // The last port that answers supplies the WWPN and the state: with port 0 online and port
        // 1 link down, the record says Linkdown. A port that fails to answer leaves the earlier
        // values standing.
        for (HBA_UINT32 port = 0; port < facts.ports; ++port) {
            HBA_PORTATTRIBUTES portAttributes {};
            if (HBA_GetAdapterPortAttributes(record.getAdapterHandle(), port, &portAttributes)
                != HBA_STATUS_OK)
                continue;
            tyx::fc::PortFacts portFacts = tyx::fc::readPortAttributes(portAttributes);
            record.settyxFCWWPN(portFacts.wwpn);
            portState = portFacts.state;
        }

        tyxUtils utils;
        // The lookups form a chain: the WWNN gives the OS device name, that gives the PCI address,
        // and the address gives location and description.
        std::string device = utils.getFcOsDevicename(facts.wwnn);
        TYX_LOG_DEBUG(moduleTag, "Os Device Name is %s", device.c_str());
        std::string partNumber;
        // The key is searched in Model, whereas the record's own model text comes from
        // ModelDescription. Without a match partNumber stays empty.
        getFcaHostCntlrPartNumber(facts.model, partNumber);
        record.settyxFCPartNumber(partNumber);
        std::string pci = utils.getFcPciStr(device);
        TYX_LOG_DEBUG(moduleTag, "Bus info is %s", pci.c_str());
        auto [location, description] = getOemValues(pci);
        record.settyxFCDescription(description);
        record.settyxOemPhyLoc(location);
        TYX_LOG_DEBUG(moduleTag, "Description is %s", description.c_str());
        TYX_LOG_DEBUG(moduleTag, "Phy Loc is %s", location.c_str());
        TYX_RESOURCE_STATE state = getState(static_cast<int>(portState));
        // Health is derived from the state, so the two agree: port state 6 becomes Linkdown and
        // then Critical.
        record.settyxFCStatus(state, getHealth(state));
    }
    TYX_LOG_DEBUG(moduleTag, "Status of getdata is %d", result);
    return result;
}

// wwn must point to at least 8 bytes. The copy turns the pointer into the fixed array that wwnText
// accepts.
std::string FCResourceManager::WWNtoString(unsigned char* wwn)
{
    uint8_t bytes[8];
    std::memcpy(bytes, wwn, sizeof bytes);
    return tyx::fc::wwnText(bytes);
}

void FCResourceManager::getFcaHostCntlrPartNumber(std::string model, std::string& partNumber)
{
    if (std::optional<std::string> found = tyx::fc::partNumberFor(model))
        partNumber = *found;
}

std::pair<std::string, std::string> FCResourceManager::getOemValues(std::string pci)
{
    std::string geoID = tyxUtils().getGeoIDStr(pci);
    // The placeholder is dropped from the description, leaving "PCI ", the address and a trailing
    // space.
    if (geoID == notAvailable)
        geoID.clear();
    std::string description = "PCI " + pci + " " + geoID;
    // Without an address the description built above is discarded and the location lookup is not
    // made.
    if (pci == notAvailable || pci.empty())
        return { noLocation, "" };
    return { tyxPhysLocFactory::getPhysLocInterface()->getPhysLocForIOSlot(pci), description };
}

TYX_RESOURCE_STATE FCResourceManager::getState(int portState)
{
    return tyx::fc::stateOfPort(portState);
}

TYX_RESOURCE_HEALTH FCResourceManager::getHealth(TYX_RESOURCE_STATE state)
{
    return tyx::fc::healthOf(state);
}

// Serves both the inventory and the event data; the status is added by
// createJsonStringUsingJsonCpp alone.
void FCResourceManager::jsonInventory(Json::Value& object, tyxFCDeviceInfo& record)
{
    object["Model"] = record.gettyxFCModel();
    object["SerialNumber"] = record.gettyxFCSerialNumber();
    object["PartNumber"] = record.gettyxFCPartNumber();
    object["FirmwareVersion"] = record.gettyxFCFirmwareVersion();
    object["RomVersion"] = record.gettyxFCRomVersion();
    object["WWPN"] = record.gettyxFCWWPN();
    object["WWNN"] = record.gettyxFCWWNN();
    Json::Value oem(Json::objectValue);
    oem["Description"] = record.gettyxFCDescription();
    oem["PhysicalLocation"] = record.gettyxFCOemPhyLoc().getFCPhysicalLocation();
    object["Oem"] = oem;
}

void FCResourceManager::createJsonStringUsingJsonCpp()
{
    if (FCDeviceList.empty())
        return;
    currentInventory.clear();
    for (tyxFCDeviceInfo& record : FCDeviceList) {
        Json::Value object;
        jsonInventory(object, record);
        tyxFCDeviceStatusInfo status = record.gettyxFCStatus();
        Json::Value state(Json::objectValue);
        state["State"] = tyxResourceStateMap[status.getFCDeviceState()];
        state["Health"] = tyxResourceHealthMap[status.getFCDeviceHealth()];
        object["Status"] = state;
        currentInventory.push_back(object);
    }
}

std::vector<tyxFCDeviceInfo> FCResourceManager::getFCInventory()
{
    // This early test avoids trying the lock during a build. The try_to_lock below covers a build
    // that starts in between, so a reader does not wait for slow vendor calls. An empty result can
    // thus mean busy as well as no adapters.
    if (loop.cacheBuildInProgress)
        return {};
    std::unique_lock build(loop.mlock, std::try_to_lock);
    if (!build.owns_lock())
        return {};
    // The copy is made before the lock is released.
    return FCDeviceList;
}
