/*
 * Takes serial numbers and a device identifier from the INQUIRY data the kernel keeps in sysfs. A
 * query builds a path, loads the file into an Attribute, checks it, and copies the field into a
 * heap block for the caller. A path that cannot be built is treated like an unreadable file: the
 * serial queries return null, the designator query an empty text.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Log.h"
#include "hardware/DiskIdentity.h"
#include "hardware/SysfsReaders.h"
#include "hardware/internal/FileAccess.h"
#include "hardware/internal/ScsiDevicePath.h"
#include "hardware/internal/SgCommand.h"

namespace files = tyx::files;
using tyx::scsi::be16;
using tyx::scsi::logTag;

namespace {

// A sysfs binary attribute, released when the object goes.
class Attribute {
public:
    explicit Attribute(const char* path)
        : bytes(reinterpret_cast<uint8_t*>(path == nullptr ? nullptr : get_sysfs_buf(path, count)))
    {
    }
    ~Attribute() { std::free(bytes); }
    Attribute(const Attribute&) = delete;
    Attribute& operator=(const Attribute&) = delete;

    bool read() const { return bytes != nullptr; }
    // 0 without a buffer, so a size check alone also rejects a failed read.
    std::size_t size() const { return bytes == nullptr ? 0 : static_cast<std::size_t>(count); }
    const uint8_t* data() const { return bytes; }
    // Byte 4 for the failure lines, 0 when the attribute is shorter.
    unsigned byte4() const { return size() >= 5 ? bytes[4] : 0; }

private:
    // Must stay declared before bytes: members are initialised in this order, and get_sysfs_buf
    // sets count while bytes is initialised. The other way round, = 0 would wipe out the size.
    ssize_t count = 0;
    uint8_t* bytes;
};

}  // namespace

char* get_unit_sn_from_sysfs_vpd_pg80(const char* device)
{
    char path[files::pathCapacity];
    Attribute page(files::scsiDeviceAttributePath(path, device, "vpd_pg80") ? path : nullptr);
    if (!page.read()) {
        TYX_LOG_DEBUG(logTag, "Unable to retrieve sysfs VPD page 80.");
        return nullptr;
    }
    std::size_t count = page.size();
    if (count < 5 || page.data()[1] != 0x80) {
        TYX_LOG_DEBUG(logTag, "Unable to extract disk serial number from sysfs VPD page 80. (%zd, %u)",
            static_cast<ssize_t>(count), page.byte4());
        return nullptr;
    }
    // count - 4 bytes follow the header, and one more holds the terminator. The smaller length
    // wins below: 24 bytes with a stated 40 give 20. Leading blanks are kept, unlike in the VPD
    // query to the device itself.
    char* serial = static_cast<char*>(std::calloc(count - 3, 1));
    if (serial != nullptr)
        std::memcpy(serial, page.data() + 4, std::min<std::size_t>(be16(page.data() + 2), count - 4));
    return serial;
}

char* get_unit_sn_from_sysfs_inquiry(const char* device)
{
    constexpr std::size_t serialOffset = 36;
    constexpr std::size_t serialLength = 20;
    char path[files::pathCapacity];
    Attribute inquiry(files::scsiDeviceAttributePath(path, device, "inquiry") ? path : nullptr);
    if (!inquiry.read()) {
        TYX_LOG_DEBUG(logTag, "Unable to retrieve sysfs inquiry.");
        return nullptr;
    }
    // The serial ends at byte 55, so 56 bytes must be present. Testing the size first keeps the
    // read of byte 4 inside the buffer.
    if (inquiry.size() < serialOffset + serialLength || inquiry.data()[4] <= 51) {
        TYX_LOG_DEBUG(logTag, "Unable to extract disk serial number from sysfs inquiry. (%zd, %u)",
            static_cast<ssize_t>(inquiry.size()), inquiry.byte4());
        return nullptr;
    }
    char* serial = static_cast<char*>(std::calloc(serialLength + 1, 1));
    if (serial != nullptr)
        std::memcpy(serial, inquiry.data() + serialOffset, serialLength);
    return serial;
}

char* get_durableName_from_block_vpd_pg83(const char* block)
{
    // Past the 4-byte page header and the 4-byte header of the first designator.
    constexpr std::size_t designatorOffset = 8;
    constexpr std::size_t designatorLength = 16;
    // Two digits for each byte and a terminator, 33 in all; each snprintf below overwrites the
    // terminator of the one before.
    char name[2 * designatorLength + 1] = "";
    char path[files::pathCapacity];
    Attribute page(files::formatPath(path, "/sys/block/%s/device/vpd_pg83", block) ? path : nullptr);
    // Sixteen bytes whatever the designator's own type and length.
    if (page.size() >= designatorOffset + designatorLength && page.data()[1] == 0x83)
        for (std::size_t i = 0; i < designatorLength; ++i)
            std::snprintf(name + 2 * i, 3, "%02X", page.data()[designatorOffset + i]);
    char* copy = static_cast<char*>(std::malloc(sizeof name));
    if (copy != nullptr)
        std::memcpy(copy, name, sizeof name);
    return copy;
}
