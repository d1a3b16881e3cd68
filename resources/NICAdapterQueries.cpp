// The operations of NICPhysicalAdapter that the inventory does not call:
// speed from sysfs, hardware address and driver information through
// interface requests, product name and serial number from lspci, the
// description and location of an address.
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/CommandRunner.h"
#include "core/Log.h"
#include "core/tyxUtils.h"
#include "hardware/SysfsReaders.h"
#include "hardware/internal/DeviceIoSeam.h"
#include "hardware/tyxPhysLocFactory.h"
#include "resources/NICPhysicalAdapter.h"
#include "resources/NicText.h"

namespace {

constexpr const char* moduleTag = "NIC_CTRL";
constexpr uint32_t sysfsReadFailure = 0xFFFFFFFF;

// Opened by the first get_ethtool_info and kept open.
constinit int ethtoolSocket = -1;

// The names that may go into a path or an interface request.
bool isQueryableName(const char* ifname, bool forIoctl)
{
    if (ifname == nullptr)
        return false;
    std::string_view name(ifname);
    // The length limit applies to interface requests alone, where the name has to fit the fixed
    // ifr_name field; a sysfs path has no such field.
    if (tyx::nic::isValidInterfaceName(name) && (!forIoctl || name.size() <= tyx::nic::maxIoctlNameLength))
        return true;
    TYX_LOG_WARNING(moduleTag, "Interface name [%s] is not queried.", ifname);
    return false;
}

void copyName(ifreq& request, const char* ifname)
{
    // Zeroing first keeps the name terminated: strncpy below writes at most IFNAMSIZ - 1 bytes, so
    // the last byte of ifr_name stays 0 even for a name that fills the rest.
    std::memset(&request, 0, sizeof request);
    std::strncpy(request.ifr_name, ifname, IFNAMSIZ - 1);
}

// From two characters after the first ':' up to, not including, the last
// character (the newline); empty when the text is too short for that.
std::string valueBeforeLastCharacter(const std::string& text)
{
    size_t colon = text.find(':');
    // For "Serial number: ab-cd\n" the colon is at 13 and the size is 21, so the value starts at
    // 15 and is 21 - 1 - 15 = 5 characters long: "ab-cd". The size check keeps the start inside
    // the text, where substr would otherwise throw, and the unsigned length from wrapping: "X:\n"
    // has 3 characters and colon + 2 is 3, which gives an empty text.
    if (colon == std::string::npos || colon + 2 >= text.size())
        return "";
    return text.substr(colon + 2, text.size() - 1 - (colon + 2));
}

// nullopt when the command cannot be started.
std::optional<std::string> lspciField(
    const std::string& pci, const char* pattern, const char* startFailure, const char* noValue)
{
    // pci and pattern go into the shell text as they are, so a caller must have checked the
    // address first, as get_lspci_info does.
    tyx::CommandOutput out
        = tyx::commandRunner().read("lspci -D -vv -s " + pci + " | grep \"" + std::string(pattern) + "\"");
    if (!out.started) {
        TYX_LOG_DEBUG(moduleTag, "%s", startFailure);
        return std::nullopt;
    }
    // No matching line gives an empty value, not nullopt: the command did run, and get_lspci_info
    // still goes on to its second field.
    if (out.text.empty()) {
        TYX_LOG_DEBUG(moduleTag, "%s", noValue);
        return "";
    }
    return valueBeforeLastCharacter(out.text);
}

}  // namespace

int NICPhysicalAdapter::getSpeedMbps(const char* ifname)
{
    if (!isQueryableName(ifname, false))
        return 0;
    char path[255];
    std::snprintf(path, sizeof path, "/sys/class/net/%s/speed", ifname);
    uint32_t speed = get_sysfs_uint(path);
    // Besides the failure value, a speed whose low 16 bits are all ones counts as unknown: 1000
    // (0x3E8) is returned, 65535 (0xFFFF) becomes 0.
    if (speed == sysfsReadFailure || (speed & 0xFFFF) == 0xFFFF)
        return 0;
    return static_cast<int>(speed);
}

