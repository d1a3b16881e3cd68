/*
 * Builds the JSON views of the storage records and edits their port and member lists. For a
 * controller, drive, volume or enclosure, the variable view first has the matching
 * inventory-object function read the getters into a new object, with the status and the "Oem"
 * part's view nested in it; devicePayload then drops the status and wraps what is left with a type
 * and an event text. The indexed list methods check their index through one shared helper, so a
 * bad index ends in a log line instead of an out-of-range access.
 */
#include "storage/tyxStorageInventory.h"

#include "core/Log.h"
#include "core/Logger.h"

namespace {

constexpr const char* moduleTag = "STOR_CTLR";

// Index operations beyond a list's end are a caller's mistake: logged, and
// nothing changes.
template <typename T>
bool inRange(const std::vector<T>& list, unsigned long index, const char* operation)
{
    // With three entries, index 2 passes and 3 is refused; an empty list refuses every index. A
    // negative number from a caller arrives as a huge unsigned value and is refused as well.
    if (index < list.size())
        return true;
    TYX_LOG_WARNING(moduleTag, "%s: index %lu beyond the %zu entries of the list.", operation, index, list.size());
    return false;
}

bool debugLogOn()
{
    // Exactly 1 counts as on. The level is asked for on each call and not kept here.
    return CoreLogging::Logger::getInstance()->getDebugLoglevel() == 1;
}

}  // namespace

// ---- JSON views of the parts ----

Json::Value tyxInventoryBase::getVariableData() const
{
    // A default Json::Value is null, not an empty object, so a caller can tell a part without a
    // view from one whose fields are empty.
    return Json::Value();
}

Json::Value tyxInventoryBase::getInventoryData() const
{
    return Json::Value();
}

Json::Value tyxStatusInfo::getVariableData() const
{
    return tyx::statusObject(getState(), getHealth());
}

Json::Value tyxStatusInfo::getInventoryData() const
{
    return tyx::statusObject(getState(), getHealth());
}

Json::Value tyxDiskStatusInfo::getVariableData() const
{
    // Without the qualifier the call would be virtual and, on a plain tyxDiskStatusInfo, come back
    // here without end.
    return tyxStatusInfo::getVariableData();
}

Json::Value tyxDiskStatusInfo::getInventoryData() const
{
    // Replaces the status object of tyxStatusInfo with null; driveInventoryObject reads state and
    // health itself and does not need this view.
    return Json::Value();
}

Json::Value tyxIOControllerPhyLoc::getVariableData() const
{
    Json::Value view(Json::objectValue);
    view["PhysicalLocation"] = getPhysicalLocation();
    view["Description"] = getDescription();
    return view;
}

Json::Value tyxIOControllerPhyLoc::getInventoryData() const
{
    return Json::Value();
}

Json::Value tyxDiskPhyLoc::getVariableData() const
{
    Json::Value view(Json::objectValue);
    view["Slot"] = getSlot();
    view["PhysicalLocation"] = getPhysicalLocation();
    return view;
}

Json::Value tyxDiskPhyLoc::getInventoryData() const
{
    return Json::Value();
}

Json::Value tyxLogicalDiskOEMInfo::getVariableData() const
{
    Json::Value view(Json::objectValue);
    view["DeviceName"] = getDeviceName();
    return view;
}

Json::Value tyxLogicalDiskOEMInfo::getInventoryData() const
{
    return Json::Value();
}

Json::Value tyxStorageEnclosureOEMInfo::getVariableData() const
{
    Json::Value view(Json::objectValue);
    view["Box"] = Json::Int(getBox());
    view["PhysicalLocation"] = getPhysicalLocation();
    // Both views of the enclosure record embed this object as "Oem", so a change of the debug
    // level alone changes their JSON, which matters wherever views are compared.
    if (debugLogOn()) {
        view["BayCount"] = Json::Int(getBayCount());
        view["SegmentCount"] = Json::Int(getSegmentCount());
    }
    return view;
}

Json::Value tyxStorageEnclosureOEMInfo::getInventoryData() const
{
    return tyxStorageEnclosureOEMInfo::getVariableData();
}

