// make-smbios-image [--platform brin|olvo|unknown] <file>: writes the SMBIOS
// image of a simulated host, as the SMBIOS device gives it, for the
// whole-process runs (brin by default). The slots and the onboard LAN sit at
// the PCI addresses of the simulated host's device listings: 0000:5d:00.0,
// 0000:af:00.0 and 0000:3b:00.0, and the RAID controllers of its simulated
// management library in slots 3 and 4: 0000:18:00.0 and 0000:86:00.0.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "core/PlatformFamily.h"
#include "tests/support/SmbiosBuilder.h"

namespace {

struct Platform {
    const char* name;
    std::string_view family;
    const char* slot1;
    const char* slot2;
    const char* slot3;
    const char* slot4;
    const char* onboardLan;
};

// Brin designations carry the GeoID as a word; on Olvo it is the part after
// the first blank. An unknown family keeps the Brin designations.
constexpr Platform platforms[] = {
    { "brin", tyx::brinPlatformFamily, "PCIe Slot 1 r001u01p1i01", "PCIe Slot 2 r001u01p2i01",
        "PCIe Slot 3 r001u01p3i01", "PCIe Slot 4 r001u01p4i01", "Onboard LAN r001u01p0i00" },
    { "olvo", tyx::olvoPlatformFamilies[1], "Slot1 r001i01s01", "Slot2 r001i02s01", "Slot3 r001i03s01",
        "Slot4 r001i04s01", "LOM r001i00s00" },
    { "unknown", "7311PID09090909", "PCIe Slot 1 r001u01p1i01", "PCIe Slot 2 r001u01p2i01",
        "PCIe Slot 3 r001u01p3i01", "PCIe Slot 4 r001u01p4i01", "Onboard LAN r001u01p0i00" },
};

int usage(const char* program)
{
    std::fprintf(stderr, "usage: %s [--platform brin|olvo|unknown] <file>\n", program);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string platformName = "brin";
    int next = 1;
    if (argc == 4 && std::strcmp(argv[1], "--platform") == 0) {
        platformName = argv[2];
        next = 3;
    }
    if (argc != next + 1)
        return usage(argv[0]);
    const Platform* platform = nullptr;
    for (const Platform& candidate : platforms) {
        if (platformName == candidate.name)
            platform = &candidate;
    }
    if (platform == nullptr)
        return usage(argv[0]);

    auto image = tyx::test::SmbiosBuilder()
                     .entryPointAt(16)
                     .systemInfo(0x0100, std::string(platform->family))
                     .slot(0x0901, platform->slot1, 0x0000, 0x5D, 0x00)
                     .slot(0x0902, platform->slot2, 0x0000, 0xAF, 0x00)
                     .slot(0x0903, platform->slot3, 0x0000, 0x18, 0x00)
                     .slot(0x0904, platform->slot4, 0x0000, 0x86, 0x00)
                     .onboardDevice(0x2901, platform->onboardLan, 0x85, 0x0000, 0x3B, 0x00)
                     .endOfTable(0x7F00)
                     .build();
    const char* file = argv[next];
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) {
        std::perror(file);
        return 1;
    }
    return 0;
}
