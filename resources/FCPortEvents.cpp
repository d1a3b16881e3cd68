// The port check between rebuilds and the port events of the Fibre
// Channel manager.
#include "core/Log.h"
#include "core/tyxUtils.h"
#include "daemon/tyxEvent.h"
#include "resources/FCResourceManager.h"

namespace {

constexpr const char* moduleTag = "FC_RM";
constexpr const char* eventModule = "FCHBA";

constexpr int portOnline = 384;
constexpr int portOffline = 385;
constexpr int portLinkDown = 386;
constexpr int portFailed = 388;

// Link down and failure carry the service flag; the online and offline events are sent without it.
bool isServiceEvent(int id)
{
    return id == portLinkDown || id == portFailed;
}

}  // namespace

// Compares against portStateMap without updating it, so a difference keeps being reported until a
// rebuild stores the new state. An entry that cannot be opened is skipped and does not count as a
// change.
bool FCResourceManager::waitOnPortState(int)
{
    TYX_LOG_DEBUG(moduleTag, "Inside waitOnPortState");
    loadLibrary();
    discoverInstances();
    const int entries = NumFcaEntries;
    if (entries < 1)
        return false;
    for (int entry = 0; entry < entries; ++entry) {
        tyxFCDeviceInfo record;
        if (!openAndRead(entry, record))
            continue;
        // Closed before the comparison, so the early return below leaves no adapter open.
        closeAdapter(record.getAdapterHandle());
        if (portStateMap.empty())
            continue;
        // An entry the rebuild has not stored starts as unknown, so it counts as a change unless
        // its port state is unknown as well.
        auto stored = portStateMap.try_emplace(entry, TYX_STATE_UNKNOWN).first;
        if (record.gettyxFCStatus().getFCDeviceState() != stored->second)
            return true;
    }
    return false;
}

// Health decides whether there is an event, and the new state then decides which. Online to
// Offline moves health from OK to Warning and gives 385; Linkdown to Error stays Critical and
// gives 0. In the first rebuild prevFCDeviceList is empty, so no event results.
std::pair<std::string, int> FCResourceManager::compareStatus(
    std::string wwnn, TYX_RESOURCE_HEALTH health, TYX_RESOURCE_STATE state)
{
    for (const tyxFCDeviceInfo& previous : prevFCDeviceList) {
        if (previous.gettyxFCWWNN() != wwnn)
            continue;
        tyxFCDeviceStatusInfo before = previous.gettyxFCStatus();
        std::string stateName = tyxResourceStateMap[before.getFCDeviceState()];
        if (before.getFCDeviceHealth() == health)
            return { stateName, 0 };
        switch (state) {
        case TYX_STATE_ONLINE:
            return { stateName, portOnline };
        case TYX_STATE_OFFLINE:
            return { stateName, portOffline };
        case TYX_STATE_LINKDOWN:
            return { stateName, portLinkDown };
        case TYX_STATE_ERROR:
            return { stateName, portFailed };
        // Bypassed, diagnostic, loopback and unknown states raise nothing, even when the health
        // changed.
        default:
            return { stateName, 0 };
        }
    }
    return { "", 0 };
}

std::string FCResourceManager::getDescription(int id)
{
    switch (id) {
    // generateTestEvent passes 0 here, whichever id it raises.
    case 0:
        return "Injected Event";
    case portOffline:
        return "The Fibre Channel device port has gone offline. Refer to /var/log/messages for further "
               "details.";
    case portLinkDown:
        return "Fibre channel device port has changed to a state of link down. Check the FC cabling to this "
               "port.";
    case portFailed:
        return "The Fibre Channel device port has failed. Refer to /var/log/messages for further details.";
    default:
        return "";
    }
}

// The record is taken by value, which gives jsonInventory the non-const object it asks for without
// touching the caller's.
Json::Value FCResourceManager::getVariableData(tyxFCDeviceInfo record, int id)
{
    Json::Value data;
    jsonInventory(data, record);
    Json::Value variableData(Json::objectValue);
    variableData["Type"] = "FibreChannelDevice";
    variableData["Data"] = data;
    variableData["EventInfo"] = getDescription(id);
    return variableData;
}

// Needs a record that getFcHbaData has already filled, since the location, part number and event
// data are taken from it.
void FCResourceManager::raisePortEvent(int id, tyxFCDeviceInfo& record)
{
    // Delivered under mlock: the events of one rebuild go out in entry order.
    tyxEventHandler().generateEvent(
        tyxEvent(id, record.gettyxFCOemPhyLoc().getFCPhysicalLocation(), eventModule, isServiceEvent(id),
            tyxUtils().getTime(), record.gettyxFCPartNumber(), getVariableData(record, id), "TYX"));
}

// The requested id sets the event and its service flag, while the 0 given to getVariableData sets
// the text: id 386 goes out as a service event reading "Injected Event".
void FCResourceManager::generateTestEvent(int id, std::string location)
{
    tyxFCDeviceInfo sample;
    sample.settyxFCModel("KORV MX3300A 16Gb 2P FC HBA");
    sample.settyxFCSerialNumber("QZ48317K2T");
    sample.settyxFCPartNumber("R7K31C");
    sample.settyxFCFirmwareVersion("6.12.40 (b3a7)");
    sample.settyxFCRomVersion("2.17");
    sample.settyxFCWWPN("3c:29:06:5b:7d:18:e4:20");
    sample.settyxFCWWNN("3c:29:06:5b:7d:18:e4:21");
    sample.settyxOemPhyLoc(location);
    tyxEventHandler().generateEvent(tyxEvent(id, location, eventModule, isServiceEvent(id),
        tyxUtils().getTime(), "NOT AVAILABLE", getVariableData(sample, 0), "TYX-CLI"));
}
