/*
 * Turns a volume's record and its member drives, as the two public fields hold them at the time of
 * the call, into the nested JSON of an event.
 */
#include "raid/tyxLogicalDiskExtInfo.h"

Json::Value tyxLogicalDiskExtInfo::getVariableData() const
{
    Json::Value data(Json::objectValue);
    data["DurableName"] = volumeInfo.getDurableName();
    data["VolumeType"] = volumeInfo.getRAIDLevel();
    // The cast selects jsoncpp's 64-bit unsigned constructor, so large capacities are kept whole
    // and the overload is unambiguous.
    data["CapacityBytes"] = Json::UInt64(volumeInfo.getCapacityBytes());
    for (const tyxDiskInfo& drive : memberDrives) {
        Json::Value member(Json::objectValue);
        member["SerialNumber"] = drive.getSerialNumber();
        member["PartNumber"] = drive.getPartNumber();
        member["Model"] = drive.getModel();
        member["CapacityBytes"] = Json::UInt64(drive.getCapacityBytes());
        member["Protocol"] = drive.getProtocol();
        member["MediaType"] = drive.getMediaType();
        member["Revision"] = drive.getRevision();
        member["Oem"]["Slot"] = drive.getSlot();
        member["Oem"]["PhysicalLocation"] = drive.getPhysicalLocation();
        // Appending to a member that does not exist yet creates the array, which is why "Drives"
        // is missing when the loop does not run.
        data["Drives"].append(member);
    }
    data["Oem"]["DeviceName"] = volumeInfo.getDeviceName();
    Json::Value payload(Json::objectValue);
    payload["Type"] = "Volume";
    payload["Data"] = data;
    payload["EventInfo"] = volumeInfo.getEventInfoString();
    return payload;
}

Json::Value tyxLogicalDiskExtInfo::getInventoryData() const
{
    return Json::Value();
}
