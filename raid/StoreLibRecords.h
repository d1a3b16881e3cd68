#pragma once

// The management library's replies read into this system's records: pure
// functions from the library's buffers to values. Every count is clamped to
// the entries its buffer holds and every text is read within its field.

#include <cstdint>
#include <string>
#include <vector>

#include "raid/StoreLibApi.h"

namespace storelib {

// One controller of the binding's controller cache.
struct CTRL_INFO {
    std::string firmwareVersion;
    unsigned int controllerId = 0;
    std::string serialNumber;
    unsigned int boardId = 0;
    unsigned int chipsetId = 0;
    std::string protocol;
    std::string pciLocation;
};

// One physical drive of a controller.
struct PD_INFO {
    std::string serialNumber;
    std::string model;
    uint64_t capacityBytes = 0;
    std::string protocol;
    std::string mediaType;
    std::string revision;
    unsigned int slotNumber = 0;
    std::string state;
    unsigned int health = 0;
    unsigned int deviceId = 0;
};

// One volume (logical drive) of a controller.
struct LD_INFO {
    unsigned int targetId = 0;
    std::string durableName;
    std::string raidLevel;
    uint64_t capacityBytes = 0;
    std::string state;
    unsigned int health = 0;
    std::vector<std::string> memberSerialNumbers;
};

// The chipset id of the controllers the binding lists (vendor 0x1000, device 0x005D).
inline constexpr unsigned int megaRaidChipsetId = 0x005D1000;

struct ControllerList {
    unsigned int count = 0;  // clamped to ctrlListMaxIds
    uint8_t simulation = 0;
    std::vector<uint32_t> ids;
};
ControllerList readControllerList(const _SL_CTRL_LIST_T& list);

struct ControllerIds {
    uint16_t vendor = 0, device = 0, subVendor = 0, subDevice = 0;
    unsigned int chipsetId() const { return static_cast<unsigned int>(device) << 16 | vendor; }
    unsigned int boardId() const { return static_cast<unsigned int>(subDevice) << 16 | subVendor; }
};
ControllerIds readControllerIds(const _MR_CTRL_INFO& info);
// The firmware version text at 0x640, up to its zero byte or the record's end.
std::string readFirmwareVersion(const _MR_CTRL_INFO& info);

// "%.04x:%.02x:%.02x.%.01x" of domain, bus, device and function.
std::string formatPciAddress(const _MR_PCI_ADDRESS& address);

// The serial number text of a manufacturing record: from offset 2 up to its
// zero byte, 30 characters at most.
std::string readMfcSerial(const _MR_MFC_MFG& record);

std::vector<uint16_t> readPdListIds(const _MR_PD_LIST& list);
std::vector<uint8_t> readLdListTargets(const _MR_LD_LIST& list);
std::vector<uint16_t> readLdPdIds(const _MR_LD_PD_LIST& list);

// Whether the drive record is a disk (device type 0) and not another device.
bool isDisk(const _MR_PD_INFO& info);
PD_INFO readPdInfo(const _MR_PD_INFO& info, unsigned int deviceId);
uint16_t readPdBlockSize(const _MR_PD_INFO& info);
// A volume record without its members; capacity = blockSize x blocks, cut to whole MiB.
LD_INFO readLdInfo(const _MR_LD_INFO& info, unsigned int blockSize);

std::string durableNameText(const uint8_t* bytes, size_t size);
// The text of a fixed field up to its zero byte, every white-space character removed.
std::string packedText(const uint8_t* bytes, size_t size);
// The text of a fixed field up to its zero byte, unchanged.
std::string fieldText(const uint8_t* bytes, size_t size);

std::string firmwareStateText(unsigned short state);
int firmwareStateHealth(unsigned short state);
std::string volumeStateText(unsigned short state);
int volumeStateHealth(unsigned short state);
std::string protocolText(uint8_t protocolByte);
std::string raidLevelText(unsigned char primary, unsigned char secondary, unsigned char spanDepth);

}  // namespace storelib
