// make-smbios-image <file>: writes the SMBIOS image of a simulated Brin host,
// as the SMBIOS device gives it, for the whole-process runs.
#include <cstdio>
#include <fstream>

#include "tests/support/SmbiosBuilder.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <file>\n", argv[0]);
        return 2;
    }
    auto image = tyx::test::SmbiosBuilder()
                     .entryPointAt(16)
                     .systemInfo(0x0100, "7311PID05050001")
                     .slot(0x0901, "PCIe Slot 1 r001u01p1i01", 0x0000, 0x5D, 0x00)
                     .slot(0x0902, "PCIe Slot 2 r001u01p2i01", 0x0000, 0xAF, 0x00)
                     .onboardDevice(0x2901, "Onboard LAN r001u01p0i00", 0x85, 0x0000, 0x3B, 0x00)
                     .endOfTable(0x7F00)
                     .build();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
