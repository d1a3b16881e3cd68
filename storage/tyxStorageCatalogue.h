#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The supported-controller catalogue: PCI identity to family, model and
// part number. A chipset or board id of 0 in a row matches any id; the
// specific rows of a chipset stand before its any-board row.
struct TYX_STORAGE_HBA_ENTRY {
    uint32_t chipsetID;  // PCI device id << 16 | vendor id
    uint32_t boardID;    // PCI subsystem device id << 16 | subsystem vendor id
    const char* partNumber;  // never null; empty where the row has none
    uint8_t familyFlags;     // 1 Intel SATA RAID, 2 MegaRAID, 4 SmartRAID / Smart Storage PQI
    const char* model;
};

// The drive catalogue: a drive's model text to its part number.
struct TYX_STORAGE_DRIVE_ENTRY {
    char modelNumber[41];
    char partNumber[33];
    char description[129];
};

inline constexpr uint64_t MAX_STORAGE_HBA_LIST = 8;
inline constexpr uint64_t MAX_STORAGE_DRIVE_LIST = 58;
inline constexpr size_t sysfsAttrCount = 16;

extern const TYX_STORAGE_HBA_ENTRY gStorageHbaList[MAX_STORAGE_HBA_LIST];
extern const TYX_STORAGE_DRIVE_ENTRY gStorageDriveList[MAX_STORAGE_DRIVE_LIST];
// Suffixes the storage code appends to a SCSI host's sysfs path.
extern const char* const sysfs_attr[sysfsAttrCount];

// The model of the first row whose family flags share a bit with
// familyMask (0: any family) and whose ids are 0 or equal; null when none.
// familyOut, when given, receives the row's family flags, or 0.
const char* getStorageControllerModel(
    unsigned long chipsetID, unsigned long boardID, unsigned char familyMask, unsigned char* familyOut);
// The part number of the first row with exactly these ids (no wildcard);
// empty when none. When out is given it also receives the text, cut to
// outSize - 1 characters and terminated (only on a match).
std::string getHBAPartNumber(
    unsigned int chipsetID, unsigned int boardID, char* out = nullptr, size_t outSize = 0);
// The part number of the first drive row whose model equals model byte for
// byte; empty when none. out as above.
std::string getDiskPartNumber(const char* model, char* out = nullptr, size_t outSize = 0);
