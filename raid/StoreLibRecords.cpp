/*
 * Converts the library's fixed-size reply buffers into values that own their data, so a buffer can
 * be reused once its reader returns. List readers clamp the reported count before looping, and
 * text readers share fieldText to stay within a field. The drive and volume readers combine these
 * with the lookup tables further down, which turn state, protocol and RAID level codes into text
 * and health numbers.
 */
#include "raid/StoreLibRecords.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

namespace storelib {

ControllerList readControllerList(const _SL_CTRL_LIST_T& list)
{
    ControllerList result;
    // The clamp keeps the loop inside the buffer: 64 ids of 4 bytes, starting at offset 4, fill
    // its 260 bytes exactly.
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
    // When the field holds no zero byte, find returns its end and the whole field is taken, so a
    // full field needs no terminator.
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
    // The precisions pad with zeros: domain 0, bus 0x3B, device 0 and function 0 give
    // "0000:3b:00.0". Larger values are printed in full, not cut.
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
    // 256 entries of 24 bytes after the 8-byte header end exactly at the buffer's 6152 bytes, so
    // raising the limit alone would read past it.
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
    // isspace is undefined for negative values other than EOF, so bytes from 0x80 up must pass
    // through unsigned char first.
    std::erase_if(text, [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
    return text;
}

std::string durableNameText(const uint8_t* bytes, size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        // The high nibble goes first, so 0x4F becomes "4f". Zero bytes are written as "00" and do
        // not end the text, so a 16-byte id always gives 32 characters.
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
    // Text and health are looked up from the same state value in the same table, so the two always
    // agree.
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
    // The order of evaluation does the rounding: 4097 blocks of 512 bytes are 2097664 bytes, the
    // integer division leaves 2, and the last step gives 2097152.
    ld.capacityBytes = uint64_t { blockSize } * get<uint64_t>(info.bytes, ldBlockCount) / mebibyte * mebibyte;
    ld.state = volumeStateText(info.bytes[ldState]);
    ld.health = static_cast<unsigned int>(volumeStateHealth(info.bytes[ldState]));
    return ld;
}

namespace {

// One table row per known code. Health is 1 for working states, 2 for degraded volumes and 4 for
// offline, failed or unconfigured bad ones; 3 is used by the callers below for codes without a
// row.
struct StateRow {
    unsigned short state;
    const char* text;
    int health;
};

constexpr StateRow driveStates[] = { { 0x00, "Online", 1 }, { 0x02, "Online", 1 }, { 0x18, "Online", 1 },
    { 0x20, "Online", 1 }, { 0x40, "Online", 1 }, { 0x14, "Rebuild", 1 }, { 0x01, "Unconfigured bad", 4 },
    { 0x10, "Offline", 4 }, { 0x11, "Failed", 4 } };
constexpr StateRow volumeStates[]
    = { { 0, "Offline", 4 }, { 1, "Partially degraded", 2 }, { 2, "Degraded", 2 }, { 3, "Optimal", 1 } };

// Returns the first matching row by value, or the caller's fallback. The text is therefore never
// null as long as each row and fallback supplies one.
template <size_t N> StateRow find(const StateRow (&rows)[N], unsigned short state, StateRow other)
{
    for (const StateRow& row : rows)
        if (row.state == state)
            return row;
    return other;
}

}  // namespace

std::string firmwareStateText(unsigned short state)
{
    return find(driveStates, state, { state, "Unknown", 3 }).text;
}

int firmwareStateHealth(unsigned short state)
{
    return find(driveStates, state, { state, "Unknown", 3 }).health;
}

std::string volumeStateText(unsigned short state)
{
    return find(volumeStates, state, { state, "Undefined", 3 }).text;
}

int volumeStateHealth(unsigned short state)
{
    return find(volumeStates, state, { state, "Undefined", 3 }).health;
}

std::string protocolText(uint8_t protocolByte)
{
    // Only the high nibble counts: 0x30 and 0x35 both give "SATA".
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
    // Built on the first call and kept afterwards, so iterators from separate calls refer to the
    // same map and can be compared.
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
    // This test comes first, so an unknown primary level gives an empty text even when the
    // secondary level is 3.
    if (basic == basicRaidTypes().end())
        return "";
    if (secondary == 3)
        return "SRL 3";
    // Primary 5 gives "RAID5" with a span depth of 0 or 1, and "RAID50" from 2 up.
    if (spanDepth <= 1)
        return basic->second;
    // Every primary level the spanned table names takes its text from it.
    auto hybrid = hybridRaidTypes().find(primary);
    // Levels 3 and 15 have a basic name but no spanned one, so with a depth above 1 they end up
    // empty.
    return hybrid == hybridRaidTypes().end() ? "" : hybrid->second;
}

}  // namespace storelib