std::string NICPhysicalAdapter::getMACAddress(std::string ifname)
{
    if (!isQueryableName(ifname.c_str(), true))
        return "";
    // The datagram socket is just a handle for the interface request; nothing is sent through it.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        int error = errno;
        TYX_LOG_DEBUG(moduleTag, "Socket call to obtain MAC address of the ethernet device failed: %s",
            std::strerror(error));
        return "";
    }
    ifreq request;
    copyName(request, ifname.c_str());
    request.ifr_addr.sa_family = AF_INET;
    if (tyx::deviceIo().ioctl(fd, SIOCGIFHWADDR, &request) != 0) {
        // errno is copied before logging and closing, since either may change it.
        int error = errno;
        TYX_LOG_DEBUG(moduleTag, "ioctl call failed while obtaining MAC address of the ethernet device: %s",
            std::strerror(error));
        tyx::deviceIo().close(fd);
        return "";
    }
    tyx::deviceIo().close(fd);
    const auto* b = reinterpret_cast<const unsigned char*>(request.ifr_hwaddr.sa_data);
    // Six pairs of digits, five colons and the terminator make 18 bytes. The address is read as
    // unsigned char so that a byte above 0x7F is not sign-extended into eight digits.
    char text[18];
    std::snprintf(text, sizeof text, "%.2X:%.2X:%.2X:%.2X:%.2X:%.2X", b[0], b[1], b[2], b[3], b[4], b[5]);
    return text;
}

std::tuple<std::string, std::string, std::string, std::string> NICPhysicalAdapter::get_ethtool_info(
    const char* ifname)
{
    if (!isQueryableName(ifname, true))
        return { "", "", "", "" };
    // The socket is opened once and reused by later calls. The check takes no lock, so calls must
    // not overlap on several threads.
    if (ethtoolSocket < 0) {
        ethtoolSocket = socket(AF_INET, SOCK_DGRAM, 0);
        if (ethtoolSocket < 0) {
            int error = errno;
            TYX_LOG_DEBUG(
                moduleTag, "Socket call to obtain ethtool information failed : %s", std::strerror(error));
            return { "", "", "", "" };
        }
    }
    ethtool_drvinfo info;
    std::memset(&info, 0, sizeof info);
    info.cmd = ETHTOOL_GDRVINFO;
    ifreq request;
    copyName(request, ifname);
    // The driver's answer is written through ifr_data into info, so info has to stay in scope
    // until the request returns.
    request.ifr_data = reinterpret_cast<char*>(&info);
    std::string firmware;
    std::string busInfo;
    if (tyx::deviceIo().ioctl(ethtoolSocket, SIOCETHTOOL, &request) == 0) {
        // The driver's fields are fixed arrays that may be filled to the last byte without a
        // terminator, so strnlen bounds the copy. When the request fails, both texts stay empty.
        firmware.assign(info.fw_version, strnlen(info.fw_version, sizeof info.fw_version));
        busInfo.assign(info.bus_info, strnlen(info.bus_info, sizeof info.bus_info));
    } else {
        int error = errno;
        TYX_LOG_DEBUG(moduleTag, "ioctl call failed while obtaining firmware_version and bus_info : %s",
            std::strerror(error));
    }
    tyx::nic::StatusNames status = tyx::nic::statusNames(get_adapter_status(ifname));
    return { firmware, status.state, status.health, busInfo };
}

std::tuple<std::string, std::string> NICPhysicalAdapter::get_lspci_info(std::string pci)
{
    // The address goes into a shell command line.
    if (!tyx::nic::isValidPciAddress(pci)) {
        TYX_LOG_WARNING(moduleTag, "PCI address [%s] is not queried with lspci.", pci.c_str());
        return { "", "" };
    }
    // A query that cannot be started gives neither text.
    std::optional<std::string> product = lspciField(pci, "Product Name",
        "File pointer returns null value while obtaining Product Name", "Unable to obtain the Product Name");
    if (!product)
        return { "", "" };
    std::optional<std::string> serial
        = lspciField(pci, "Serial number", "File pointer returns null value while obtaining Serial Number",
            "Unable to obtain the Serial Number");
    if (!serial)
        return { "", "" };
    return { *product, *serial };
}

std::tuple<std::string, std::string> NICPhysicalAdapter::getOemValues(std::string pci)
{
    std::string geoID = tyxUtils().getGeoIDStr(pci);
    // Without a geoID the description ends in a space, as in "PCI 0000:c3:00.0 ". The location is
    // still looked up, unlike in discoverPhyAdapterInventory, which then keeps its noLocation
    // text.
    if (geoID == "NotAvailable")
        geoID.clear();
    std::string location = tyxPhysLocFactory::getPhysLocInterface()->getPhysLocForNetworkAdapter(pci);
    return { "PCI " + pci + " " + geoID, location };
}
