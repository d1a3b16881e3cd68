#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/tyxStorageInventory.h"

// The kind of status text asked of formatControllerEventInfoString: all
// ports online, some degraded (health Warning; no text), ports offline,
// removed or long in recovery (health Critical).
enum STORAGE_EVENT_INFO_TYPE {
    STORAGE_EVENT_INFO_PORTS_ONLINE = 1,
    STORAGE_EVENT_INFO_PORTS_DEGRADED = 2,
    STORAGE_EVENT_INFO_PORTS_OFFLINE = 3,
};

// The reference count and removed flag of every controller object. The
// creator holds the first reference; whoever is handed a controller holds
// one more and releases it when done. No lock is involved.
class tyxRemoveLock {
public:
    virtual ~tyxRemoveLock() = default;
    tyxRemoveLock(const tyxRemoveLock&) = delete;
    tyxRemoveLock& operator=(const tyxRemoveLock&) = delete;

    // One more reference for the caller.
    void addRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference. The release that takes the count from 1 to 0
    // deletes the object (through the virtual destructor): the caller must
    // not touch it afterwards, nor hold its mutex.
    void release()
    {
        if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    // Set once by the removal processing, never cleared.
    bool isRemoved() const { return removed.load(); }
    int32_t referenceCount() const { return refCount.load(std::memory_order_relaxed); }

protected:
    tyxRemoveLock() = default;
    // Sets the removed flag (with a full barrier); true when it was set already.
    bool markRemoved() { return removed.exchange(true); }

    std::atomic<bool> removed { false };
    std::atomic<int32_t> refCount { 1 };
};

// A storage controller as the storage manager and the factories reach it.
// Deleted only through release(). Operations that take a port index need an
// index below getPortListSize().
class ItyxStorageController : public tyxRemoveLock {
public:
    ~ItyxStorageController() override = default;

    // Discovery of the current inventory; 0 on success, negative on failure.
    virtual int discoverInventory(tyxStorageControllerInfo& info) = 0;
    virtual int discoverPhysicalDiskInventory(std::vector<tyxDiskInfo>& drives) = 0;
    virtual int discoverLogicalDiskInventory(std::vector<tyxLogicalDiskInfo>& volumes) = 0;
    virtual int discoverStorageEnclosureInventory(std::vector<tyxStorageEnclosureInfo>& enclosures) = 0;
    // Same ids and the same PCI location text; the host path is not compared.
    virtual bool isMatchingController(
        uint32_t chipsetID, uint32_t boardID, const char* pciLocation, const char* hostPath)
        = 0;

    // Status-change events on and off; false (and no effect) when removed.
    virtual bool enableEvents() = 0;
    virtual bool isEventsEnabled() = 0;
    virtual bool disableEvents() = 0;
    // The periodic status check, about every 10 seconds.
    virtual void poll() = 0;
    // Marks the controller removed, settles its final status and releases
    // one reference (the factory list's), which may delete the object.
    virtual void processDeviceRemoval() = 0;
    // Takes over the records of previous, the object it replaces (may be null).
    virtual void processDeviceAddition(ItyxStorageController* previous) = 0;

    // Identity and port list: no lock; written only on the storage worker.
    virtual uint32_t getChipsetID() = 0;
    virtual uint32_t getBoardID() = 0;
    virtual std::string getPciLocation() = 0;
    virtual std::vector<std::string> getPortVector() = 0;
    virtual std::string getPort(size_t index) = 0;
    virtual void setPort(size_t index, const std::string& name) = 0;
    virtual void addPort(const std::string& name) = 0;
    virtual void clearPortList() = 0;
    virtual size_t getPortListSize() = 0;
    virtual void deletePort(size_t index) = 0;
    // 1 Intel SATA RAID, 2 MegaRAID, 4 SmartRAID / Smart Storage PQI.
    virtual unsigned char getFamilyFlags() = 0;
    virtual bool getNewDevice() = 0;
    virtual void setNewDevice(bool value) = 0;
    virtual bool getFoundOnFirstDiscoveryPass() = 0;

    // Independent copies of the current snapshot, taken under the
    // controller's mutex (a thread that holds it may call them).
    virtual void getInventory(tyxStorageControllerInfo& info) = 0;
    virtual tyxStorageControllerInfo getInventory() = 0;
    virtual void getPhysicalDrivesInventory(std::vector<tyxDiskInfo>& drives) = 0;
    virtual std::vector<tyxDiskInfo> getPhysicalDrivesInventory() = 0;
    virtual void getLogicalDiskInventory(std::vector<tyxLogicalDiskInfo>& volumes) = 0;
    virtual std::vector<tyxLogicalDiskInfo> getLogicalDiskInventory() = 0;
    virtual void getStorageEnclosureInventory(std::vector<tyxStorageEnclosureInfo>& enclosures) = 0;
    virtual std::vector<tyxStorageEnclosureInfo> getStorageEnclosureInventory() = 0;

    // -1 when there is none.
    virtual int getHostNumberForControllerPort(size_t index) = 0;
    virtual int getATADeviceNumberForControllerPort(size_t index) = 0;
    // The attribute's text; empty when there is none.
    virtual std::string discoverFirmwareVersion() = 0;
    virtual std::string discoverSerialNumber() = 0;
    virtual int discoverControllerPortStatus(tyxStorageControllerPortInfo& port) = 0;
    // -1 when unknown.
    virtual int discoverPhysicalDiskSlotNumber(tyxDiskInfo& drive) = 0;
    // Refreshes the drive's state, health and event text from the device.
    virtual int discoverPhysicalDiskStatus(tyxDiskInfo& drive) = 0;
    virtual bool validatePhysicalDisk(tyxDiskInfo& drive) = 0;
    virtual int computeControllerStatus() = 0;
    virtual std::string formatControllerEventInfoString(STORAGE_EVENT_INFO_TYPE type) = 0;
    // The two steps after a discovery refilled the current lists; the
    // caller holds the controller's mutex.
    virtual void synchronizePhysicalDrivesInventory() = 0;
    virtual void synchronizeLogicalDiskInventory() = 0;

protected:
    ItyxStorageController() = default;
};

namespace tyx {

// The references a caller holds on controllers handed out to it, released
// when it goes out of scope; one that is not armed (a failed hand-out)
// releases nothing.
class HeldControllers {
public:
    explicit HeldControllers(bool armed = true)
        : armed(armed)
    {
    }
    ~HeldControllers() { releaseAll(); }
    HeldControllers(const HeldControllers&) = delete;
    HeldControllers& operator=(const HeldControllers&) = delete;

    std::vector<ItyxStorageController*>& list() { return controllers; }
    void arm() { armed = true; }
    // Releases every held reference now and empties the list.
    void releaseAll()
    {
        if (armed)
            for (ItyxStorageController* controller : controllers)
                controller->release();
        controllers.clear();
    }

private:
    std::vector<ItyxStorageController*> controllers;
    bool armed;
};

}  // namespace tyx
