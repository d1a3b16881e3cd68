#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "storage/tyxInventoryBase.h"

// The storage inventory records: plain values, copied deeply (lists
// included) and stored in vectors by value. Each names tyxInventoryBase as a
// virtual base beside its two parts and overrides both views; a view reads
// every field through the record's virtual getters.
//
// Index operations on the port and member lists need an index below the
// list's size; a call beyond it is logged and changes nothing (a getter
// then returns a default value).

// One SCSI host port of a controller; both views are null (a port's status
// reaches the inventory through the controller's).
class tyxStorageControllerPortInfo : public virtual tyxInventoryBase, public tyxStatusInfo {
public:
    Json::Value getVariableData() const override;
    Json::Value getInventoryData() const override;

    // The port's sysfs path; ports are matched by it.
    TYX_INVENTORY_FIELD(std::string, OSInstanceName, osInstanceName)
    TYX_INVENTORY_FIELD(std::string, DriverName, driverName)
    // When the port was first seen in recovery (seconds since the epoch); 0
    // while it is not in recovery.
    TYX_INVENTORY_FIELD(int64_t, LastRecoveryTimestamp, lastRecoveryTimestamp)
    TYX_INVENTORY_FIELD(int32_t, ATADeviceNumber, ataDeviceNumber)

private:
    std::string osInstanceName;
    std::string driverName;
    int64_t lastRecoveryTimestamp = 0;
    int32_t ataDeviceNumber = -1;
};

// One storage controller. Payload: {"Type": "Controller", "Data", "EventInfo"};
// inventory view null (the storage manager writes the inventory object).
class tyxStorageControllerInfo : public virtual tyxInventoryBase,
                                 public tyxStatusInfo,
                                 public tyxIOControllerPhyLoc {
public:
    Json::Value getVariableData() const override;
    Json::Value getInventoryData() const override;

    TYX_INVENTORY_FIELD(std::string, Model, model)
    TYX_INVENTORY_FIELD(std::string, SerialNumber, serialNumber)
    TYX_INVENTORY_FIELD(std::string, PartNumber, partNumber)
    TYX_INVENTORY_FIELD(std::string, FirmwareVersion, firmwareVersion)
    TYX_INVENTORY_FIELD(std::string, Protocol, protocol)
    // PCI device id << 16 | vendor id.
    TYX_INVENTORY_FIELD(uint32_t, ChipsetID, chipsetID)
    // PCI subsystem device id << 16 | subsystem vendor id.
    TYX_INVENTORY_FIELD(uint32_t, BoardID, boardID)

    virtual std::vector<tyxStorageControllerPortInfo> getControllerPortVector() const;
    virtual tyxStorageControllerPortInfo getControllerPort(unsigned long index) const;
    // Every field of port, to the entry at index.
    virtual void setControllerPort(unsigned long index, const tyxStorageControllerPortInfo& port);
    virtual void addControllerPort(const tyxStorageControllerPortInfo& port);
    virtual void clearControllerPortList();
    virtual unsigned long getControllerPortListSize() const;
    // Later entries move down one place.
    virtual void deleteControllerPort(unsigned long index);

    // The text of the controller's last status-change event.
    TYX_INVENTORY_FIELD(std::string, EventInfoString, eventInfo)

private:
    std::string model;
    std::string serialNumber;
    std::string partNumber;
    std::string firmwareVersion;
    std::string protocol;
    uint32_t chipsetID = 0;
    uint32_t boardID = 0;
    std::vector<tyxStorageControllerPortInfo> ports;
    std::string eventInfo;
};

// One physical drive. Payload: {"Type": "Drive", "Data", "EventInfo"};
// inventory view null.
class tyxDiskInfo : public virtual tyxInventoryBase, public tyxDiskStatusInfo, public tyxDiskPhyLoc {
public:
    Json::Value getVariableData() const override;
    Json::Value getInventoryData() const override;

