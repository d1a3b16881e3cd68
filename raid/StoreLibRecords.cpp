#include "raid/StoreLibRecords.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

namespace storelib {

ControllerList readControllerList(const _SL_CTRL_LIST_T& list)
{
    ControllerList result;
    result.count = std::min<unsigned int>(get<uint16_t>(list.bytes, ctrlListCount), ctrlListMaxIds);
    result.simulation = list.bytes[ctrlListSimulation];
    for (unsigned int i = 0; i < result.count; ++i)
        result.ids.push_back(get<uint32_t>(list.bytes, ctrlListIds + 4 * i));
    return result;
}

ControllerIds readControllerIds(const _MR_CTRL_INFO& info)
{
    return { get<uint16_t>(info.bytes, ctrlVendorId), get<uint16_t>(info.bytes, ctrlDeviceId),
        get<uint16_t>(info.bytes, ctrlSubVendorId), get<uint16_t>(info.bytes, ctrlSubDeviceId) };
}

std::string fieldText(const uint8_t* bytes, size_t size)
{
    const auto* begin = reinterpret_cast<const char*>(bytes);
    return std::string(begin, std::find(begin, begin + size, '\0'));
}

std::string readFirmwareVersion(const _MR_CTRL_INFO& info)
{
    return fieldText(info.bytes + ctrlFirmwareText, sizeof info.bytes - ctrlFirmwareText);
}

std::string formatPciAddress(const _MR_PCI_ADDRESS& address)
{
    // A 32-bit domain and bus need up to 23 characters.
    char text[32];
    std::snprintf(text, sizeof text, "%.04x:%.02x:%.02x.%.01x", get<uint32_t>(address.bytes, pciDomain),
        get<uint32_t>(address.bytes, pciBus), address.bytes[pciDevice], address.bytes[pciFunction]);
    return text;
}

std::string readMfcSerial(const _MR_MFC_MFG& record)
{
    return fieldText(record.bytes + mfcSerial, mfcSerialMax);
}

std::vector<uint16_t> readPdListIds(const _MR_PD_LIST& list)
{
    size_t count = std::min<size_t>(get<uint32_t>(list.bytes, pdListCount), pdListMaxEntries);
    std::vector<uint16_t> ids;
    for (size_t i = 0; i < count; ++i)
        ids.push_back(get<uint16_t>(list.bytes, pdListEntries + pdListEntrySize * i));
    return ids;
}

std::vector<uint8_t> readLdListTargets(const _MR_LD_LIST& list)
{
    size_t count = std::min<size_t>(get<uint32_t>(list.bytes, ldListCount), ldListMaxEntries);
    std::vector<uint8_t> targets;
    for (size_t i = 0; i < count; ++i)
        targets.push_back(list.bytes[ldListEntries + ldListEntrySize * i]);
    return targets;
}

std::vector<uint16_t> readLdPdIds(const _MR_LD_PD_LIST& list)
{
    size_t count = std::min<size_t>(get<uint32_t>(list.bytes, ldPdCount), ldPdMaxIds);
    std::vector<uint16_t> ids;
    for (size_t i = 0; i < count; ++i)
        ids.push_back(get<uint16_t>(list.bytes, ldPdIds + 2 * i));
    return ids;
}

std::string packedText(const uint8_t* bytes, size_t size)
{
    std::string text = fieldText(bytes, size);
    std::erase_if(text, [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
    return text;
}

std::string durableNameText(const uint8_t* bytes, size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

bool isDisk(const _MR_PD_INFO& info)
{
    return info.bytes[pdDeviceType] == 0;
}

uint16_t readPdBlockSize(const _MR_PD_INFO& info)
{
    return get<uint16_t>(info.bytes, pdBlockSize);
}

PD_INFO readPdInfo(const _MR_PD_INFO& info, unsigned int deviceId)
{
    PD_INFO pd;
    pd.serialNumber = packedText(info.bytes + pdSerial, pdSerialSize);
    pd.model = packedText(info.bytes + pdModel, pdModelSize);
    pd.capacityBytes = uint64_t { readPdBlockSize(info) } * get<uint64_t>(info.bytes, pdBlockCount);
    pd.protocol = protocolText(info.bytes[pdProtocol]);
    pd.mediaType = info.bytes[pdMedia] != 0 ? "SSD" : "HDD";
    pd.revision = fieldText(info.bytes + pdRevision, pdRevisionSize);
    pd.slotNumber = info.bytes[pdSlot];
    unsigned short state = get<uint16_t>(info.bytes, pdFirmwareState);
    pd.state = firmwareStateText(state);
    pd.health = static_cast<unsigned int>(firmwareStateHealth(state));
    pd.deviceId = deviceId;
    return pd;
}

LD_INFO readLdInfo(const _MR_LD_INFO& info, unsigned int blockSize)
{
    constexpr uint64_t mebibyte = uint64_t { 1 } << 20;
    LD_INFO ld;
    ld.targetId = info.bytes[ldTargetId];
    ld.durableName = durableNameText(info.bytes + ldGuid, ldGuidSize);
    ld.raidLevel
        = raidLevelText(info.bytes[ldPrimaryLevel], info.bytes[ldSecondaryLevel], info.bytes[ldSpanDepth]);
    ld.capacityBytes = uint64_t { blockSize } * get<uint64_t>(info.bytes, ldBlockCount) / mebibyte * mebibyte;
    ld.state = volumeStateText(info.bytes[ldState]);
    ld.health = static_cast<unsigned int>(volumeStateHealth(info.bytes[ldState]));
    return ld;
}

std::string firmwareStateText(unsigned short state)
{
    switch (state) {
    case 0x00:
    case 0x02:
    case 0x18:
    case 0x20:
    case 0x40:
        return "Online";
    case 0x14:
        return "Rebuild";
    case 0x01:
        return "Unconfigured bad";
    case 0x10:
        return "Offline";
    case 0x11:
        return "Failed";
    }
    return "Unknown";
}

int firmwareStateHealth(unsigned short state)
{
    switch (state) {
    case 0x00:
    case 0x02:
    case 0x18:
    case 0x20:
    case 0x40:
    case 0x14:
        return 1;
    case 0x01:
    case 0x10:
    case 0x11:
        return 4;
    }
    return 3;
}

std::string volumeStateText(unsigned short state)
{
    switch (state) {
    case 0:
        return "Offline";
    case 1:
        return "Partially degraded";
    case 2:
        return "Degraded";
    case 3:
        return "Optimal";
    }
    return "Undefined";
}

int volumeStateHealth(unsigned short state)
{
    switch (state) {
    case 0:
        return 4;
    case 1:
    case 2:
        return 2;
    case 3:
        return 1;
    }
    return 3;
}

std::string protocolText(uint8_t protocolByte)
{
    switch (protocolByte >> 4) {
    case 1:
        return "Prallel SCSI";
    case 2:
        return "SAS";
    case 3:
        return "SATA";
    case 4:
        return "FC";
    }
    return "Unknown";
}

namespace {

const std::map<unsigned char, std::string>& basicRaidTypes()
{
    static const std::map<unsigned char, std::string> types { { 0, "RAID0" }, { 1, "RAID1" }, { 3, "RAID3" },
        { 5, "RAID5" }, { 6, "RAID6" }, { 15, "SingleDisk" }, { 17, "PRL11" } };
    return types;
}

const std::map<unsigned char, std::string>& hybridRaidTypes()
{
    static const std::map<unsigned char, std::string> types { { 0, "RAID00" }, { 1, "RAID10" },
        { 5, "RAID50" }, { 6, "RAID60" }, { 17, "PRL11 with Spanning" } };
    return types;
}

}  // namespace

std::string raidLevelText(unsigned char primary, unsigned char secondary, unsigned char spanDepth)
{
    auto basic = basicRaidTypes().find(primary);
    if (basic == basicRaidTypes().end())
        return "";
    if (secondary == 3)
        return "SRL 3";
    if (spanDepth <= 1)
        return basic->second;
    // Every primary level the spanned table names takes its text from it.
    auto hybrid = hybridRaidTypes().find(primary);
    return hybrid == hybridRaidTypes().end() ? "" : hybrid->second;
}

}  // namespace storelib
