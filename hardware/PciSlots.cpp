/*
 * Finds the slot of a PCI device through sysfs. getPCISlotString takes an address out of a
 * symbolic link's target, while get_pcislot goes through the slot directories and compares the
 * address each one holds with the caller's.
 */
#include <dirent.h>
#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "hardware/PciTree.h"
#include "hardware/SysfsReaders.h"
#include "hardware/internal/FileAccess.h"
#include "zarvel.h"

namespace files = tyx::files;

namespace {

constexpr const char* slotsDirectory = "/sys/bus/pci/slots/";
// readlink adds no terminator, so buffers are one byte larger than this; longer targets are cut
// here.
constexpr std::size_t linkTargetLimit = 253;
constexpr std::size_t slotAddressLimit = 80;

// The link's target, terminated, in buffer; false when path is no link.
bool readTarget(const std::string& path, char (&buffer)[linkTargetLimit + 1])
{
    ssize_t got = files::readlink(path.c_str(), buffer, linkTargetLimit);
    if (got < 0)
        return false;
    buffer[got] = '\0';
    return true;
}

}  // namespace

char* getPCISlotString(const char* path)
{
    if (path == nullptr)
        return nullptr;
    char target[linkTargetLimit + 1];
    if (!readTarget(path, target) && !readTarget(std::string(path) + "/device", target))
        return nullptr;
    // Each round cuts off the last component, so the next search finds the slash before it.
    // "../devices/pci0000:00/0000:03:00.0" gives "0000:03:00.0" at once.
    while (char* slash = std::strrchr(target, '/')) {
        *slash = '\0';
        if (slash[1] >= '0' && slash[1] <= '9')
            return strdup(slash + 1);
    }
    return strdup("NotAvailable");
}

int get_pcislot(const char* address)
{
    files::Listing listing(slotsDirectory, file_select, alphasort);
    if (listing.empty() || address == nullptr)
        return 0;
    int result = 0;
    for (int i = 0; i < listing.count(); ++i) {
        char path[files::pathCapacity] = {};
        Str_Strcat(path, slotsDirectory, sizeof path);
        // Using >= keeps a byte for the terminator. A skipped entry still counts towards the
        // positions of those after it.
        if (std::strlen(slotsDirectory) + std::strlen(listing.name(i)) + std::strlen("/address")
            >= sizeof path)
            continue;
        Str_Strcat(path, listing.name(i), sizeof path);
        Str_Strcat(path, "/address", sizeof path);
        int fd = files::open(path, O_RDONLY);
        if (fd < 0)
            continue;
        // Never terminated, so the comparison is bounded by got - 1: "0000:03:00" with its line
        // feed is 11 bytes, and 10 are compared, matching "0000:03:00.0".
        char slotAddress[slotAddressLimit];
        ssize_t got = files::read(fd, slotAddress, sizeof slotAddress);
        files::close(fd);
        // The address without its line feed: an empty one would match any device.
        if (got > 1 && std::strncmp(slotAddress, address, static_cast<std::size_t>(got - 1)) == 0)
            result = i + 1;
    }
    return result;
}
