#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "storage/tyxStorageController.h"

// The driver of an Intel SATA RAID controller of the Lewisburg family, which
// the generic factory finds in sysfs: the base's discovery, polling, status
// and events, with the firmware version from mdadm's platform report, its
// ports in SCSI host order cut to the platform's SATA port count, drive
// slots from ATA device numbers, its own status texts and its own drive
// reconciliation. Its class descriptor is registered while libtyx loads.
//
// Every operation runs on the storage worker, which drives discovery and
// polling.
class tyxLewisburgSATARAIDController : public tyxStorageController {
public:
    ~tyxLewisburgSATARAIDController() override;

    // The descriptor's claim: false (*out null) when the catalogue has no
    // Intel SATA RAID row for the ids; otherwise true with *out a new
    // controller holding one reference, or null when it could not be made.
    static bool claimDevice(unsigned int chipsetID, unsigned int boardID, std::string& pciLocation,
        bool firstDiscoveryPass, tyxStorageController** out);
    // The descriptor's refresh: nothing is cached.
    static void refreshVendorInterfaceCache();

    // The base discovery, its ports ordered afresh; info gets the protocol
    // "SATA" while the controller's own record keeps the base's. The base's
    // result.
    int discoverInventory(tyxStorageControllerInfo& info) override;
    // mdadm's version for the controller's PCI location; empty when none.
    std::string discoverFirmwareVersion() override;
    // The slot text from getDiskSlotNumberFromATADeviceNumber ("-1" when
    // unknown); 0 when a slot was found, -1 otherwise.
    int discoverPhysicalDiskSlotNumber(tyxDiskInfo& drive) override;
    // Once per discovery cycle, orders the port list and the record's ports
    // by host number and cuts them to the platform's count; then the base
    // computation. 0. Takes controllerMutex.
    int computeControllerStatus() override;
    // Type 1: all ports online; type 3: ports gone offline, counted by the
    // platform (or the port records on an unknown platform); empty else.
    std::string formatControllerEventInfoString(STORAGE_EVENT_INFO_TYPE type) override;
    // Recognises each previous drive again by location, slot or SCSI link
    // (one current drive each while there are enough, by serial number
    // first), takes over what this discovery could not read, reports replaced,
    // missing and new drives, refreshes their status, asks for pushes and
    // raises drive events when events are on and disk polling is not off.
    // Ends with the previous list a copy of the current one; missing drives
    // are in neither. The caller holds controllerMutex.
    void synchronizePhysicalDrivesInventory() override;

    // The drive's slot from the offset of its ATA device number among the
    // ports': from 1 on Brin, from 0 on Olvo; -1 when unknown or on another
    // platform. Takes controllerMutex.
    int getDiskSlotNumberFromATADeviceNumber(tyxDiskInfo& drive);
    // SATA ports of the platform: 8 Brin, 4 Olvo, 0 otherwise (with one
    // warning per process). Hides the base's, which the base status
    // computation keeps using.
    size_t getMaxSupportedControllerPorts();

protected:
    // As the claim makes it: family 1, ports not yet ordered.
    tyxLewisburgSATARAIDController(
        uint32_t chipsetID, uint32_t boardID, const std::string& pciLocation, bool firstDiscoveryPass);

    // Set once slot 43 has ordered and cut the ports in this discovery
    // cycle. Guarded by controllerMutex.
    bool portsOrdered = false;

private:
    void reconcileDrive(tyxDiskInfo& current, tyxDiskInfo& previous, bool eventsOn);
    void reportMissingDrive(tyxDiskInfo& previous, bool eventsOn);
    void reportNewDrive(tyxDiskInfo& current, bool eventsOn);
};