Json::Value tyxStorageControllerPortInfo::getVariableData() const
{
    return Json::Value();
}

Json::Value tyxStorageControllerPortInfo::getInventoryData() const
{
    return Json::Value();
}

// ---- Records ----
// A part's view is called qualified: an unqualified call would reach the
// record's own override again and recurse.

Json::Value tyxStorageControllerInfo::getVariableData() const
{
    // The inventory object is a temporary built for this call, so stripping its status leaves the
    // record as it was.
    return tyx::devicePayload("Controller", tyx::controllerInventoryObject(*this), getEventInfoString());
}

Json::Value tyxStorageControllerInfo::getInventoryData() const
{
    return Json::Value();
}

std::vector<tyxStorageControllerPortInfo> tyxStorageControllerInfo::getControllerPortVector() const
{
    // The caller gets a copy; a changed port must go back through setControllerPort to reach the
    // record.
    return ports;
}

tyxStorageControllerPortInfo tyxStorageControllerInfo::getControllerPort(unsigned long index) const
{
    if (!inRange(ports, index, "getControllerPort"))
        return {};
    return ports[index];
}

void tyxStorageControllerInfo::setControllerPort(unsigned long index, const tyxStorageControllerPortInfo& port)
{
    if (inRange(ports, index, "setControllerPort"))
        ports[index] = port;
}

void tyxStorageControllerInfo::addControllerPort(const tyxStorageControllerPortInfo& port)
{
    // The sysfs path is not compared with the ports already listed, so adding the same port twice
    // gives two entries.
    ports.push_back(port);
}

void tyxStorageControllerInfo::clearControllerPortList()
{
    ports.clear();
}

unsigned long tyxStorageControllerInfo::getControllerPortListSize() const
{
    return ports.size();
}

void tyxStorageControllerInfo::deleteControllerPort(unsigned long index)
{
    // Removing index 1 of A, B, C moves C from 2 to 1, so a loop that deletes while counting
    // upwards must not advance after a removal, or it skips C.
    if (inRange(ports, index, "deleteControllerPort"))
        ports.erase(ports.begin() + static_cast<std::ptrdiff_t>(index));
}

Json::Value tyxDiskInfo::getVariableData() const
{
    return tyx::devicePayload("Drive", tyx::driveInventoryObject(*this), getEventInfoString());
}

Json::Value tyxDiskInfo::getInventoryData() const
{
    return Json::Value();
}

Json::Value tyxLogicalDiskInfo::getVariableData() const
{
    return tyx::devicePayload("Volume", tyx::volumeInventoryObject(*this), getEventInfoString());
}

Json::Value tyxLogicalDiskInfo::getInventoryData() const
{
    return Json::Value();
}

std::vector<std::string> tyxLogicalDiskInfo::getPhysicalDiskVector() const
{
    return members;
}

std::string tyxLogicalDiskInfo::getPhysicalDisk(unsigned long index) const
{
    if (!inRange(members, index, "getPhysicalDisk"))
        return {};
    return members[index];
}

void tyxLogicalDiskInfo::setPhysicalDisk(unsigned long index, const std::string& member)
{
    if (inRange(members, index, "setPhysicalDisk"))
        members[index] = member;
}

void tyxLogicalDiskInfo::addPhysicalDisk(const std::string& member)
{
    members.push_back(member);
}

void tyxLogicalDiskInfo::clearPhysicalDiskList()
{
    members.clear();
}

unsigned long tyxLogicalDiskInfo::getPhysicalDiskListSize() const
{
    return members.size();
}

void tyxLogicalDiskInfo::deletePhysicalDisk(unsigned long index)
{
    if (inRange(members, index, "deletePhysicalDisk"))
        members.erase(members.begin() + static_cast<std::ptrdiff_t>(index));
}

Json::Value tyxStorageEnclosureInfo::getVariableData() const
{
    // The enclosure record has no event text field, hence the empty string.
    return tyx::devicePayload("StorageEnclosure", tyx::enclosureInventoryObject(*this), "");
}

