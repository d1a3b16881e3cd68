#pragma once

// SMBIOS table reader: loads the host's SMBIOS structure table once from the
// SMBIOS device and decodes its system-information (type 1), system-slot
// (type 9) and onboard-device (type 41) structures into zero-filled records.
// Exported with C linkage. It runs before the logger exists: its only
// messages go to syslog. Every int result is 0 for success, -1 for failure.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Common head of every decoded record, copied from the structure.
typedef struct {
    uint8_t type;    // structure type
    uint8_t length;  // length of the formatted area
    uint16_t handle;
} DMI_HEADER;

// Type 1. Text fields are NUL-terminated, cut at their width minus one.
typedef struct {
    DMI_HEADER header;
    char manufacturer[64];
    char productName[128];
    char version[128];
    char serialNumber[128];
    char uuid[255];
    uint8_t wakeUpType;
    char skuNumber[128];
    char family[64];
} DMI_SYSTEM_INFO;

// Type 9.
typedef struct {
    DMI_HEADER header;
    char designation[128];
    uint8_t type;
    uint8_t busDataWidth;
    uint8_t currentUsage;
    uint8_t length;
    uint16_t id;
    uint8_t characteristics1;
    uint8_t characteristics2;
    uint16_t segmentGroupNum;
    uint8_t busNum;
    uint8_t devFuncNum;  // device in bits 7-3, function in bits 2-0
} DMI_SYSTEM_SLOT;

// Type 41.
typedef struct {
    DMI_HEADER header;
    char designation[128];
    uint8_t deviceType;  // without the device-enabled bit
    uint8_t deviceTypeInstance;
    uint16_t segmentGroupNum;
    uint8_t busNum;
    uint8_t functionNum : 3;  // same bit layout as the structure's byte
    uint8_t deviceNum : 5;
} DMI_ONBOARD_DEVICES_EX;

// Loads the table unless one is loaded: 0 when a table is loaded afterwards,
// -1 otherwise (errno tells a failed system call, else it is 0). Takes no
// lock: start-up only.
int SmBiosInit(void);

// Releases the loaded table; nothing when none is loaded. Start-up only.
void SmBiosDeinit(void);

// Decodes every structure of type 1, 9 or 41 in table order into a new
// zero-filled array, released by the caller with free(). *records is set to
// NULL and *count (count may be NULL) to 0 first. -1 when no table is loaded,
// the type has no structure or is unsupported, or the array cannot be
// allocated. Holds the table's mutex throughout; safe from any thread.
int getSmbiosRecordsByType(int type, void** records, int* count);

// Allocates count zero-filled records of type 1, 9 or 41 into *records.
// -1 for count 0 or less, another type, or a failed allocation (then one
// LOG_WARNING syslog line).
int allocMemForRecords(int type, void** records, int count);

// Decode one structure of the loaded table into array[index]; -1 when array
// or structure is NULL. Only fields inside the formatted length are read;
// the others keep their value (0 in a fresh array). The caller holds the
// table's mutex (getSmbiosRecordsByType does).
int DmiSystemInfo_decode(DMI_SYSTEM_INFO* array, uint8_t* structure, int index);
int DmiSystemSlot_Decode(DMI_SYSTEM_SLOT* array, uint8_t* structure, int index);
int DmiOnboardDevicesEx_decode(DMI_ONBOARD_DEVICES_EX* array, uint8_t* structure, int index);

// The string of that 1-based number from the string set that follows the
// formatted area of a structure of the loaded table, or "Undefined" for 0, a
// number beyond the set, or an empty string. Bytes outside 0x20-0x7E are
// replaced by '.' in the table itself, so later readers see the same text.
const char* _toString(uint8_t* structure, uint8_t formattedLength, uint8_t number);

// Prints count slot records to standard output; nothing for count 0 or less.
void DmiSystemSlot_Print(const DMI_SYSTEM_SLOT* array, int count);

#ifdef __cplusplus
}
#endif
