/*
 * Builds SCSI host and device entries in a fake sysfs tree, with the directories behind them and
 * the links that join the two. Three maps tie the calls together: a PCI function's directory is
 * recorded first, hosts look it up and record their own, and devices are placed below their
 * host's. So a function must be made before its hosts, and a host before its attributes and
 * devices; a lookup that finds nothing throws. The tree is held by reference and must outlive the
 * object.
 */
#include "tests/support/FakeScsiTopology.h"

#include <cstdio>
#include <stdexcept>

namespace tyx::test {
namespace {

// When the class directories were made: long before any test's clock.
constexpr std::time_t classDirectoryTime = 1500000000;

// Pads to four digits and ends with a line feed: 0x5b becomes "0x005b\n".
std::string hex4(uint16_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x\n", value);
    return text;
}

// The link text from a /sys/class/<name>/ entry to a directory under /sys.
std::string fromClass(const std::string& directory)
{
    // Drops the leading "/sys", so directory must start with it: "/sys/devices/x" becomes
    // "../../devices/x", and two levels up from /sys/class/<name>/ is /sys again.
    return "../.." + directory.substr(4);
}

}  // namespace

// A four-byte header, then the serial: "ABC" gives 00 80 00 03 41 42 43. Byte 2, the high half of
// the length, stays 0, so the length holds for serials of up to 255 bytes.
std::vector<uint8_t> vpdPage80(const std::string& serial)
{
    std::vector<uint8_t> page(4 + serial.size(), 0);
    page[1] = 0x80;
    page[3] = static_cast<uint8_t>(serial.size());
    for (size_t i = 0; i < serial.size(); ++i)
        page[4 + i] = static_cast<uint8_t>(serial[i]);
    return page;
}

FakeScsiTopology::FakeScsiTopology(const FakeSysfsTree& tree)
    : tree(tree)
{
    tree.directory("/sys/class/scsi_host");
    tree.directory("/sys/class/scsi_device");
    touchHosts(classDirectoryTime);
    touchDevices(classDirectoryTime);
}

void FakeScsiTopology::pciFunction(const std::string& address, PciIdentity ids, const std::string& bridge)
{
    // With an empty bridge the function sits directly under pci0000:00, with no doubled slash.
    std::string directory = "/sys/devices/pci0000:00/" + (bridge.empty() ? "" : bridge + "/") + address;
    functions[address] = directory;
    tree.file(directory + "/vendor", hex4(ids.vendor));
    tree.file(directory + "/device", hex4(ids.device));
    tree.file(directory + "/subsystem_vendor", hex4(ids.subsystemVendor));
    tree.file(directory + "/subsystem_device", hex4(ids.subsystemDevice));
}

void FakeScsiTopology::host(int number, const std::string& function, int ata)
{
    // Port 0 is a level too ("ata0"); a negative number gives an empty level, which puts the host
    // right under the function.
    hostBelow(number, function, ata >= 0 ? "ata" + std::to_string(ata) : "");
}

void FakeScsiTopology::busDevice(
    const std::string& function, const std::string& name, uint16_t vendor, uint16_t device)
{
    // The directory is not recorded in functions: a host gets below it when hostBelow is given the
    // same name as its level.
    std::string directory = functionDirectory(function) + "/" + name;
    tree.file(directory + "/vendor", hex4(vendor));
    tree.file(directory + "/device", hex4(device));
}

void FakeScsiTopology::hostBelow(int number, const std::string& function, const std::string& level)
{
    placeHost(number, functionDirectory(function) + (level.empty() ? "" : "/" + level));
}

void FakeScsiTopology::placeHost(int number, const std::string& parent)
{
    std::string name = "host" + std::to_string(number);
    std::string directory = parent + "/" + name;
    // Recorded before the attributes are written, since hostAttribute finds the directory through
    // this map.
    hosts[number] = directory;
    std::string classDirectory = directory + "/scsi_host/" + name;
    tree.directory(classDirectory);
    // Resolved from the directory that holds the link: from P/host0/scsi_host/host0 three levels
    // up is P, so the link ends at P/host0.
    tree.link(classDirectory + "/device", "../../../" + name);
    tree.link(hostPath(number), fromClass(classDirectory));
    hostAttribute(number, "state", "running");
    hostAttribute(number, "proc_name", "mpt3sas");
}

void FakeScsiTopology::hostAttribute(int number, const std::string& name, const std::string& text)
{
    tree.file(hosts.at(number) + "/scsi_host/host" + std::to_string(number) + "/" + name, text + "\n");
}

void FakeScsiTopology::removeHostAttribute(int number, const std::string& name)
{
    tree.remove(hosts.at(number) + "/scsi_host/host" + std::to_string(number) + "/" + name);
}

void FakeScsiTopology::removeHost(int number)
{
    // Removes the class link itself, not what it points to; the host's directory goes next, and
    // its path must be read before the entry is erased. The class links and map entries of the
    // host's devices are left to removeDevice.
    tree.remove(hostPath(number));
    tree.remove(hosts.at(number));
    hosts.erase(number);
}

std::string FakeScsiTopology::functionDirectory(const std::string& function) const
{
    auto found = functions.find(function);
    if (found == functions.end())
        throw std::logic_error("no PCI function " + function);
    return found->second;
}

std::string FakeScsiTopology::hostPath(int number)
{
    return "/sys/class/scsi_host/host" + std::to_string(number);
}

std::string FakeScsiTopology::device(int host, int channel, int target, int lun, const ScsiDeviceFiles& files)
{
    std::string prefix = std::to_string(host) + ":" + std::to_string(channel) + ":" + std::to_string(target);
    std::string name = prefix + ":" + std::to_string(lun);
    // The port and end device numbers are fixed at 0, so the devices of host 1 that ask for this
    // level share /port-1:0/end_device-1:0.
    std::string transport = files.sasEndDevice
        ? "/port-" + std::to_string(host) + ":0/end_device-" + std::to_string(host) + ":0"
        : "";
    // For 1:0:5:0 this ends in /target1:0:5/1:0:5:0. An unknown host throws here, before anything
    // is created.
    std::string directory = hosts.at(host) + transport + "/target" + prefix + "/" + name;
    // Must come before the attributes below, which deviceAttribute places by this name.
    devices[name] = directory;
    std::string classDirectory = directory + "/scsi_device/" + name;
    tree.directory(classDirectory);
    tree.link(classDirectory + "/device", "../../../" + name);
    tree.link("/sys/class/scsi_device/" + name, fromClass(classDirectory));
    auto text = [&](const std::string& attribute, const std::string& value) {
        if (!value.empty())
            deviceAttribute(name, attribute, value);
    };
    text("vendor", files.vendor);
    text("model", files.model);
    text("rev", files.rev);
    text("type", files.type);
    if (!files.vpdPage80.empty())
        deviceAttribute(name, "vpd_pg80", files.vpdPage80);
    if (!files.inquiry.empty())
        deviceAttribute(name, "inquiry", files.inquiry);
    // The size is written only along with a block name; without one, files.size is ignored.
    if (!files.block.empty())
        tree.file(directory + "/block/" + files.block + "/size", files.size + "\n");
    if (!files.generic.empty())
        tree.directory(directory + "/scsi_generic/" + files.generic);
    return name;
}

void FakeScsiTopology::deviceAttribute(
    const std::string& name, const std::string& attribute, const std::string& text)
{
    tree.file(devices.at(name) + "/" + attribute, text + "\n");
}

void FakeScsiTopology::deviceAttribute(
    const std::string& name, const std::string& attribute, const std::vector<uint8_t>& bytes)
{
    tree.file(devices.at(name) + "/" + attribute, bytes);
}

void FakeScsiTopology::removeDevice(const std::string& name)
{
    tree.remove("/sys/class/scsi_device/" + name);
    tree.remove(devices.at(name));
    devices.erase(name);
}

void FakeScsiTopology::touchHosts(std::time_t seconds) const
{
    tree.fixTimes("/sys/class/scsi_host", seconds);
}

void FakeScsiTopology::touchDevices(std::time_t seconds) const
{
    tree.fixTimes("/sys/class/scsi_device", seconds);
}

}  // namespace tyx::test
