/*
 * Keeps what is known about one Fibre Channel adapter entry, with defaults that can be read before
 * anything is filled in. State and health sit together in a small status object and the location
 * code in another; the record writes both through its own setters and hands them out as copies.
 * Most texts are std::string, but the adapter name lives in a fixed buffer with its own length
 * rule. There is no locking and no check of values.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "daemon/ResourceState.h"

// State and health of an adapter's port; both "Unknown" when made.
class tyxFCDeviceStatusInfo {
public:
    // State and health are independent here; neither setter adjusts the other. Through the record
    // they are written together by settyxFCStatus.
    TYX_RESOURCE_STATE getFCDeviceState() const { return state; }
    void setFCDeviceState(TYX_RESOURCE_STATE value) { state = value; }
    TYX_RESOURCE_HEALTH getFCDeviceHealth() const { return health; }
    void setFCDeviceHealth(TYX_RESOURCE_HEALTH value) { health = value; }

private:
    TYX_RESOURCE_STATE state = TYX_STATE_UNKNOWN;
    TYX_RESOURCE_HEALTH health = TYX_HEALTH_UNKNOWN;
};

// A physical-location code; "Not Available" when made.
class tyxFCDevicePhyLoc {
public:
    void setFCPhysicalLocation(std::string value) { location = std::move(value); }
    std::string getFCPhysicalLocation() const { return location; }

private:
    std::string location = "Not Available";
};

// The record of one adapter entry. Texts read "Not Available" until filled.
class tyxFCDeviceInfo {
public:
    static constexpr size_t nameSize = 128;  // with the terminator

    // Nothing fills the port count: one entry stands for an adapter,
    // whatever its number of ports.
    uint32_t getPortCount() const { return portCount; }
    void setPortCount(uint32_t value) { portCount = value; }
    uint32_t getAdapterIndex() const { return adapterIndex; }
    void setAdapterIndex(uint32_t value) { adapterIndex = value; }
    uint32_t getAdapterHandle() const { return adapterHandle; }
    void setAdapterHandle(uint32_t value) { adapterHandle = value; }
    // Builds the string up to the first terminator, so it relies on the buffer always holding one.
    // Until a name is set this gives an empty text, not "Not Available".
    std::string getAdapterName() const { return adapterName; }
    // Keeps at most 127 characters.
    void setAdapterName(const std::string& value)
    {
        // One byte is held back for the terminator: a 200-character name is cut to 127 and ends at
        // index 127, while a 5-character name ends at index 5.
        size_t length = std::min(value.size(), nameSize - 1);
        std::memcpy(adapterName, value.data(), length);
        // memcpy adds no terminator. Without this line, the tail of a longer earlier name would
        // show behind a shorter new one.
        adapterName[length] = '\0';
    }

    void settyxFCSlot(std::string value) { slot = std::move(value); }
    std::string gettyxFCSlot() const { return slot; }
    void settyxFCModel(std::string value) { model = std::move(value); }
    std::string gettyxFCModel() const { return model; }
    void settyxFCSerialNumber(std::string value) { serialNumber = std::move(value); }
    std::string gettyxFCSerialNumber() const { return serialNumber; }
    void settyxFCPartNumber(std::string value) { partNumber = std::move(value); }
    std::string gettyxFCPartNumber() const { return partNumber; }
    void settyxFCFirmwareVersion(std::string value) { firmwareVersion = std::move(value); }
    std::string gettyxFCFirmwareVersion() const { return firmwareVersion; }
    void settyxFCRomVersion(std::string value) { romVersion = std::move(value); }
    std::string gettyxFCRomVersion() const { return romVersion; }
    void settyxFCWWPN(std::string value) { wwpn = std::move(value); }
    std::string gettyxFCWWPN() const { return wwpn; }
    void settyxFCWWNN(std::string value) { wwnn = std::move(value); }
    std::string gettyxFCWWNN() const { return wwnn; }
    void settyxFCDescription(std::string value) { description = std::move(value); }
    std::string gettyxFCDescription() const { return description; }
    // Replaces both values in one call, but not atomically: a reader on another thread could see
    // the new state with the old health unless the caller locks.
    void settyxFCStatus(TYX_RESOURCE_STATE state, TYX_RESOURCE_HEALTH health)
    {
        status.setFCDeviceState(state);
        status.setFCDeviceHealth(health);
    }
    // Returns a copy, so calling a setter on the result does not change the record; use
    // settyxFCStatus for that.
    tyxFCDeviceStatusInfo gettyxFCStatus() const { return status; }
    void settyxOemPhyLoc(std::string value) { physicalLocation.setFCPhysicalLocation(std::move(value)); }
    tyxFCDevicePhyLoc gettyxFCOemPhyLoc() const { return physicalLocation; }

private:
    uint32_t portCount = 0;
    // Zero is also a possible index, so it does not show by itself whether the entry was filled.
    uint32_t adapterIndex = 0;
    uint32_t adapterHandle = 0;
    // Zero-filled, so getAdapterName finds a terminator even before the first set.
    char adapterName[nameSize] = {};
    std::string slot = "Not Available";
    std::string model = "Not Available";
    std::string serialNumber = "Not Available";
    std::string partNumber = "Not Available";
    std::string firmwareVersion = "Not Available";
    std::string romVersion = "Not Available";
    std::string wwpn = "Not Available";
    std::string wwnn = "Not Available";
    std::string description = "Not Available";
    tyxFCDeviceStatusInfo status;
    tyxFCDevicePhyLoc physicalLocation;
};
