// The Olvo provider over the stand-in libolvoloc.so: where it differs from Brin.
#include <gtest/gtest.h>

#include <string>

#include "hardware/tyxOlvoPhysLocInterface.h"
#include "hardware/tyxPhysLocFactory.h"
#include "platform/loc/loc_standin.h"
#include "tests/hardware/PhysLocScenario.h"
#include "tests/support/LogCapture.h"

using P = tyxPhysLocInterface&;

namespace {

// Each test starts on an Olvo platform image. The log member is built before SetUp runs, so it
// also captures what is written while the platform starts.
class OlvoPhysLoc : public ::testing::Test {
protected:
    void SetUp() override { tyx::test::startPlatform(tyx::test::olvoImage()); }

    tyxOlvoPhysLocInterface& provider()
    {
        // Asking the factory first makes it choose and load the library; taking the singleton
        // alone would not show that Olvo is the provider in use.
        EXPECT_EQ(tyxPhysLocFactory::getPhysLocInterface(), tyxOlvoPhysLocInterface::getInstance());
        return *tyxOlvoPhysLocInterface::getInstance();
    }

    tyx::test::LogCapture log;
};

// Olvo writes no byte 8 (A5h, as loc_init_data left it).
TEST_F(OlvoPhysLoc, CodesCarryThreeFieldsAndTheOlvoTypes)
{
    // The codes follow the fields left to right. For the I/O slot, type 3 gives 0003, fields 001
    // and 01 give 01 and 01, the unwritten byte stays A5, slot 03 gives 03, and the absent extra
    // leaves another A5 before the closing 02.
    tyx::test::expectAnswers(provider(),
        {
            { "I/O slot", [](P p) { return p.getPhysLocForIOSlot("0000:5d:00.0"); }, "00030101A503A502" },
            { "NIC in a slot", [](P p) { return p.getPhysLocForNetworkAdapter("0000:5e:00.0"); },
                "00030101A504A502" },
            { "embedded NIC", [](P p) { return p.getPhysLocForNetworkAdapter("0000:3b:00.1"); },
                "00300102A5000102" },
            // The extra of a bay is an empty text: byte 13 becomes 0.
            { "bay 0", [](P p) { return p.getPhysLocForChassisDriveSlot("0000:60:00.0", 0); },
                "002D0101A5000002" },
            { "bay 2", [](P p) { return p.getPhysLocForChassisDriveSlot("0000:60:00.0", 2); },
                "002D0101A5020002" },
            { "bay 3", [](P p) { return p.getPhysLocForChassisDriveSlot("0000:60:00.0", 3); },
                "002D0101A5030002" },
            { "bay 4", [](P p) { return p.getPhysLocForChassisDriveSlot("0000:60:00.0", 4); },
                "FFFFFFFFFFFFFFFF" },
            { "external drive", [](P p) { return p.getPhysLocForExternalDrive("0000:60:00.0"); },
                "003D0101A505A502" },
            // The box is not used, whatever its number.
            { "box -5", [](P p) { return p.getPhysLocForChassisStorageBackplane("0000:60:00.0", -5); },
                "00350101A505A502" },
            { "box 9", [](P p) { return p.getPhysLocForChassisStorageBackplane("0000:60:00.0", 9); },
                "00350101A505A502" },
            { "Brin-form GeoID", [](P p) { return p.getPhysLocForIOSlot("0000:63:00.0"); },
                "FFFFFFFFFFFFFFFF" },
        });
    // Bays 0, 2 and 3 are encoded above and 4 is refused, so 3 is the highest bay accepted. The
    // refusal has its own log line naming the bay.
    EXPECT_TRUE(
        log.contains("OlvoPL_INTF: Invalid internal drive bay # [4] for physical location encoding at PCI "
                     "address [0000:60:00.0]."));
    // A GeoID in Brin's form yields no fields at all here, hence the count 0 and the empty list.
    EXPECT_TRUE(
        log.contains("OlvoPL_INTF: Failed to determine physical location for PCI address [0000:63:00.0]. "
                     "(0, [])"));
}

TEST_F(OlvoPhysLoc, LogLinesShowThreeFieldValues)
{
    tyxOlvoPhysLocInterface& olvo = provider();
    EXPECT_EQ(olvo.getPhysLocForIOSlot("0000:5d:00.0"), "00030101A503A502");
    EXPECT_TRUE(log.contains("OlvoPL_INTF: PCI address [0000:5d:00.0]: [3] - {001, 01, 03, NA} - PL: "
                             "[00030101A503A502]\n"));
    EXPECT_EQ(olvo.getPhysLocForChassisDriveSlot("0000:60:00.0", 2), "002D0101A5020002");
    // Type 45 is 2D in hex, which opens the code as 002D. The empty extra prints as nothing before
    // the brace and encodes as 00, whereas NA in the line above left A5.
    EXPECT_TRUE(log.contains("PCI address [0000:60:00.0]: [45] - {001, 01, 2, } - PL: [002D0101A5020002]"));

    loc_rtn_t rtn = 0;
    // Three fields pass the count check, so this failure comes from the library, and its result
    // reaches both rtn and the log. The failure line prints converted numbers (01 becomes 1),
    // while the success line keeps the field texts.
    EXPECT_EQ(olvo.physlocEncode("0000:71:00.0", { "238", "01", "01" }, 3, &rtn, "NA"), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(rtn, LOC_STANDIN_FAILURE);
    EXPECT_TRUE(
        log.contains("OlvoPL_INTF: Failed to encode physical location for PCI address [0000:71:00.0]. "
                     "(2748) [238, 1, 1, NA]\n"));
    // Four fields are one too many for Olvo. The call ends with result 1, which replaces the
    // library result left in rtn by the call before.
    EXPECT_EQ(olvo.physlocEncode("x", { "001", "01", "1", "01" }, 3, &rtn, "NA"), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(rtn, 1u);
    EXPECT_TRUE(
        log.contains("Failed to determine physical location for PCI address [x]. (4, [001 01 1 01])"));
}

TEST_F(OlvoPhysLoc, SlotAndSameChassisUseThreeFields)
{
    tyxOlvoPhysLocInterface& olvo = provider();
    EXPECT_EQ(olvo.getPCIeSlotForIOSlot("0000:5d:00.0"), "03");
    EXPECT_TRUE(log.contains("PCI address: [0000:5d:00.0]; GeoID split size: [3]; Slot #: [03]"));
    // The first two fields decide: a difference only in the third, the slot, still means the same
    // chassis (1). A differing rack or second field gives 0, and a GeoID with the wrong number of
    // fields gives -2.
    EXPECT_EQ(olvo.checkPCIDevicesLocatedInSameChassis("0000:5d:00.0", "0000:5e:00.0"), 1);  // slot differs
    EXPECT_EQ(olvo.checkPCIDevicesLocatedInSameChassis("0000:5d:00.0", "0000:61:00.0"), 0);  // rack
    EXPECT_EQ(olvo.checkPCIDevicesLocatedInSameChassis("0000:5d:00.0", "0000:62:00.0"), 0);  // second field
    EXPECT_EQ(olvo.checkPCIDevicesLocatedInSameChassis("0000:5d:00.0", "0000:63:00.0"), -2);
    EXPECT_TRUE(log.contains("Split size of either or both GeoIDs are invalid [3, 0]"));
}

}  // namespace
