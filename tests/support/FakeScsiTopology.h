#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/FakeSysfsTree.h"

namespace tyx::test {

// The PCI identity attributes of a controller's function.
struct PciIdentity {
    uint16_t vendor;
    uint16_t device;
    uint16_t subsystemVendor;
    uint16_t subsystemDevice;
};

// What a SCSI device's directory holds; an empty text or list leaves that
// attribute (or directory) out.
struct ScsiDeviceFiles {
    std::string vendor = "SEAGATE ";
    std::string model = "ST1200MM0009    ";
    std::string rev = "CN03";
    std::string type = "0";
    std::vector<uint8_t> vpdPage80;  // the sysfs vpd_pg80 bytes
    std::vector<uint8_t> inquiry;
    std::string block = "sda";
    std::string size = "2343751680";  // the block device's size in sectors
    std::string generic = "sg2";      // the scsi_generic entry
    // Behind port-H:0/end_device-H:0 between the host and the target, as a
    // SAS host lays out its end devices.
    bool sasEndDevice = false;
};

// The bytes of a VPD page 80h holding serial.
std::vector<uint8_t> vpdPage80(const std::string& serial);

// The SCSI host and device classes of sysfs on a FakeSysfsTree, laid out as
// the kernel lays them out, with relative links only:
//   /sys/class/scsi_host/hostN ->
//   ../../devices/pci0000:00/<bridge>/<function>[/<level>]/hostN/scsi_host/hostN
//     with device -> ../../../hostN, state and proc_name beside it; the level
//     is ataA for a libata port or a device of another bus (virtioN);
//   /sys/class/scsi_device/H:C:T:L ->
//   ../../devices/.../hostH[/port-H:0/end_device-H:0]/targetH:C:T/H:C:T:L/scsi_device/H:C:T:L
//     with device -> ../../../H:C:T:L, the directory of the device's attributes.
class FakeScsiTopology {
public:
    explicit FakeScsiTopology(const FakeSysfsTree& tree);

    // A PCI function with its identity, behind bridge (none when empty).
    void pciFunction(const std::string& address, PciIdentity ids, const std::string& bridge = "0000:00:03.0");
    // SCSI host number of a PCI function: its device link reaches the host
    // directory under the function (the near attribute set), or one under
    // an ataN level when ata is 0 or more (the far set). State "running".
    void host(int number, const std::string& function, int ata = -1);
    // A device of another bus between a PCI function and its SCSI host, with
    // identity attributes of its own but no subsystem ones (the kernel's
    // virtioN: vendor 0x1af4 and the virtio device id); hostBelow puts a
    // host under it, where the near attribute set lands.
    void busDevice(const std::string& function, const std::string& name, uint16_t vendor, uint16_t device);
    void hostBelow(int number, const std::string& function, const std::string& level);
    // An attribute of the host's scsi_host directory ("state", "proc_name",
    // "firmware_revision", "board_tracer"), with its line feed.
    void hostAttribute(int number, const std::string& name, const std::string& text);
    void removeHostAttribute(int number, const std::string& name);
    void removeHost(int number);
    static std::string hostPath(int number);

    // SCSI device host:channel:target:lun of a host; its entry name.
    std::string device(int host, int channel, int target, int lun, const ScsiDeviceFiles& files = {});
    // An attribute of the device's directory, as text with its line feed or
    // as bytes.
    void deviceAttribute(const std::string& name, const std::string& attribute, const std::string& text);
    void deviceAttribute(
        const std::string& name, const std::string& attribute, const std::vector<uint8_t>& bytes);
    void removeDevice(const std::string& name);

    // /sys/class/scsi_host and scsi_device keep fixed times as the kernel's
    // do (adding or removing an entry changes neither); these set the times
    // they report from then on.
    void touchHosts(std::time_t seconds) const;
    void touchDevices(std::time_t seconds) const;

private:
    std::string functionDirectory(const std::string& function) const;
    void placeHost(int number, const std::string& parent);

    const FakeSysfsTree& tree;
    std::map<std::string, std::string> functions;  // address -> directory
    std::map<int, std::string> hosts;              // number -> host directory
    std::map<std::string, std::string> devices;    // entry name -> device directory
};

}  // namespace tyx::test
