#pragma once

// The command interface of the MegaRAID management library libstorelib.so:
// one entry point taking one command block, the blocks' buffers and the
// offsets of the fields this system reads or fills. Every integer is
// little-endian; a caller zeroes each buffer before a command.

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" {

// One command: type and command select the operation; the fields a command
// does not name stay zero.
struct _SL_LIB_CMD_PARAM_T {
    uint8_t cmdType;
    uint8_t cmd;
    uint8_t flag;  // 1 for initialise only
    uint8_t reserved0;
    uint32_t ctrlId;
    uint16_t pdDeviceId;
    uint8_t ldTargetId;
    uint8_t reserved1[5];
    uint64_t argument;  // a pointer, or a 32-bit value in the low half
    uint32_t reserved2;
    uint32_t dataSize;
    void* pData;
};

// int32_t ProcessLibCommand(void* command): 0 on success, a status otherwise.
typedef int32_t (*SL_PROCESS_LIB_COMMAND)(void*);

struct _MR_CTRL_INFO {
    uint8_t bytes[2384];
};
struct _MR_PD_LIST {
    uint8_t bytes[6152];
};
struct _MR_ENCL_LIST {
    uint8_t bytes[4616];
};
struct _MR_PD_INFO {
    uint8_t bytes[512];
};
struct _MR_LD_INFO {
    uint8_t bytes[384];
};
struct _MR_LD_PD_LIST {
    uint8_t bytes[516];
};
struct _MR_LD_LIST {
    uint8_t bytes[4104];
};
struct _MR_PCI_ADDRESS {
    uint8_t bytes[112];
};
struct _MR_EVT_LOG_INFO {
    uint8_t bytes[20];
};
struct _MR_MFC_MFG {
    uint8_t bytes[32];
};
struct _MR_SAFE_ID {
    uint8_t bytes[41];
};
struct _SL_PASSTHRU_FRAME {
    uint8_t bytes[36];
};
struct _SL_CTRL_LIST_T {
    uint8_t bytes[260];
};
struct _SL_REG_AEN_INPUT_T {
    uint8_t bytes[780];
};
struct _SL_REG_AEN_OUTPUT_T {
    uint8_t bytes[264];
};
struct _SL_EVENT_DETAIL_T {
    uint8_t bytes[268];
};

// The event callback handed over at registration; called on the library's
// own thread with a record valid during the call.
typedef int32_t (*SL_AEN_CALLBACK)(_SL_EVENT_DETAIL_T*);

}  // extern "C"

static_assert(sizeof(void*) == 8, "the command block carries 64-bit pointers");
static_assert(sizeof(_SL_LIB_CMD_PARAM_T) == 40);
static_assert(offsetof(_SL_LIB_CMD_PARAM_T, ctrlId) == 4);
static_assert(offsetof(_SL_LIB_CMD_PARAM_T, pdDeviceId) == 8);
static_assert(offsetof(_SL_LIB_CMD_PARAM_T, ldTargetId) == 10);
static_assert(offsetof(_SL_LIB_CMD_PARAM_T, argument) == 16);
static_assert(offsetof(_SL_LIB_CMD_PARAM_T, dataSize) == 28);
static_assert(offsetof(_SL_LIB_CMD_PARAM_T, pData) == 32);

