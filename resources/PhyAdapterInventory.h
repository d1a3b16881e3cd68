/*
 * Stores the texts and link speed of one network interface in a struct reached through setters and
 * getters. Setters take their value by copy and move it in; getters return copies, so changing a
 * result leaves the record as it was. Values are not checked, and none is derived from another.
 * The record has no lock of its own, so objects shared between threads need one outside, as
 * NICResourceManager has for its lists.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>

// The record of one Ethernet adapter (one network interface). State and
// health are held as their texts.
class PhyAdapterInventory {
public:
    struct PhysicalAdapterStruct {
        std::string NICModel;
        std::string SerialNumber;
        std::string PartNumber;
        std::string FirmVersion;
        std::string DeviceName;
        std::string MACAddress;
        // Needs its initializer: the strings start empty by themselves, while a plain integer
        // would start with an indeterminate value. A speed of 0 can therefore also mean that none
        // was set.
        int32_t Speed = 0;  // Mbit/s
        std::string PCIDescription;
        std::string PhyLocation;
        // State and health have separate setters, so a caller changing one must set the other to
        // keep a matching pair such as "Running" and "OK" from statusNames.
        std::string State;
        std::string Health;
        std::string LinkStatus;
        std::string IntfName;
    };

    void setNICModel(std::string value) { fields.NICModel = std::move(value); }
    std::string getNICModel() const { return fields.NICModel; }
    void setSerialNumber(std::string value) { fields.SerialNumber = std::move(value); }
    std::string getSerialNumber() const { return fields.SerialNumber; }
    void setPartNumber(std::string value) { fields.PartNumber = std::move(value); }
    std::string getPartNumber() const { return fields.PartNumber; }
    void setFirmVersion(std::string value) { fields.FirmVersion = std::move(value); }
    std::string getFirmVersion() const { return fields.FirmVersion; }
    void setDeviceName(std::string value) { fields.DeviceName = std::move(value); }
    std::string getDeviceName() const { return fields.DeviceName; }
    void setMACAddress(std::string value) { fields.MACAddress = std::move(value); }
    std::string getMACAddress() const { return fields.MACAddress; }
    void setSpeed(int32_t value) { fields.Speed = value; }
    int32_t getSpeed() const { return fields.Speed; }
    void setPCIDescription(std::string value) { fields.PCIDescription = std::move(value); }
    std::string getPCIDescription() const { return fields.PCIDescription; }
    void setPhyLocation(std::string value) { fields.PhyLocation = std::move(value); }
    std::string getPhyLocation() const { return fields.PhyLocation; }
    void setState(std::string value) { fields.State = std::move(value); }
    std::string getState() const { return fields.State; }
    void setHealth(std::string value) { fields.Health = std::move(value); }
    std::string getHealth() const { return fields.Health; }
    void setLinkStatus(std::string value) { fields.LinkStatus = std::move(value); }
    std::string getLinkStatus() const { return fields.LinkStatus; }
    void setIntfName(std::string value) { fields.IntfName = std::move(value); }
    std::string getIntfName() const { return fields.IntfName; }

private:
    PhysicalAdapterStruct fields;
};