Json::Value tyxStorageEnclosureInfo::getInventoryData() const
{
    // Unlike the payload's "Data", this object keeps its "Status".
    return tyx::enclosureInventoryObject(*this);
}

namespace tyx {

Json::Value statusObject(int state, int health)
{
    Json::Value status(Json::objectValue);
    status["State"] = stateName(state);
    status["Health"] = healthName(health);
    return status;
}

Json::Value devicePayload(const char* type, Json::Value inventoryObject, const std::string& eventInfo)
{
    // Only the top-level "Status" goes; removing an absent member does nothing. The value must be
    // an object or null, as JsonCpp does not accept removeMember on other types.
    inventoryObject.removeMember("Status");
    Json::Value payload(Json::objectValue);
    payload["Type"] = type;
    payload["Data"] = std::move(inventoryObject);
    payload["EventInfo"] = eventInfo;
    return payload;
}

// The ports, ChipsetID and BoardID are not written, so a change in them alone does not show in
// this object.
Json::Value controllerInventoryObject(const tyxStorageControllerInfo& controller)
{
    Json::Value object(Json::objectValue);
    object["Model"] = controller.getModel();
    object["SerialNumber"] = controller.getSerialNumber();
    object["PartNumber"] = controller.getPartNumber();
    object["FirmwareVersion"] = controller.getFirmwareVersion();
    object["Protocol"] = controller.getProtocol();
    object["Status"] = statusObject(controller.getState(), controller.getHealth());
    object["Oem"] = controller.tyxIOControllerPhyLoc::getVariableData();
    return object;
}

// DeviceMissing is not looked at: a placeholder drive gets a full object too, and leaving it out
// is up to the caller.
Json::Value driveInventoryObject(const tyxDiskInfo& drive)
{
    Json::Value object(Json::objectValue);
    object["SerialNumber"] = drive.getSerialNumber();
    object["PartNumber"] = drive.getPartNumber();
    object["Model"] = drive.getModel();
    // The 64-bit type keeps a 4 TB drive's 4000000000000 bytes whole; an unsigned 32-bit number
    // ends at 4294967295.
    object["CapacityBytes"] = Json::UInt64(drive.getCapacityBytes());
    object["Protocol"] = drive.getProtocol();
    object["MediaType"] = drive.getMediaType();
    object["Revision"] = drive.getRevision();
    object["Status"] = statusObject(drive.getState(), drive.getHealth());
    object["Oem"] = drive.tyxDiskPhyLoc::getVariableData();
    return object;
}

Json::Value volumeInventoryObject(const tyxLogicalDiskInfo& volume)
{
    Json::Value object(Json::objectValue);
    object["DurableName"] = volume.getDurableName();
    object["VolumeType"] = volume.getRAIDLevel();
    object["CapacityBytes"] = Json::UInt64(volume.getCapacityBytes());
    // The first append turns the new null member into an array, so members A and B give ["A", "B"]
    // in list order. The loop runs over a copy that lives until it ends.
    for (const std::string& member : volume.getPhysicalDiskVector())
        object["Drives"].append(member);
    object["Status"] = statusObject(volume.getState(), volume.getHealth());
    object["Oem"] = volume.tyxLogicalDiskOEMInfo::getVariableData();
    return object;
}

Json::Value enclosureInventoryObject(const tyxStorageEnclosureInfo& enclosure)
{
    Json::Value object(Json::objectValue);
    object["FirmwareVersion"] = enclosure.getFirmwareVersion();
    object["Model"] = enclosure.getModel();
    // This is the enclosure's own type text; in a payload it sits inside "Data", apart from the
    // outer "Type" that devicePayload sets.
    object["Type"] = enclosure.getType();
    object["PartNumber"] = enclosure.getPartNumber();
    object["SerialNumber"] = enclosure.getSerialNumber();
    object["Status"] = statusObject(enclosure.getState(), enclosure.getHealth());
    object["Oem"] = enclosure.tyxStorageEnclosureOEMInfo::getVariableData();
    return object;
}

}  // namespace tyx
