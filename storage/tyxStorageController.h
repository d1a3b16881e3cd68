#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "storage/ItyxStorageController.h"

// Bits of tyxStorageController::controllerFlags.
inline constexpr uint32_t tyxControllerPortPollingOff = 1;
inline constexpr uint32_t tyxControllerDiskPollingOff = 2;
inline constexpr uint32_t tyxControllerEventsEnabled = 4;

// The base of every storage controller driver: its identity, port list,
// current and previous inventory snapshots under one recursive mutex, the
// snapshot getters, the drive and volume synchronisation and the drive
// status-change events. Drivers derive from it, use its fields directly and
// override what their management interface answers differently.
//
// Its own operations are those of the generic controller, which the generic
// factory claims from sysfs: the controller record and port states from
// /sys/class/scsi_host, the disks from /sys/class/scsi_device with their
// health over SG_IO, and the controller events 397 and 398.
class tyxStorageController : public ItyxStorageController {
public:
    // One reference (the creator's), not removed, a new device, no ports,
    // empty snapshots with state and health Unknown.
    tyxStorageController();
    // Releases the members only: takes no lock, raises nothing.
    ~tyxStorageController() override;

    // The claim function of the generic class: false (and *out null) when
    // the catalogue has no row for the ids; otherwise true with *out a new
    // controller holding one reference, or null when it could not be made.
    static bool claimDevice(unsigned int chipsetID, unsigned int boardID, std::string& pciLocation,
        bool firstDiscoveryPass, tyxStorageController** out);

    // Rebuilds the controller record from sysfs (a removed controller keeps
    // its last one), raises 397/398 when events are on and port polling is
    // not off, asks for a push when the firmware changed; copies it into
    // info. 0. Takes controllerMutex.
    int discoverInventory(tyxStorageControllerInfo& info) override;
    // Walks /sys/class/scsi_device for the disks behind the controller's
    // PCI function, identifies them, synchronises the list and hands out the
    // disks present (a removed controller: its last list). 0. Takes
    // controllerMutex for the whole walk, SG_IO included.
    int discoverPhysicalDiskInventory(std::vector<tyxDiskInfo>& drives) override;
    // Add nothing; 0.
    int discoverLogicalDiskInventory(std::vector<tyxLogicalDiskInfo>& volumes) override;
    int discoverStorageEnclosureInventory(std::vector<tyxStorageEnclosureInfo>& enclosures) override;
    // Same ids and the same PCI location text, byte for byte.
    bool isMatchingController(
        uint32_t chipsetID, uint32_t boardID, const char* pciLocation, const char* hostPath) override;

    // Sets the events-enabled bit; for a controller hot-added after the
    // factory's first pass, in the pass that found it, also judges it and
    // its drives against an Offline, Critical past. False when removed.
    bool enableEvents() override;
    // True, whatever controllerFlags holds.
    bool isEventsEnabled() override;
    // Clears the events-enabled bit under the mutex; false when removed.
    bool disableEvents() override;
    // With events on: the port states (unless port polling is off), then
    // the drives' health (unless disk polling is off), each under the mutex;
    // a change that raises an event invalidates the storage cache.
    void poll() override;
    // Marks the controller removed, every port and present drive Offline
    // and Critical (with the events where they are on), then releases the
    // list's reference after unlocking (the release may delete the object).
    // A second call changes and releases nothing.
    void processDeviceRemoval() override;
    // Takes over previous's controller records, drive lists and flags
    // (null: nothing). Locks this object's mutex, then previous's.
    void processDeviceAddition(ItyxStorageController* previous) override;

    uint32_t getChipsetID() override { return chipsetID; }
    uint32_t getBoardID() override { return boardID; }
    std::string getPciLocation() override { return pciLocation; }
    std::vector<std::string> getPortVector() override { return ports; }
    // Index operations beyond the list are logged and change nothing.
    std::string getPort(size_t index) override;
    void setPort(size_t index, const std::string& name) override;
    void addPort(const std::string& name) override;
    void clearPortList() override { ports.clear(); }
    size_t getPortListSize() override { return ports.size(); }
    void deletePort(size_t index) override;
    unsigned char getFamilyFlags() override { return familyFlags; }
    bool getNewDevice() override { return newDevice; }
    void setNewDevice(bool value) override { newDevice = value; }
    bool getFoundOnFirstDiscoveryPass() override { return foundOnFirstDiscoveryPass; }

    void getInventory(tyxStorageControllerInfo& info) override;
    tyxStorageControllerInfo getInventory() override;
    void getPhysicalDrivesInventory(std::vector<tyxDiskInfo>& drives) override;
    std::vector<tyxDiskInfo> getPhysicalDrivesInventory() override;
    void getLogicalDiskInventory(std::vector<tyxLogicalDiskInfo>& volumes) override;
    std::vector<tyxLogicalDiskInfo> getLogicalDiskInventory() override;
    void getStorageEnclosureInventory(std::vector<tyxStorageEnclosureInfo>& enclosures) override;
    std::vector<tyxStorageEnclosureInfo> getStorageEnclosureInventory() override;

