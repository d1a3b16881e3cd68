#pragma once

#include <string>

#include "storage/tyxStorageInventory.h"

// The identity steps of the generic disk walk: each fills what it can of a
// fresh drive record and never rejects the disk.

// The protocol names of the 4-bit SCSI protocol identifiers.
extern const char* const SCSI_Protocol_Identifiers[16];

// Serial number (VPD page 80h, else the inquiry data), model with its part
// number, capacity and revision from the sysfs attributes of the SCSI
// device entryName.
void discoverSysfsDiskIdentity(const char* entryName, tyxDiskInfo& disk);
// The protocol: "ATA" for the vendor text "ATA     ", else the name of the
// protocol identifier of the device's port mode page (devicePath, the SCSI
// generic node's path, names the device in the messages).
void discoverDiskProtocol(const char* entryName, const char* devicePath, int sgHandle, tyxDiskInfo& disk);
// Serial number, revision, model, part number, media type, protocol
// ("SATA" when the device reports Serial ATA capabilities) and ATA major
// revision from IDENTIFY DEVICE; nothing when it fails.
void discoverATADiskIdentity(int sgHandle, tyxDiskInfo& disk);
// "SSD" or "HDD" from the medium rotation rate of VPD page B1h.
void discoverDiskMediaType(const char* entryName, int sgHandle, tyxDiskInfo& disk);

// What the ATA identity takes from 512 bytes of IDENTIFY DEVICE data: the
// trimmed strings, the model's part-number key (trailing white space cut,
// leading kept) and the words 217, 76 and 80.
struct AtaIdentity {
    std::string serial;
    std::string firmware;
    std::string model;
    std::string modelKey;
    unsigned rotation = 0;
    unsigned capabilities = 0;
    unsigned majorRevision = 0;
};
AtaIdentity parseAtaIdentity(const unsigned char (&data)[512]);
