/*
 * Selects directory entries by name or attribute and works out the port number of a network
 * interface. The filters take a dirent and return nonzero to keep it, the form scandir expects.
 * get_nic_port lists the interfaces under one device through file_select and uses the rank of the
 * name, turning to the device link when that rank is 1.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hardware/SysfsReaders.h"
#include "hardware/internal/FileAccess.h"

namespace files = tyx::files;

namespace {

bool isDotEntry(const char* name)
{
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// The port of an interface that is alone under its device: its PCI
// function digit (the last character of the device link) + 1.
int portFromDeviceLink(const char* ifname)
{
    constexpr std::size_t targetLimit = 1024;
    char path[files::pathCapacity];
    char target[targetLimit];
    if (!files::formatPath(path, "/sys/class/net/%s/device", ifname))
        return 1;
    ssize_t got = files::readlink(path, target, targetLimit);
    // A target that fills the buffer may have been cut.
    if (got <= 0 || static_cast<std::size_t>(got) >= targetLimit)
        return 1;
    // Indexed by the returned length, so no terminator is needed. A target ending in "00.1" gives
    // port 2; a last character that is not a decimal digit gives 1.
    char last = target[got - 1];
    return (last >= '0' && last <= '9' ? last - '0' : 0) + 1;
}

}  // namespace

int file_select(const struct dirent* entry)
{
    return !isDotEntry(entry->d_name);
}

int pci_select(const struct dirent* entry)
{
    unsigned short domain;
    unsigned char bus;
    unsigned char device;
    unsigned char function;
    // Text after the function digit is ignored, so "0000:3b:00.0:pcie001" passes here, while
    // pci_dev_filter rejects it.
    return std::sscanf(entry->d_name, "%4hx:%2hhx:%2hhx.%1hhx", &domain, &bus, &device, &function) == 4;
}

int proc_select(const struct dirent* entry)
{
    return entry->d_name[0] >= '1' && entry->d_name[0] <= '9';
}

int enet_select(const struct dirent* entry)
{
    char path[files::pathCapacity];
    return !isDotEntry(entry->d_name) && files::formatPath(path, "/sys/class/net/%s/addr_len", entry->d_name)
        && get_sysfs_int(path) == 6;
}

int pci_dev_filter(const struct dirent* entry)
{
    const char* name = entry->d_name;
    // The length test must come before the indexing, as name[10] exists only in names of 11
    // characters or more.
    return std::strstr(name, ":pcie") == nullptr && std::strlen(name) >= 11 && name[4] == ':'
        && name[7] == ':' && name[10] == '.';
}

int get_nic_port(const char* ifname)
{
    char path[files::pathCapacity];
    if (!files::formatPath(path, "/sys/class/net/%s/device/net", ifname))
        return -1;
    // The rank depends on this sort, which goes by text: eth10 comes before eth2.
    files::Listing interfaces(path, file_select, alphasort);
    if (interfaces.empty())
        return -1;
    int port = -1;
    for (int i = 0; i < interfaces.count() && port < 0; ++i)
        if (std::strcmp(interfaces.name(i), ifname) == 0)
            port = i + 1;
    // Where each port is its own PCI function, every interface ranks first in its own list, and
    // only the function digit tells them apart.
    return port == 1 ? portFromDeviceLink(ifname) : port;
}