    // The number after "/host" in the port's path; the number after "/ata"
    // in its link target. -1 when there is none. Take controllerMutex.
    int getHostNumberForControllerPort(size_t index) override;
    int getATADeviceNumberForControllerPort(size_t index) override;
    // The first port's firmware_revision / board_tracer text; empty when
    // there is none.
    std::string discoverFirmwareVersion() override;
    std::string discoverSerialNumber() override;
    // The port's state, health and recovery start from its "state"
    // attribute: a port in recovery counts as Running for 60 seconds. 0.
    int discoverControllerPortStatus(tyxStorageControllerPortInfo& port) override;
    // -1: no slot number known.
    int discoverPhysicalDiskSlotNumber(tyxDiskInfo& drive) override;
    // The drive's state, health and event text from its SCSI generic node
    // (its open handle, or the node opened and closed here): identity, then
    // health, temperature and wear by protocol. 0. The caller holds
    // controllerMutex.
    int discoverPhysicalDiskStatus(tyxDiskInfo& drive) override;
    // True: every disk is accepted.
    bool validatePhysicalDisk(tyxDiskInfo& drive) override;
    // The controller's state, health and event text from its port states.
    // 0. The caller holds controllerMutex.
    int computeControllerStatus() override;
    // The event text of a status kind: all ports online, or ports offline
    // (by the number of port records); empty for the rest.
    std::string formatControllerEventInfoString(STORAGE_EVENT_INFO_TYPE type) override;

    // Pairs the drives of the previous discovery with the current ones by
    // place, judges the status of paired and new drives, keeps a
    // placeholder (missing, Offline, Critical) for each drive that vanished,
    // asks for pushes, raises drive events when events are on and disk
    // polling is not off (controllerFlags & 6 == 4), and ends with the
    // previous list a copy of the current one. Caller holds controllerMutex.
    void synchronizePhysicalDrivesInventory() override;
    // Keeps a placeholder (missing) for each volume of the previous list
    // that the current one lacks, unless its deletion was seen. Caller holds
    // controllerMutex.
    void synchronizeLogicalDiskInventory() override;

    // The drive event check: 540 (back to Running), 539 (Predictive
    // failure), 538 (Failed, or Offline after Running or Predictive failure)
    // when the state changed and a valid location is at hand (current's
    // before previous's). True when it raised an event. Not virtual: a
    // driver's own check of the same form is never reached from here.
    bool generateEventOnStatusChange(tyxDiskInfo* current, tyxDiskInfo* previous);
    // The controller event check: 397 (health back to OK) or 398 (health
    // Critical) from the previous record to the current one, with the
    // hysteresis of lastControllerEvent, when both records have the same
    // valid location and the previous state is known. True when it raised
    // one. Not virtual; the caller holds controllerMutex.
    bool generateEventOnStatusChange();
    // Ports the controller supports, 0 here (the port total is then the
    // number of port records). Not virtual.
    size_t getMaxSupportedControllerPorts();

protected:
    uint32_t chipsetID = 0;
    uint32_t boardID = 0;
    std::string pciLocation;
    // Sysfs paths of the SCSI host ports ("/sys/class/scsi_host/hostN").
    std::vector<std::string> ports;
    unsigned char familyFlags = 0;
    bool newDevice = true;
    bool foundOnFirstDiscoveryPass = false;
    // The snapshots and controllerFlags are guarded by controllerMutex.
    tyxStorageControllerInfo controllerInventory;
    std::vector<tyxDiskInfo> physicalDrivesInventory;
    std::vector<tyxLogicalDiskInfo> logicalDiskInventory;
    std::vector<tyxStorageEnclosureInfo> storageEnclosureInventory;
    uint32_t controllerFlags = 0;
    tyxStorageControllerInfo prevControllerInventory;
    std::vector<tyxDiskInfo> prevPhysicalDrivesInventory;
    std::vector<tyxLogicalDiskInfo> prevLogicalDiskInventory;
    std::vector<tyxStorageEnclosureInfo> prevStorageEnclosureInventory;
    std::recursive_mutex controllerMutex;
    // -1 none sent yet, 0 the last was 397, 1 the last was 398.
    int32_t lastControllerEvent = -1;

    // Events are on and the polling bit pollingOff (port or disk) is clear.
    bool eventsOnWithout(uint32_t pollingOff) const
    {
        return (controllerFlags & (tyxControllerEventsEnabled | pollingOff)) == tyxControllerEventsEnabled;
    }

private:
    // A copy of a snapshot member, taken under controllerMutex.
    template <typename T> T lockedCopy(const T& member)
    {
        std::lock_guard lock(controllerMutex);
        return member;
    }
};

namespace tyx {

// A physical location that names a place: neither empty nor
// "FFFFFFFFFFFFFFFF".
bool isValidPhysicalLocation(const std::string& location);

}  // namespace tyx
