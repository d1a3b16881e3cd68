/*
 * Answers questions about one SCSI device by reading sysfs attributes. A query forms a path in a
 * fixed buffer on the stack, gives up if the path does not fit, and hands it to one of the sysfs
 * readers. Where the name of an entry is not known beforehand, a filtered listing supplies it, and
 * the first name in alphasort order is taken.
 */
#include <cstdlib>
#include <cstring>

#include "hardware/ScsiTransport.h"
#include "hardware/SysfsReaders.h"
#include "hardware/internal/FileAccess.h"
#include "hardware/internal/ScsiDevicePath.h"
#include "zarvel.h"

namespace files = tyx::files;

namespace {

constexpr uint64_t unreadableSize = ~uint64_t { 0 };

// Appends text to path unless the path would grow beyond limit characters:
// a cut path names another file.
bool appendWithin(char (&path)[files::pathCapacity], const char* text, std::size_t limit)
{
    std::size_t used = std::strlen(path);
    // The first test must come first: with used above limit, the unsigned subtraction would wrap
    // to a huge number.
    if (used > limit || std::strlen(text) > limit - used)
        return false;
    Str_Strncat(path, sizeof path, text, static_cast<long>(limit - used));
    return true;
}

// Shared by the text queries below. The text from get_sysfs_str is handed on as it is, and its
// release falls to the caller.
char* deviceText(const char* device, const char* attribute)
{
    char path[files::pathCapacity];
    return files::scsiDeviceAttributePath(path, device, attribute) ? get_sysfs_str(path) : nullptr;
}

}  // namespace

int blockEntryFilter(const struct dirent* entry)
{
    return std::strncmp(entry->d_name, "block:", 6) == 0 || std::strncmp(entry->d_name, "sd", 2) == 0;
}

int sgEntryFilter(const struct dirent* entry)
{
    return std::strncmp(entry->d_name, "sg", 2) == 0 || std::strncmp(entry->d_name, "scsi_generic:", 13) == 0;
}

uint64_t get_BlockSize(const char* device)
{
    char path[files::pathCapacity];
    if (!files::formatPath(path, "/sys/class/scsi_device/%s/device/block/", device))
        return 0;
    {
        files::Listing entries(path, blockEntryFilter, alphasort);
        if (!entries.empty()) {
            // Five characters stay free for "/size".
            if (!appendWithin(path, entries.name(0), 250))
                return 0;
            Str_Strncat(path, sizeof path, "/size", static_cast<long>(255 - std::strlen(path)));
            return get_sysfs_ullong(path);
        }
    }
    if (!appendWithin(path, "/block/", 255))
        return 0;
    files::Listing entries(path, blockEntryFilter, alphasort);
    if (entries.empty() || !appendWithin(path, entries.name(0), 255))
        return 0;
    // An entry was found by now, so a lack of room is reported as an unreadable size and not as 0.
    if (!appendWithin(path, "/size", 255))
        return unreadableSize;
    return get_sysfs_ullong(path);
}

// Accepts a device path with or without a leading "../", and both lead to the same file:
// "../devices/x" and "devices/x" each become /sys/devices/../devices/x/size.
uint64_t get_PciBlockSize(const char* path)
{
    char sizePath[files::pathCapacity];
    bool formed = std::strncmp(path, "../", 3) == 0
        ? files::formatPath(sizePath, "/sys/devices/%s/size", path)
        : files::formatPath(sizePath, "/sys/devices/../%s/size", path);
    return formed ? get_sysfs_ullong(sizePath) : unreadableSize;
}

char* get_ScsiGeneric(const char* device)
{
    char path[files::pathCapacity];
    if (!files::formatPath(path, "/sys/class/scsi_device/%s/device/scsi_generic", device))
        return nullptr;
    files::Listing entries(path, sgEntryFilter, alphasort);
    if (entries.empty())
        return nullptr;
    const char* name = entries.name(0);
    std::size_t length = std::strlen(name);
    // The name belongs to the listing, which ends with this function, so the caller gets a copy;
    // the extra zeroed byte terminates it.
    char* copy = static_cast<char*>(std::calloc(length + 1, 1));
    if (copy != nullptr)
        std::memcpy(copy, name, length);
    return copy;
}

uint32_t get_DiskType(const char* device)
{
    char path[files::pathCapacity];
    return files::scsiDeviceAttributePath(path, device, "type") ? get_sysfs_uint(path) : ~uint32_t { 0 };
}

char* get_DiskModel(const char* device)
{
    return deviceText(device, "model");
}

char* get_sas_DiskRev(const char* device)
{
    return deviceText(device, "rev");
}

char* get_DiskVendor(const char* device)
{
    return deviceText(device, "vendor");
}

char* get_DiskState(const char* device)
{
    return deviceText(device, "state");
}

bool is_direct_access_block_device(const char* device)
{
    char path[files::pathCapacity];
    // The && keeps a path that could not be formed from being read; such a device counts as not
    // direct-access.
    return files::scsiDeviceAttributePath(path, device, "type") && get_sysfs_shex(path) == 0;
}
