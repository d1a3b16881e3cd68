#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "raid/internal/LewisburgSeam.h"
#include "raid/tyxLewisburgSATARAIDController.h"
#include "tests/hardware/PhysLocScenario.h"
#include "tests/support/FakeScsiTopology.h"
#include "tests/support/FakeSysfsTree.h"
#include "tests/support/OpenController.h"
#include "tests/support/SmbiosBuilder.h"

namespace tyx::test {

// The chipset's SATA function (vendor 8086, device 2826, board 8086:7270).
inline constexpr const char* intelPci = "0000:00:17.0";
inline constexpr PciIdentity intelIds { 0x8086, 0x2826, 0x8086, 0x7270 };
inline constexpr uint32_t intelChipset = 0x28268086;
inline constexpr uint32_t intelBoard = 0x72708086;
inline constexpr const char* intelModel = "Dalmor J300/J64 series chipset SATA RAID Controller";

// What the driver runs, with the tool found at either path.
inline constexpr const char* mdadmCommand
    = "/usr/sbin/mdadm --detail-platform | /usr/bin/grep -e \"Version : \" -e \"Controller : \"";
inline constexpr const char* sbinMdadmCommand
    = "/sbin/mdadm --detail-platform | /usr/bin/grep -e \"Version : \" -e \"Controller : \"";

// The lines of a two-platform report that the grep lets through.
inline constexpr const char* twoPlatformReport = R"(        Version : 6.2.0.1034
 I/O Controller : /sys/devices/pci0000:00/0000:00:17.0 (SATA)
        Version : 6.2.0.1047
 I/O Controller : /sys/devices/pci0000:00/0000:00:11.5 (SATA)
)";

// A platform family that names neither platform.
inline SmbiosBuilder unknownPlatformImage()
{
    return SmbiosBuilder().systemInfo(1, "7311PID09990001");
}

// An executable file at path of the tree (mode 0755), or a plain one.
inline void toolFile(const FakeSysfsTree& tree, const std::string& path, bool executable = true)
{
    tree.file(path, "#!/bin/false\n");
    ::chmod((tree.root() + path).c_str(), executable ? 0755 : 0644);
}

// The sysfs paths of these SCSI hosts.
inline std::vector<std::string> hostPaths(const std::vector<int>& numbers)
{
    std::vector<std::string> paths;
    for (int number : numbers)
        paths.push_back(FakeScsiTopology::hostPath(number));
    return paths;
}

// The driver with its fields in reach of the test, made as its claim makes
// it.
class IntelController : public OpenController<tyxLewisburgSATARAIDController> {
public:
    using tyxLewisburgSATARAIDController::portsOrdered;

    explicit IntelController(const std::string& pci = intelPci)
        : OpenController(intelChipset, intelBoard, pci, true)
    {
    }
};

using HeldIntel = std::unique_ptr<IntelController, Released>;

}  // namespace tyx::test
