// The payload of a MegaRAID volume event.
#include <gtest/gtest.h>

#include "raid/tyxLogicalDiskExtInfo.h"

namespace {

// Makes a member drive whose texts all differ by serial or slot, so a mix-up between drives shows.
// A one-character slot keeps the location at 16 characters: 14 zeros, the slot, then a 0, so slot
// 1 gives 0000000000000010.
tyxDiskInfo drive(const std::string& serial, const std::string& slot)
{
    tyxDiskInfo d;
    d.setSerialNumber(serial);
    d.setPartNumber("PN-" + serial);
    d.setModel("TYXD004HA0");
    d.setCapacityBytes(1200243695616ull);
    d.setProtocol("SAS");
    d.setMediaType("HDD");
    d.setRevision("N004");
    d.setSlot(slot);
    d.setPhysicalLocation("00000000000000" + slot + "0");
    return d;
}

TEST(LogicalDiskPayload, VolumeWithItsMemberDrives)
{
    tyxLogicalDiskExtInfo payload;
    // The name set on the payload itself must not reach the output; Oem.DeviceName is taken from
    // volumeInfo, hence vol0 below.
    payload.setDeviceName("not shown");
    payload.volumeInfo.setDurableName("600605b00a1b2c3d4e5f000000000001");
    payload.volumeInfo.setRAIDLevel("RAID5");
    // One above 2^63 fits no signed 64-bit integer, and a double would lose the final 1, so the
    // value survives only if it stays unsigned all the way.
    payload.volumeInfo.setCapacityBytes((1ull << 63) + 1);
    payload.volumeInfo.setDeviceName("vol0");
    payload.volumeInfo.setEventInfoString("[Msg # 0x00fb] degraded");
    payload.memberDrives = { drive("A1", "1"), drive("B2", "2") };
    Json::Value value = payload.getVariableData();
    EXPECT_EQ(value["Type"], "Volume");
    EXPECT_EQ(value["EventInfo"], "[Msg # 0x00fb] degraded");
    const Json::Value& data = value["Data"];
    EXPECT_EQ(data["DurableName"], "600605b00a1b2c3d4e5f000000000001");
    EXPECT_EQ(data["VolumeType"], "RAID5");
    ASSERT_TRUE(data["CapacityBytes"].isUInt64());
    EXPECT_EQ(data["CapacityBytes"].asUInt64(), (1ull << 63) + 1);
    EXPECT_EQ(data["Oem"]["DeviceName"], "vol0");
    EXPECT_FALSE(value.isMember("Status") || data.isMember("Status"));
    ASSERT_EQ(data["Drives"].size(), 2u);
    const Json::Value& first = data["Drives"][0];
    // JsonCpp returns member names sorted, so the expected list is alphabetical. Comparing the
    // whole list also proves that a drive carries no state or health here.
    EXPECT_EQ(first.getMemberNames(),
        (std::vector<std::string> { "CapacityBytes", "MediaType", "Model", "Oem", "PartNumber", "Protocol",
            "Revision", "SerialNumber" }));
    EXPECT_EQ(first["SerialNumber"], "A1");
    EXPECT_EQ(first["PartNumber"], "PN-A1");
    EXPECT_EQ(first["CapacityBytes"].asUInt64(), 1200243695616ull);
    EXPECT_EQ(first["Oem"]["Slot"], "1");
    EXPECT_EQ(first["Oem"]["PhysicalLocation"], "0000000000000010");
    EXPECT_EQ(data["Drives"][1]["SerialNumber"], "B2");
    EXPECT_TRUE(payload.getInventoryData().isNull());
}

TEST(LogicalDiskPayload, VolumeWithoutMembersHasNoDrives)
{
    tyxLogicalDiskExtInfo payload;
    Json::Value data = payload.getVariableData()["Data"];
    // With no members the Drives key is absent altogether, not an empty array, while the other
    // keys stay, with empty texts.
    EXPECT_EQ(data.getMemberNames(),
        (std::vector<std::string> { "CapacityBytes", "DurableName", "Oem", "VolumeType" }));
    EXPECT_EQ(data["DurableName"], "");
    EXPECT_EQ(payload.getVariableData()["EventInfo"], "");
}

}  // namespace
