#include "core/smbios.h"

#include <errno.h>
#include <fcntl.h>
#include <sanitizer/asan_interface.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <mutex>

#include "core/Syslog.h"
#include "core/internal/SmbiosSeam.h"

namespace {

constexpr const char* kDevicePath = "/vmfs/devices/char/mem/smbios";
constexpr std::size_t kReadBufferSize = 65536;
constexpr const char* kUndefined = "Undefined";

// The loaded table: the bytes read from the device and, inside them, the
// structure table. Written only by SmBiosInit/SmBiosDeinit (start-up, no
// lock) and published through `loaded`.
struct LoadedTable {
    uint8_t* buffer;
    std::size_t bytesRead;
    std::size_t start;
    std::size_t length;  // clamped to the bytes read
};

constinit LoadedTable loadedTable {};
constinit std::atomic<int> loaded { 0 };
constinit std::atomic<tyx::SmbiosSource> testSource { nullptr };

// Held for both walks and the decoding, which rewrites strings in place.
// Built on first use and never destroyed, so a query at exit still finds it.
std::mutex& smbiosMutex()
{
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

long readDevice(uint8_t* buffer, std::size_t capacity)
{
    int fd = open(kDevicePath, O_RDONLY | O_SYNC);
    if (fd < 0)
        return -1;
    ssize_t n;
    do
        n = read(fd, buffer, capacity);
    while (n < 0 && errno == EINTR);
    int readErrno = errno;
    close(fd);
    errno = readErrno;
    return n;
}

struct TableSpan {
    std::size_t start;
    std::size_t length;
};

// Finds the first "_SM_" at a 4-byte step and the table it describes: the
// table follows the entry point directly (its address field is not used)
// and no checksum is tested. Firmware values are kept inside the data.
bool locateTable(const uint8_t* data, std::size_t n, TableSpan* span)
{
    constexpr std::size_t kLengthByte = 0x05;
    constexpr std::size_t kTableLength = 0x16;
    for (std::size_t p = 0; p + 4 <= n; p += 4) {
        if (memcmp(data + p, "_SM_", 4) != 0)
            continue;
        if (p + kTableLength + 1 >= n)
            return false;
        std::size_t start = p + data[p + kLengthByte];
        std::size_t length = data[p + kTableLength] | data[p + kTableLength + 1] << 8;
        if (start > n)
            start = n;
        span->start = start;
        span->length = length < n - start ? length : n - start;
        return true;
    }
    return false;
}

// Offset of the structure after the one at pos, or 0 when the one at pos
// does not lie whole inside the data: a formatted length under 4 or past
// the data, or a string set without its closing "\0\0". Either ends the walk.
std::size_t nextStructure(const uint8_t* data, std::size_t n, std::size_t pos)
{
    if (n - pos < 4)
        return 0;
    std::size_t formatted = data[pos + 1];
    if (formatted < 4 || formatted > n - pos)
        return 0;
    for (std::size_t i = pos + formatted; i + 1 < n; ++i) {
        if (data[i] == 0 && data[i + 1] == 0)
            return i + 2;
    }
    return 0;
}

// Calls visit(structure) for each whole structure that starts inside the
// table, in table order. The end-of-table structure is walked like any other.
template <typename Visit> void walkTable(Visit visit)
{
    const LoadedTable& t = loadedTable;
    std::size_t end = t.start + t.length;
    for (std::size_t pos = t.start; pos < end;) {
        std::size_t next = nextStructure(t.buffer, t.bytesRead, pos);
        if (next == 0)
            return;
        visit(t.buffer + pos);
        pos = next;
    }
}

bool inFormatted(const uint8_t* structure, std::size_t offset, std::size_t size)
{
    return offset + size <= structure[1];
}

uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void setByte(uint8_t& field, const uint8_t* structure, std::size_t offset)
{
    if (inFormatted(structure, offset, 1))
        field = structure[offset];
}

void setWord(uint16_t& field, const uint8_t* structure, std::size_t offset)
{
    if (inFormatted(structure, offset, 2))
        field = le16(structure + offset);
}

template <std::size_t Width> void setText(char (&field)[Width], const char* text)
{
    std::size_t length = strnlen(text, Width - 1);
    memcpy(field, text, length);
    field[length] = '\0';
}

// The string whose number stands at offset, cut to the field's width.
template <std::size_t Width> void setString(char (&field)[Width], uint8_t* structure, std::size_t offset)
{
    if (inFormatted(structure, offset, 1))
        setText(field, _toString(structure, structure[1], structure[offset]));
}

void setHeader(DMI_HEADER& header, const uint8_t* structure)
{
    header.type = structure[0];
    header.length = structure[1];
    header.handle = le16(structure + 2);
}

void formatUuid(char (&field)[255], const uint8_t* bytes)
{
    uint32_t timeLow = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    uint16_t timeMid = le16(bytes + 4);
    uint16_t timeHigh = le16(bytes + 6);
    // Some firmware stores the first three fields big-endian; its version
    // nibble then shows up in the wrong byte.
    if (timeHigh != 0 && (timeHigh & 0x11D0) != 0x11D0 && (timeHigh & 0xD011) == 0xD011) {
        timeLow = __builtin_bswap32(timeLow);
        timeMid = __builtin_bswap16(timeMid);
        timeHigh = __builtin_bswap16(timeHigh);
    }
    snprintf(field, sizeof field, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", timeLow, timeMid,
        timeHigh, bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
}

int decode(int type, void* records, uint8_t* structure, int index)
{
    switch (type) {
    case 1:
        return DmiSystemInfo_decode(static_cast<DMI_SYSTEM_INFO*>(records), structure, index);
    case 9:
        return DmiSystemSlot_Decode(static_cast<DMI_SYSTEM_SLOT*>(records), structure, index);
    case 41:
        return DmiOnboardDevicesEx_decode(static_cast<DMI_ONBOARD_DEVICES_EX*>(records), structure, index);
    }
    return -1;
}

}  // namespace

namespace tyx {

void setSmbiosSource(SmbiosSource source)
{
    testSource.store(source, std::memory_order_release);
}

}  // namespace tyx

extern "C" {

int SmBiosInit(void)
{
    if (loaded.load(std::memory_order_acquire) == 1)
        return 0;
    // A failure that is no failed call (nothing read, no entry point) then
    // reports errno 0 rather than whatever an earlier call left.
    errno = 0;
    auto* buffer = static_cast<uint8_t*>(malloc(kReadBufferSize));
    if (buffer == nullptr)
        return -1;
    tyx::SmbiosSource source = testSource.load(std::memory_order_acquire);
    long n = source ? source(buffer, kReadBufferSize) : readDevice(buffer, kReadBufferSize);
    std::size_t bytesRead = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (bytesRead > kReadBufferSize)
        bytesRead = kReadBufferSize;
    TableSpan span {};
    if (bytesRead == 0 || !locateTable(buffer, bytesRead, &span)) {
        int loadErrno = errno;
        free(buffer);
        errno = loadErrno;
        return -1;
    }
    // Sanitizer builds trap any read past the bytes read; a no-op otherwise.
    ASAN_POISON_MEMORY_REGION(buffer + bytesRead, kReadBufferSize - bytesRead);
    loadedTable = { buffer, bytesRead, span.start, span.length };
    loaded.store(1, std::memory_order_release);
    return 0;
}

void SmBiosDeinit(void)
{
    if (loaded.load(std::memory_order_acquire) != 1)
        return;
    loaded.store(0, std::memory_order_release);
    if (loadedTable.buffer != nullptr) {
        ASAN_UNPOISON_MEMORY_REGION(loadedTable.buffer, kReadBufferSize);
        free(loadedTable.buffer);
    }
    loadedTable = {};
}

int getSmbiosRecordsByType(int type, void** records, int* count)
{
    if (records == nullptr)
        return -1;
    *records = nullptr;
    if (count != nullptr)
        *count = 0;
    if (loaded.load(std::memory_order_acquire) != 1)
        return -1;

    std::lock_guard lock(smbiosMutex());
    int n = 0;
    walkTable([&](const uint8_t* structure) {
        if (structure[0] == type)
            ++n;
    });
    if (n == 0 || allocMemForRecords(type, records, n) != 0)
        return -1;
    if (count != nullptr)
        *count = n;
    int index = 0;
    walkTable([&](uint8_t* structure) {
        if (structure[0] == type && index < n)
            decode(type, *records, structure, index++);
    });
    return 0;
}

int allocMemForRecords(int type, void** records, int count)
{
    if (records == nullptr || count <= 0)
        return -1;
    std::size_t size;
    const char* failure;
    switch (type) {
    case 9:
        size = sizeof(DMI_SYSTEM_SLOT);
        failure = "Malloc failed for SystemSlots table with pSlotTbl : 0x%x ";
        break;
    case 41:
        size = sizeof(DMI_ONBOARD_DEVICES_EX);
        failure = "Malloc failed for Onboard Devices Extended Info table with pDevice : 0x%x";
        break;
    case 1:
        size = sizeof(DMI_SYSTEM_INFO);
        failure = "Malloc failed for SystemInfo table with SystemInfo : 0x%x ";
        break;
    default:
        return -1;
    }
    void* array = calloc(static_cast<std::size_t>(count), size);
    if (array == nullptr) {
        char message[128];
        snprintf(message, sizeof message, failure, 0u);
        tyx::writeSyslog(LOG_WARNING, message);
        return -1;
    }
    *records = array;
    return 0;
}

int DmiSystemInfo_decode(DMI_SYSTEM_INFO* array, uint8_t* structure, int index)
{
    if (array == nullptr || structure == nullptr || index < 0)
        return -1;
    DMI_SYSTEM_INFO& info = array[index];
    setHeader(info.header, structure);
    uint8_t length = structure[1];
    if (length <= 7)
        return 0;
    setString(info.manufacturer, structure, 0x04);
    setString(info.productName, structure, 0x05);
    setString(info.version, structure, 0x06);
    setString(info.serialNumber, structure, 0x07);
    if (length <= 24)
        return 0;
    formatUuid(info.uuid, structure + 0x08);
    info.wakeUpType = structure[0x18];
    if (length >= 27) {
        setString(info.skuNumber, structure, 0x19);
        setString(info.family, structure, 0x1A);
    } else {
        setText(info.skuNumber, ".");
    }
    return 0;
}

int DmiSystemSlot_Decode(DMI_SYSTEM_SLOT* array, uint8_t* structure, int index)
{
    if (array == nullptr || structure == nullptr || index < 0)
        return -1;
    DMI_SYSTEM_SLOT& slot = array[index];
    setHeader(slot.header, structure);
    setString(slot.designation, structure, 0x04);
    setByte(slot.type, structure, 0x05);
    setByte(slot.busDataWidth, structure, 0x06);
    setByte(slot.currentUsage, structure, 0x07);
    setByte(slot.length, structure, 0x08);
    setWord(slot.id, structure, 0x09);
    setByte(slot.characteristics1, structure, 0x0B);
    setByte(slot.characteristics2, structure, 0x0C);
    setWord(slot.segmentGroupNum, structure, 0x0D);
    setByte(slot.busNum, structure, 0x0F);
    setByte(slot.devFuncNum, structure, 0x10);
    return 0;
}

int DmiOnboardDevicesEx_decode(DMI_ONBOARD_DEVICES_EX* array, uint8_t* structure, int index)
{
    if (array == nullptr || structure == nullptr || index < 0)
        return -1;
    DMI_ONBOARD_DEVICES_EX& device = array[index];
    setHeader(device.header, structure);
    setString(device.designation, structure, 0x04);
    if (inFormatted(structure, 0x05, 1))
        device.deviceType = structure[0x05] & 0x7F;
    setByte(device.deviceTypeInstance, structure, 0x06);
    setWord(device.segmentGroupNum, structure, 0x07);
    setByte(device.busNum, structure, 0x09);
    if (inFormatted(structure, 0x0A, 1)) {
        device.functionNum = structure[0x0A] & 0x07;
        device.deviceNum = structure[0x0A] >> 3;
    }
    return 0;
}

const char* _toString(uint8_t* structure, uint8_t formattedLength, uint8_t number)
{
    if (structure == nullptr || number == 0)
        return kUndefined;
    // The walk has checked that the set ends with "\0\0" inside the data,
    // and an empty string is never stepped over, so this stays inside it.
    auto* text = reinterpret_cast<char*>(structure + formattedLength);
    if (*text == '\0')
        return kUndefined;
    for (uint8_t i = 1; i < number; ++i) {
        text += strlen(text) + 1;
        if (*text == '\0')
            return kUndefined;
    }
    for (char* c = text; *c != '\0'; ++c) {
        auto byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 || byte > 0x7E)
            *c = '.';
    }
    return text;
}

void DmiSystemSlot_Print(const DMI_SYSTEM_SLOT* array, int count)
{
    if (array == nullptr)
        return;
    for (int i = 0; i < count; ++i) {
        const DMI_SYSTEM_SLOT& slot = array[i];
        printf("System Slot record #%d  (Type %d)\n", i + 1, 9);
        printf("   Handle              : 0x%04X\n", slot.header.handle);
        printf("   Length              : %u\n", slot.header.length);
        printf("   designation         : %s\n", slot.designation);
        printf("   type                : %u\n", slot.type);
        printf("   busDataWidth        : %u\n", slot.busDataWidth);
        printf("   currentUsage        : %u\n", slot.currentUsage);
        printf("   length              : %u\n", slot.length);
        printf("   id                  : %u\n", slot.id);
        printf("   characteristics1    : 0x%x\n", slot.characteristics1);
        printf("   characteristics2    : 0x%x\n", slot.characteristics2);
        printf("   segmentGroupNum     : 0x%x\n", slot.segmentGroupNum);
        printf("   busNum              : 0x%x\n", slot.busNum);
        printf("   devFuncNum          : 0x%x\n", slot.devFuncNum);
        printf("\n");
    }
}

}  // extern "C"
