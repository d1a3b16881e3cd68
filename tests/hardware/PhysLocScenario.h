#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/internal/PlatformSeam.h"
#include "core/smbios.h"
#include "core/tyxUtils.h"
#include "hardware/tyxPhysLocInterface.h"
#include "tests/support/FakeSmbiosDevice.h"
#include "tests/support/SmbiosBuilder.h"

namespace tyx::test {

// Gives the process the platform family and GeoID map of image, as the
// daemon's start-up does.
inline void startPlatform(const SmbiosBuilder& image)
{
    SmBiosDeinit();
    resetPlatformStateForTest();
    FakeSmbiosDevice device(image.build());
    tyxUtils utils;
    utils.initializeSMBIOS();
    utils.getPlatformFamily();
    utils.initGeoIDMap();
}

// A Brin host (GeoID r###u##p#i##). The stand-in library encodes type,
// bytes 4, 5, 8, 11, 13 and the mode 2 as TTTT 44 55 88 11 13 02.
//   0000:5d:00.0 r001u01p1i01  I/O slot 01        0000:5e:00.0 r001u01p2i03  slot 03
//   0000:5f:00.0 r001u01p1i02  NIC in slot 02     0000:3b:00.1 r001u01p0i00  embedded NIC
//   0000:60:00.0 r001u01p1i05  storage controller 0000:61:00.0 r002u01p1i01  rack 2
//   0000:62:00.0 r001u02p1i01  unit 2             0000:63:00.0 (no GeoID in its designation)
//   0000:70:00.0 r300u01p1i01  rack 300           0000:71..73:00.0 racks 238, 254, 255
//   (the stand-in fails, answers ABCh, answers all ones)
inline SmbiosBuilder brinImage()
{
    return SmbiosBuilder()
        .systemInfo(1, "7311PID05050001")
        .slot(2, "PCIe Slot 1 r001u01p1i01", 0, 0x5d, 0x00)
        .slot(3, "PCIe Slot 3 r001u01p2i03", 0, 0x5e, 0x00)
        .slot(4, "NIC r001u01p1i02", 0, 0x5f, 0x00)
        .onboardDevice(5, "Embedded LAN r001u01p0i00", 0x85, 0, 0x3b, 0x01)
        .slot(6, "RAID r001u01p1i05", 0, 0x60, 0x00)
        .slot(7, "Rack 2 r002u01p1i01", 0, 0x61, 0x00)
        .slot(8, "Unit 2 r001u02p1i01", 0, 0x62, 0x00)
        .slot(9, "Riser slot", 0, 0x63, 0x00)
        .slot(10, "Rack 300 r300u01p1i01", 0, 0x70, 0x00)
        .slot(11, "r238u01p1i01", 0, 0x71, 0x00)
        .slot(12, "r254u01p1i01", 0, 0x72, 0x00)
        .slot(13, "r255u01p1i01", 0, 0x73, 0x00);
}

// An Olvo host (GeoID r###i##s##) of the given family.
//   0000:5d:00.0 r001i01s03  I/O slot 03          0000:5e:00.0 r001i01s04  slot 04
//   0000:3b:00.1 r001i02s00  embedded NIC         0000:60:00.0 r001i01s05  storage controller
//   0000:61:00.0 r002i01s03  rack 2               0000:62:00.0 r001i02s03  second field 02
//   0000:63:00.0 a Brin-form GeoID                0000:71:00.0 r238i01s01  the stand-in fails
inline SmbiosBuilder olvoImage(const char* family = "7311PID06050101")
{
    return SmbiosBuilder()
        .systemInfo(1, family)
        .slot(2, "Slot3 r001i01s03", 0, 0x5d, 0x00)
        .slot(3, "Slot4 r001i01s04", 0, 0x5e, 0x00)
        .onboardDevice(4, "LAN r001i02s00", 0x85, 0, 0x3b, 0x01)
        .slot(5, "RAID r001i01s05", 0, 0x60, 0x00)
        .slot(6, "Rack2 r002i01s03", 0, 0x61, 0x00)
        .slot(7, "Second r001i02s03", 0, 0x62, 0x00)
        .slot(8, "Riser r001u01p1i01", 0, 0x63, 0x00)
        .slot(9, "Fail r238i01s01", 0, 0x71, 0x00);
}

// One getter call with what it must answer.
struct PhysLocCase {
    const char* what;
    std::function<std::string(tyxPhysLocInterface&)> call;
    std::string expected;
};

inline void expectAnswers(tyxPhysLocInterface& provider, const std::vector<PhysLocCase>& cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(c.call(provider), c.expected) << c.what;
}

}  // namespace tyx::test