namespace storelib {

// Command type and command of each operation.
struct Command {
    uint8_t type;
    uint8_t cmd;
};
inline constexpr Command initLib { 0, 0 };
inline constexpr Command registerAen { 0, 1 };
inline constexpr Command unregisterAen { 0, 2 };
inline constexpr Command ctrlList { 0, 3 };
inline constexpr Command exitLib { 0, 9 };
inline constexpr Command ctrlInfo { 1, 0 };
inline constexpr Command pdList { 1, 4 };
inline constexpr Command enclList { 1, 5 };
inline constexpr Command pciInfo { 1, 11 };
inline constexpr Command ldList { 1, 13 };
inline constexpr Command pdInfo { 2, 0 };
inline constexpr Command ldInfo { 3, 0 };
inline constexpr Command ldPdList { 3, 11 };
inline constexpr Command passThrough { 6, 3 };
inline constexpr Command eventSequenceInfo { 7, 0 };

// Statuses with a meaning of their own.
inline constexpr int32_t statusInitNotDone = 0x8001;
inline constexpr int32_t statusFailed = 0x8002;
inline constexpr int32_t statusInvalidCtrl = 0x800A;
inline constexpr int32_t statusSysfsMissing = 0x801E;
inline constexpr int32_t statusAdminRequired = 0x802B;
inline constexpr int32_t statusNotPresent = 0x802C;

// Controller list (initialise and 0/3).
inline constexpr size_t ctrlListCount = 0;       // u16
inline constexpr size_t ctrlListSimulation = 2;  // u8
inline constexpr size_t ctrlListIds = 4;         // u32 each
inline constexpr size_t ctrlListMaxIds = 64;

// _MR_CTRL_INFO
inline constexpr size_t ctrlVendorId = 0;
inline constexpr size_t ctrlDeviceId = 2;
inline constexpr size_t ctrlSubVendorId = 4;
inline constexpr size_t ctrlSubDeviceId = 6;
inline constexpr size_t ctrlFirmwareText = 0x640;

// PCI address (1/11)
inline constexpr size_t pciBus = 0;  // u32
inline constexpr size_t pciDevice = 4;
inline constexpr size_t pciFunction = 5;
inline constexpr size_t pciDomain = 0x50;  // u32

// _MR_PD_LIST
inline constexpr size_t pdListCount = 4;  // u32
inline constexpr size_t pdListEntries = 8;
inline constexpr size_t pdListEntrySize = 24;
inline constexpr size_t pdListMaxEntries = 256;

// _MR_LD_LIST
inline constexpr size_t ldListCount = 0;  // u32
inline constexpr size_t ldListEntries = 8;
inline constexpr size_t ldListEntrySize = 16;
inline constexpr size_t ldListMaxEntries = 256;

// Drives of a volume (3/11)
inline constexpr size_t ldPdCount = 0;  // u32
inline constexpr size_t ldPdIds = 4;    // u16 each
inline constexpr size_t ldPdMaxIds = 256;

// _MR_PD_INFO
inline constexpr size_t pdModel = 0x14;
inline constexpr size_t pdModelSize = 16;
inline constexpr size_t pdRevision = 0x24;
inline constexpr size_t pdRevisionSize = 4;
inline constexpr size_t pdSerial = 0x28;
inline constexpr size_t pdSerialSize = 32;
inline constexpr size_t pdDeviceType = 0xA5;
inline constexpr size_t pdFirmwareState = 0xB8;  // u16
inline constexpr size_t pdProtocol = 0xBD;       // high nibble
inline constexpr size_t pdBlockCount = 0xE8;     // u64
inline constexpr size_t pdSlot = 0x103;
inline constexpr size_t pdMedia = 0x172;
inline constexpr size_t pdBlockSize = 0x194;  // u16

// _MR_LD_INFO
inline constexpr size_t ldTargetId = 0;
inline constexpr size_t ldPrimaryLevel = 0x20;
inline constexpr size_t ldQualifier = 0x21;
inline constexpr size_t ldSecondaryLevel = 0x22;
inline constexpr size_t ldSpanDepth = 0x25;
inline constexpr size_t ldState = 0x26;
inline constexpr size_t ldBlockCount = 0x100;  // u64
inline constexpr size_t ldGuid = 0x138;
inline constexpr size_t ldGuidSize = 16;

// Pass-through frame (6/3)
inline constexpr size_t frameReplyLength = 0;  // u32
inline constexpr size_t frameOpcode = 4;       // u32
inline constexpr size_t frameMarker = 12;      // u8, always 2
inline constexpr size_t frameMailbox = 16;
inline constexpr size_t frameReplyAddress = 28;  // u64
inline constexpr uint32_t opcodeMfcMfg = 0x010E0301;
inline constexpr uint32_t opcodeSafeId = 0x01160300;
inline constexpr size_t mfcSerial = 2;
inline constexpr size_t mfcSerialMax = 30;

// _MR_EVT_LOG_INFO
inline constexpr size_t evtNewestSequence = 0;  // u32

// _SL_REG_AEN_INPUT_T
inline constexpr size_t aenInputCount = 0;  // u32
inline constexpr size_t aenInputEntries = 4;
inline constexpr size_t aenEntrySize = 12;
inline constexpr size_t aenMaxEntries = 64;
inline constexpr size_t aenEntryCtrlId = 0;      // u32
inline constexpr size_t aenEntryLocale = 4;      // u16
inline constexpr size_t aenEntryClass = 7;       // s8
inline constexpr size_t aenEntrySequence = 8;    // u32
inline constexpr size_t aenInputCallback = 772;  // u64

// _SL_REG_AEN_OUTPUT_T
inline constexpr size_t aenOutputRegistrationId = 260;  // u32

// _SL_EVENT_DETAIL_T and its 256-byte event detail
inline constexpr size_t eventStatus = 0;  // u16
inline constexpr size_t eventCtrlId = 4;  // u32
inline constexpr size_t eventDetail = 12;
inline constexpr size_t detailSize = 256;
inline constexpr size_t detailSequence = 0;  // u32
inline constexpr size_t detailTimestamp = 4;
inline constexpr size_t detailCode = 8;     // u32
inline constexpr size_t detailLocale = 12;  // u16
inline constexpr size_t detailClass = 15;   // s8
inline constexpr size_t detailArgType = 16;
inline constexpr size_t detailArgs = 32;
inline constexpr size_t detailArgsSize = 96;
inline constexpr size_t detailDescription = 128;
inline constexpr size_t detailDescriptionSize = 128;

// Where the arguments of a drive or volume event stand in the 96-byte
// argument area, by argument type.
struct ArgumentPlaces {
    int device;  // offset of the 16-bit device or target id; -1 none
    int slot;    // offset of the slot byte; -1 none
    int state;   // offset of the 32-bit new state; -1 none
};

inline ArgumentPlaces drivePlaces(int argType)
{
    switch (argType) {
    case 1:
    case 10:
    case 11:
    case 14:
    case 22:
    case 23:
    case 28:
    case 33:
    case 34:
    case 44:
    case 45:
    case 48:
    case 49:
    case 51:
    case 53:
    case 57:
        return { 0, 3, -1 };
    case 15:
    case 35:
        return { 0, 3, 8 };
    case 12:
    case 13:
        return { 8, 11, -1 };
    case 26:
        return { 16, 19, -1 };
    case 29:
        return { 0, 5, -1 };
    }
    return { -1, -1, -1 };
}

inline ArgumentPlaces volumePlaces(int argType)
{
    switch (argType) {
    case 2:
    case 3:
    case 5:
    case 7:
    case 21:
    case 39:
    case 40:
    case 41:
    case 43:
    case 47:
    case 49:
    case 55:
        return { 0, -1, -1 };
    case 8:
        return { 0, -1, 8 };
    case 4:
    case 9:
        return { 8, -1, -1 };
    case 6:
        return { 16, -1, -1 };
    }
    return { -1, -1, -1 };
}

// Little-endian field access; the caller keeps offset + width inside the buffer.
template <typename T> inline T get(const uint8_t* bytes, size_t offset)
{
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

template <typename T> inline void put(uint8_t* bytes, size_t offset, T value)
{
    std::memcpy(bytes + offset, &value, sizeof value);
}

}  // namespace storelib