    TYX_INVENTORY_FIELD(std::string, SerialNumber, serialNumber)
    TYX_INVENTORY_FIELD(std::string, PartNumber, partNumber)
    TYX_INVENTORY_FIELD(std::string, Model, model)
    TYX_INVENTORY_FIELD(uint64_t, CapacityBytes, capacityBytes)
    TYX_INVENTORY_FIELD(std::string, Protocol, protocol)
    TYX_INVENTORY_FIELD(std::string, MediaType, mediaType)
    TYX_INVENTORY_FIELD(std::string, Revision, revision)
    TYX_INVENTORY_FIELD(std::string, OSDeviceName, osDeviceName)
    // The drive's SCSI device entry (host:channel:target:lun).
    TYX_INVENTORY_FIELD(std::string, OSSCSILink, osScsiLink)
    // An open descriptor of the drive's SCSI generic node, -1 when none is.
    TYX_INVENTORY_FIELD(int32_t, OSSGHandle, osSgHandle)
    TYX_INVENTORY_FIELD(int32_t, ATAMajorRevision, ataMajorRevision)
    TYX_INVENTORY_FIELD(std::string, EventInfoString, eventInfo)
    TYX_INVENTORY_FIELD(bool, IfTempPageSupported, tempPageSupported)
    TYX_INVENTORY_FIELD(bool, IfSSDWearPageSupported, ssdWearPageSupported)
    // Not found by the latest discovery: a placeholder that reports leave out.
    TYX_INVENTORY_FIELD(bool, DeviceMissing, deviceMissing)

private:
    std::string serialNumber;
    std::string partNumber;
    std::string model;
    uint64_t capacityBytes = 0;
    std::string protocol;
    std::string mediaType;
    std::string revision;
    std::string osDeviceName;
    std::string osScsiLink;
    int32_t osSgHandle = -1;
    int32_t ataMajorRevision = 0;
    std::string eventInfo;
    bool tempPageSupported = true;
    bool ssdWearPageSupported = true;
    bool deviceMissing = false;
};

// One logical volume. Payload: {"Type": "Volume", "Data", "EventInfo"};
// inventory view null.
class tyxLogicalDiskInfo : public virtual tyxInventoryBase, public tyxStatusInfo, public tyxLogicalDiskOEMInfo {
public:
    Json::Value getVariableData() const override;
    Json::Value getInventoryData() const override;

    // The volume's unique identifier; volumes are matched by it.
    TYX_INVENTORY_FIELD(std::string, DurableName, durableName)
    TYX_INVENTORY_FIELD(std::string, RAIDLevel, raidLevel)
    TYX_INVENTORY_FIELD(uint64_t, CapacityBytes, capacityBytes)

    // The member drives, one text each.
    virtual std::vector<std::string> getPhysicalDiskVector() const;
    virtual std::string getPhysicalDisk(unsigned long index) const;
    virtual void setPhysicalDisk(unsigned long index, const std::string& member);
    virtual void addPhysicalDisk(const std::string& member);
    virtual void clearPhysicalDiskList();
    virtual unsigned long getPhysicalDiskListSize() const;
    // Later entries move down one place.
    virtual void deletePhysicalDisk(unsigned long index);

    TYX_INVENTORY_FIELD(std::string, Description, description)
    TYX_INVENTORY_FIELD(std::string, LogicalDiskID, logicalDiskID)
    TYX_INVENTORY_FIELD(std::string, EventInfoString, eventInfo)
    TYX_INVENTORY_FIELD(bool, DeviceMissing, deviceMissing)
    // The driver has seen the volume's deletion: its placeholder is dropped.
    TYX_INVENTORY_FIELD(bool, DeletedEventReceived, deletedEventReceived)

private:
    std::string durableName;
    std::string raidLevel;
    uint64_t capacityBytes = 0;
    std::vector<std::string> members;
    std::string description;
    std::string logicalDiskID;
    std::string eventInfo;
    bool deviceMissing = false;
    bool deletedEventReceived = false;
};

// One storage enclosure. Payload: {"Type": "StorageEnclosure", "Data",
// "EventInfo": ""}; the inventory view is its inventory object.
class tyxStorageEnclosureInfo : public virtual tyxInventoryBase,
                                public tyxStatusInfo,
                                public tyxStorageEnclosureOEMInfo {
public:
    Json::Value getVariableData() const override;
    Json::Value getInventoryData() const override;

    TYX_INVENTORY_FIELD(std::string, FirmwareVersion, firmwareVersion)
    TYX_INVENTORY_FIELD(std::string, Model, model)
    // The enclosure type as text.
    TYX_INVENTORY_FIELD(std::string, Type, type)
    TYX_INVENTORY_FIELD(std::string, PartNumber, partNumber)
    TYX_INVENTORY_FIELD(std::string, SerialNumber, serialNumber)

private:
    std::string firmwareVersion;
    std::string model;
    std::string type;
    std::string partNumber;
    std::string serialNumber;
};

namespace tyx {

// The inventory objects the storage manager writes: identity fields,
// "Status" {"State", "Health"} and "Oem" (the location or OEM part's view).
Json::Value controllerInventoryObject(const tyxStorageControllerInfo& controller);
Json::Value driveInventoryObject(const tyxDiskInfo& drive);
// "Drives" (the member texts) only when the volume has members.
Json::Value volumeInventoryObject(const tyxLogicalDiskInfo& volume);
Json::Value enclosureInventoryObject(const tyxStorageEnclosureInfo& enclosure);

// {"State": name, "Health": name}; "Unknown" for bytes beyond the tables.
Json::Value statusObject(int state, int health);
// {"Type": type, "Data": inventory object without "Status", "EventInfo"}.
Json::Value devicePayload(const char* type, Json::Value inventoryObject, const std::string& eventInfo);

}  // namespace tyx
