/*
 * Builds small sysfs trees and checks what the SCSI helpers read from them for a device address
 * such as 2:0:1:0. The block and generic lookups first pick a directory entry by name and then use
 * it, while the attribute getters read one file directly. Failures differ by helper: strings come
 * back as null, the type as all ones, and the block size as 0 when no entry is found but as ~0
 * when the entry's size cannot be read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hardware/ScsiTransport.h"
#include "tests/hardware/ReplyBytes.h"
#include "tests/support/FakeSysfsTree.h"

namespace {

using tyx::test::FakeSysfsTree;
using tyx::test::taken;

const std::string scsiDevices = "/sys/class/scsi_device/";

TEST(ScsiDeviceSysfs, BlockSizeOfTheFirstBlockEntryOrOfTheOlderBlockDirectory)
{
    FakeSysfsTree tree;
    tree.file(scsiDevices + "2:0:1:0/device/block/sdb/size", "7814037168\n");
    // A second disk with another size shows that the first entry by name is the one used.
    tree.file(scsiDevices + "2:0:1:0/device/block/sdc/size", "1\n");
    tree.file(scsiDevices + "2:0:2:0/device/block/block/sdd/size", "976773168\n");
    // sr0 does not pass the block filter, so the device counts as having no block entry and gives
    // 0. The sde directory below passes but has no size file, which gives ~0.
    tree.directory(scsiDevices + "2:0:3:0/device/block/sr0");
    tree.directory(scsiDevices + "2:0:4:0/device/block/sde");
    EXPECT_EQ(get_BlockSize("2:0:1:0"), 7814037168ULL);
    EXPECT_EQ(get_BlockSize("2:0:2:0"), 976773168ULL);
    EXPECT_EQ(get_BlockSize("2:0:3:0"), 0u);
    EXPECT_EQ(get_BlockSize("2:0:9:0"), 0u);
    EXPECT_EQ(get_BlockSize("2:0:4:0"), ~0ULL);
}

TEST(ScsiDeviceSysfs, BlockSizePathsThatWouldBeCutAreNotRead)
{
    FakeSysfsTree tree;
    // 23 + 200 + 14 characters of ".../device/block/", then the entry: the
    // entry may take up to 250 characters in all, and in the older layout
    // "/block/" + entry + "/size" up to 255.
    const std::string device(200, 'd');
    // The entry has 13 characters, and 237 + 13 is just the 250 allowed. One more x below makes
    // 251, and the entry is treated as absent.
    tree.file(scsiDevices + device + "/device/block/sd" + std::string(11, 'x') + "/size", "5\n");
    EXPECT_EQ(get_BlockSize(device.c_str()), 5u);
    // Another last letter gives a separate device directory of the same length, so the sums stay
    // the same.
    const std::string tooLongEntry = device.substr(1) + "e";
    tree.file(scsiDevices + tooLongEntry + "/device/block/sd" + std::string(12, 'x') + "/size", "5\n");
    EXPECT_EQ(get_BlockSize(tooLongEntry.c_str()), 0u);

    const std::string older = device.substr(1) + "f";
    // By the count above, 237 + 7 + 6 + 5 is 255 and still fits. One more y makes 256, and since
    // the block directory itself was found the result is then ~0 and not 0.
    tree.file(scsiDevices + older + "/device/block/block/sd" + std::string(4, 'y') + "/size", "6\n");
    EXPECT_EQ(get_BlockSize(older.c_str()), 6u);
    const std::string olderCut = device.substr(1) + "g";
    tree.file(scsiDevices + olderCut + "/device/block/block/sd" + std::string(5, 'y') + "/size", "6\n");
    EXPECT_EQ(get_BlockSize(olderCut.c_str()), ~0ULL);
}

TEST(ScsiDeviceSysfs, PciBlockSizeReadsBelowTheDevicesParentEitherWay)
{
    FakeSysfsTree tree;
    // Must exist for a path through /sys/devices/.. to resolve, even though the file itself lies
    // beside it.
    tree.directory("/sys/devices");
    tree.file("/sys/pci0000:00/0000:00:1f.2/block/sda/size", "500118192\n");
    EXPECT_EQ(get_PciBlockSize("../pci0000:00/0000:00:1f.2/block/sda"), 500118192u);
    EXPECT_EQ(get_PciBlockSize("pci0000:00/0000:00:1f.2/block/sda"), 500118192u);
    EXPECT_EQ(get_PciBlockSize("pci0000:00/0000:00:1f.2/block/sdz"), ~0ULL);
}

TEST(ScsiDeviceSysfs, GenericNodeIsTheFirstSgEntryByName)
{
    FakeSysfsTree tree;
    tree.directory(scsiDevices + "2:0:1:0/device/scsi_generic/sg2");
    // Names are compared as text, so sg10 comes before sg2 and is the one returned.
    tree.directory(scsiDevices + "2:0:1:0/device/scsi_generic/sg10");
    tree.directory(scsiDevices + "2:0:2:0/device/scsi_generic/scsi_generic:sg1");
    // Contains "sg" but does not begin with it, so it is not taken for a generic node.
    tree.directory(scsiDevices + "2:0:3:0/device/scsi_generic/bsg0");
    EXPECT_EQ(taken(get_ScsiGeneric("2:0:1:0")), "sg10");
    EXPECT_EQ(taken(get_ScsiGeneric("2:0:2:0")), "scsi_generic:sg1");
    EXPECT_EQ(taken(get_ScsiGeneric("2:0:3:0")), std::nullopt);
    EXPECT_EQ(taken(get_ScsiGeneric("2:0:9:0")), std::nullopt);
}

TEST(ScsiDeviceSysfs, AttributesAsReadFirstLineOnly)
{
    FakeSysfsTree tree;
    const std::string dir = scsiDevices + "2:0:1:0/device/";
    // The padding blanks belong to the value and are kept. Only the line end is removed.
    tree.file(dir + "model", "FICT DISK 4TB   \n");
    tree.file(dir + "rev", "A1B2\n");
    tree.file(dir + "vendor", "ATA     \n");
    tree.file(dir + "state", "running\nmore\n");
    tree.file(dir + "type", "0\n");
    tree.file(scsiDevices + "2:0:2:0/device/type", "5\n");
    EXPECT_EQ(taken(get_DiskModel("2:0:1:0")), "FICT DISK 4TB   ");
    EXPECT_EQ(taken(get_sas_DiskRev("2:0:1:0")), "A1B2");
    EXPECT_EQ(taken(get_DiskVendor("2:0:1:0")), "ATA     ");
    EXPECT_EQ(taken(get_DiskState("2:0:1:0")), "running");
    EXPECT_EQ(taken(get_DiskModel("2:0:9:0")), std::nullopt);
    EXPECT_EQ(get_DiskType("2:0:1:0"), 0u);
    EXPECT_EQ(get_DiskType("2:0:2:0"), 5u);
    // A type that cannot be read must not look like 0, which means a disk. All ones keeps the
    // missing device from passing as direct access below.
    EXPECT_EQ(get_DiskType("2:0:9:0"), 0xFFFFFFFFu);
    EXPECT_TRUE(is_direct_access_block_device("2:0:1:0"));
    EXPECT_FALSE(is_direct_access_block_device("2:0:2:0"));
    EXPECT_FALSE(is_direct_access_block_device("2:0:9:0"));

    // ".../device/model" cut at 255 characters would be ".../device/mode".
    const std::string cut(220, 'c');
    tree.file(scsiDevices + cut + "/device/mode", "ANOTHER FILE\n");
    EXPECT_EQ(taken(get_DiskModel(cut.c_str())), std::nullopt);
}

TEST(ScsiDeviceSysfs, EntryFilters)
{
    struct Case {
        const char* name;
        bool block;
        bool sg;
    } cases[] = {
        { "sdb", true, false },
        { "block:sdb", true, false },
        { "sr0", false, false },
        { "sg2", false, true },
        { "scsi_generic:sg1", false, true },
        { "bsg", false, false },
    };
    for (const auto& c : cases) {
        dirent e {};
        std::strcpy(e.d_name, c.name);
        // The filters follow the scandir convention, where any nonzero result keeps the entry, so
        // the result is compared with 0 and not with 1.
        EXPECT_EQ(blockEntryFilter(&e) != 0, c.block) << c.name;
        EXPECT_EQ(sgEntryFilter(&e) != 0, c.sg) << c.name;
    }
}

}  // namespace
