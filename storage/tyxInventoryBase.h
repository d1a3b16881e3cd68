#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <json/value.h>

#include "daemon/ResourceState.h"

// A virtual getter and setter of one field: get<Name>() returns a copy,
// set<Name>(value) assigns. Drivers may override either.
#define TYX_INVENTORY_FIELD(Type, Name, member)                                                              \
    virtual Type get##Name() const { return member; }                                                         \
    virtual void set##Name(Type value) { member = std::move(value); }

// One-byte enclosure type; only a chassis-internal enclosure (a drive
// backplane inside the server) has a meaning of its own.
enum TYX_STORAGE_ENCLOSURE_TYPE : uint8_t {
    TYX_ENCLOSURE_TYPE_UNKNOWN = 0,
    TYX_ENCLOSURE_TYPE_CHASSIS_INTERNAL = 1,
};

// The virtual base of every storage inventory part and record: the event
// payload and the inventory view of the object. A record names it as a
// virtual base beside its two parts, so it has one pair of views, its own.
class tyxInventoryBase {
public:
    // The event payload ("VariableData"); null here.
    virtual Json::Value getVariableData() const;
    // The inventory view; null here.
    virtual Json::Value getInventoryData() const;
    virtual ~tyxInventoryBase() = default;
};

// State and health of a device, with what the RAID drivers' event handling
// last reported for it. Both views: {"State", "Health"}.
class tyxStatusInfo : public virtual tyxInventoryBase {
public:
    Json::Value getVariableData() const override;
    Json::Value getInventoryData() const override;

    TYX_INVENTORY_FIELD(TYX_RESOURCE_STATE, State, state)
    TYX_INVENTORY_FIELD(TYX_RESOURCE_HEALTH, Health, health)
    TYX_INVENTORY_FIELD(TYX_RESOURCE_STATE, EventState, eventState)
    TYX_INVENTORY_FIELD(TYX_RESOURCE_HEALTH, EventHealth, eventHealth)

private:
    TYX_RESOURCE_STATE state = TYX_STATE_UNKNOWN;
    TYX_RESOURCE_HEALTH health = TYX_HEALTH_UNKNOWN;
    TYX_RESOURCE_STATE eventState = TYX_STATE_UNKNOWN;
    TYX_RESOURCE_HEALTH eventHealth = TYX_HEALTH_UNKNOWN;
};

// The status part of a physical drive; its inventory view is null.
class tyxDiskStatusInfo : public virtual tyxInventoryBase, public tyxStatusInfo {
public:
    Json::Value getVariableData() const override;
    Json::Value getInventoryData() const override;
};

// The location part of a controller. Payload view: {"PhysicalLocation",
// "Description"}; inventory view null.
class tyxIOControllerPhyLoc : public virtual tyxInventoryBase {
public:
    Json::Value getVariableData() const override;
    Json::Value getInventoryData() const override;

    TYX_INVENTORY_FIELD(std::string, PhysicalLocation, physicalLocation)
    // "PCI " and the PCI address, then a blank and the GeoID when it is known.
    TYX_INVENTORY_FIELD(std::string, Description, description)

private:
    std::string physicalLocation;
    std::string description;
};

// The location part of a physical drive. Payload view: {"Slot",
// "PhysicalLocation"}; inventory view null.
class tyxDiskPhyLoc : public virtual tyxInventoryBase {
public:
    Json::Value getVariableData() const override;
    Json::Value getInventoryData() const override;

    TYX_INVENTORY_FIELD(std::string, Slot, slot)
    TYX_INVENTORY_FIELD(std::string, PhysicalLocation, physicalLocation)
    TYX_INVENTORY_FIELD(int32_t, ATADeviceNumber, ataDeviceNumber)

private:
    std::string slot = "-1";
    std::string physicalLocation;
    int32_t ataDeviceNumber = -1;
};

// The OEM part of a logical volume. Payload view: {"DeviceName"};
// inventory view null.
class tyxLogicalDiskOEMInfo : public virtual tyxInventoryBase {
public:
    Json::Value getVariableData() const override;
    Json::Value getInventoryData() const override;

    TYX_INVENTORY_FIELD(std::string, DeviceName, deviceName)

private:
    std::string deviceName;
};

// The OEM part of a storage enclosure. Both views: {"Box",
// "PhysicalLocation"}, and "BayCount" and "SegmentCount" while debug
// logging is on.
class tyxStorageEnclosureOEMInfo : public virtual tyxInventoryBase {
public:
    Json::Value getVariableData() const override;
    Json::Value getInventoryData() const override;

    TYX_INVENTORY_FIELD(int32_t, BayCount, bayCount)
    // The backplane number; -1 while none is known.
    TYX_INVENTORY_FIELD(int32_t, Box, box)
    TYX_INVENTORY_FIELD(std::string, PhysicalLocation, physicalLocation)
    TYX_INVENTORY_FIELD(std::string, ControllerPCILocation, controllerPCILocation)
    TYX_INVENTORY_FIELD(TYX_STORAGE_ENCLOSURE_TYPE, EnclosureType, enclosureType)
    TYX_INVENTORY_FIELD(int32_t, SegmentCount, segmentCount)

private:
    int32_t bayCount = 0;
    int32_t box = -1;
    std::string physicalLocation;
    std::string controllerPCILocation;
    TYX_STORAGE_ENCLOSURE_TYPE enclosureType = TYX_ENCLOSURE_TYPE_UNKNOWN;
    int32_t segmentCount = 1;
};
