// The Brin provider over the stand-in libbrinloc.so, found through
// LD_LIBRARY_PATH; it also stands for everything the two providers share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hardware/tyxBrinPhysLocInterface.h"
#include "hardware/tyxPhysLocFactory.h"
#include "platform/loc/loc_standin.h"
#include "tests/hardware/PhysLocScenario.h"
#include "tests/support/LogCapture.h"

using tyx::test::PhysLocCase;
using P = tyxPhysLocInterface&;

namespace {

// Each test starts from a freshly built Brin platform and then checks two things per call: the
// returned text and the log line. The log matters because different failures return the same
// sixteen F digits, so only the message shows which check stopped the call.
class BrinPhysLoc : public ::testing::Test {
protected:
    // Must come before the first provider() call: the factory is expected to choose the Brin class
    // for this image's family, and the getters look up their GeoIDs in the map built here.
    void SetUp() override { tyx::test::startPlatform(tyx::test::brinImage()); }

    // Checks that the factory's choice and the Brin singleton are the same object, then returns it
    // under its own type so that tests can also reach physlocEncode, Initialize and UnInitialize.
    tyxBrinPhysLocInterface& provider()
    {
        tyxPhysLocInterface* chosen = tyxPhysLocFactory::getPhysLocInterface();
        EXPECT_EQ(chosen, tyxBrinPhysLocInterface::getInstance());
        return *tyxBrinPhysLocInterface::getInstance();
    }

    // As a member it exists before SetUp runs, so start-up lines are captured too; tests that
    // count lines or expect none clear it first.
    tyx::test::LogCapture log;
};

TEST_F(BrinPhysLoc, CodesCarryTheTypeTheGeoIDFieldsAndTheExtraNumber)
{
    // Reading the first row: 0003 is the type, 01 01 01 01 are rack, unit, p and slot, A5 is what
    // the extra byte shows when the extra is "NA", and 02 closes the code. In the box rows the
    // slot field 05 stays in place and the box number goes as the extra, unlike the bay rows.
    tyx::test::expectAnswers(provider(),
        {
            { "I/O slot", [](P p) { return p.getPhysLocForIOSlot("0000:5d:00.0"); }, "000301010101A502" },
            { "I/O slot 03", [](P p) { return p.getPhysLocForIOSlot("0000:5e:00.0"); }, "000301010203A502" },
            { "NIC in a slot", [](P p) { return p.getPhysLocForNetworkAdapter("0000:5f:00.0"); },
                "000301010102A502" },
            // Slot field 00: embedded, with the PCI function as extra.
            { "embedded NIC", [](P p) { return p.getPhysLocForNetworkAdapter("0000:3b:00.1"); },
                "003B010100000102" },
            // The bay replaces the slot field, which goes as extra.
            { "bay 1", [](P p) { return p.getPhysLocForChassisDriveSlot("0000:60:00.0", 1); },
                "0038010101010502" },
            { "bay 7", [](P p) { return p.getPhysLocForChassisDriveSlot("0000:60:00.0", 7); },
                "0038010101070502" },
            { "bay 10", [](P p) { return p.getPhysLocForChassisDriveSlot("0000:60:00.0", 10); },
                "00380101010A0502" },
            { "external drive", [](P p) { return p.getPhysLocForExternalDrive("0000:60:00.0"); },
                "004501010105A502" },
            { "box 1", [](P p) { return p.getPhysLocForChassisStorageBackplane("0000:60:00.0", 1); },
                "0040010101050102" },
            { "box 2", [](P p) { return p.getPhysLocForChassisStorageBackplane("0000:60:00.0", 2); },
                "0040010101050202" },
            // The record keeps the low 8 bits of a field: rack 300 is sent as 44.
            { "rack 300", [](P p) { return p.getPhysLocForIOSlot("0000:70:00.0"); }, "00032C010101A502" },
            { "code ABC", [](P p) { return p.getPhysLocForIOSlot("0000:72:00.0"); }, "0000000000000ABC" },
            { "all ones", [](P p) { return p.getPhysLocForIOSlot("0000:73:00.0"); }, "FFFFFFFFFFFFFFFF" },
        });
    EXPECT_TRUE(log.contains("BrinPL_INTF: PCI address [0000:5d:00.0]: [3] - {001, 01, 1, 01, NA} - PL: "
                             "[000301010101A502]\n"));
    // The log gives the type in decimal, so 56 here is the 0038 that opens the code. The bay
    // appears as plain 7, while the displaced slot field keeps its text form 05.
    EXPECT_TRUE(
        log.contains("PCI address [0000:60:00.0]: [56] - {001, 01, 1, 7, 05} - PL: [0038010101070502]"));
    // A library answer of all ones is logged as an ordinary result, although its text equals the
    // one returned on failure.
    EXPECT_TRUE(
        log.contains("PCI address [0000:73:00.0]: [3] - {255, 01, 1, 01, NA} - PL: [FFFFFFFFFFFFFFFF]"));
}

TEST_F(BrinPhysLoc, EncodeResultsReachTheCaller)
{
    tyxBrinPhysLocInterface& brin = provider();
    // Starts at a value none of the calls below is expected to give, so a result that was never
    // written would show.
    loc_rtn_t rtn = 99;
    EXPECT_EQ(
        brin.physlocEncode("0000:71:00.0", { "238", "01", "1", "01" }, 3, &rtn, "NA"), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(rtn, LOC_STANDIN_FAILURE);
    EXPECT_TRUE(
        log.contains("BrinPL_INTF: Failed to encode physical location for PCI address [0000:71:00.0]. "
                     "(2748) [238, 1, 1, 1, NA]\n"));
    EXPECT_EQ(brin.getPhysLocForIOSlot("0000:71:00.0"), "FFFFFFFFFFFFFFFF");

    // Three fields instead of four are refused with result 1. The 3 in the message is the number
    // of fields, not the type: a GeoID without fields is logged as 0 for the same type.
    EXPECT_EQ(brin.physlocEncode("x", { "001", "01", "1" }, 3, &rtn, "NA"), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(rtn, 1u);
    EXPECT_TRUE(log.contains("Failed to determine physical location for PCI address [x]. (3, [001 01 1])"));

    // The address "y" is accepted because its form is checked in the getters, not here. A numeric
    // extra replaces the A5 byte: "7" becomes 07.
    EXPECT_EQ(brin.physlocEncode("y", { "001", "01", "1", "01" }, 3, &rtn, "7"), "0003010101010702");
    EXPECT_EQ(rtn, 0u);
}

TEST_F(BrinPhysLoc, InvalidPciTextsAreRefusedByEveryGetter)
{
    tyxBrinPhysLocInterface& brin = provider();
    // 13 and 10 characters; 12 that do not convert into four fields.
    for (const std::string pci : { "0000:5d:00.00", "0000:5d:00", "zzzz:5d:00.0", "0000-5d-00.0", "" }) {
        // The exact counts below hold for one address only, so lines of the previous round must
        // go.
        log.clear();
        EXPECT_EQ(brin.getPhysLocForIOSlot(pci), "FFFFFFFFFFFFFFFF");
        EXPECT_EQ(brin.getPCIeSlotForIOSlot(pci), "0");
        // Two lines, because the code getter and the slot number getter report a bad address with
        // the same message. The three storage getters likewise share theirs.
        EXPECT_EQ(log.count("I/O controller PCI address is invalid. ([" + pci + "])"), 2u) << pci;
        EXPECT_EQ(brin.getPhysLocForNetworkAdapter(pci), "FFFFFFFFFFFFFFFF");
        EXPECT_TRUE(log.contains("Network controller PCI address is invalid. ([" + pci + "])"));
        EXPECT_EQ(brin.getPhysLocForChassisDriveSlot(pci, 1), "FFFFFFFFFFFFFFFF");
        EXPECT_EQ(brin.getPhysLocForExternalDrive(pci), "FFFFFFFFFFFFFFFF");
        EXPECT_EQ(brin.getPhysLocForChassisStorageBackplane(pci, 1), "FFFFFFFFFFFFFFFF");
        EXPECT_EQ(log.count("Storage controller PCI address is invalid. ([" + pci + "])"), 3u) << pci;
        // A malformed address gives -1 in either position, distinct from the -2 for a well-formed
        // address without a usable GeoID.
        EXPECT_EQ(brin.checkPCIDevicesLocatedInSameChassis(pci, "0000:5d:00.0"), -1);
        EXPECT_EQ(brin.checkPCIDevicesLocatedInSameChassis("0000:5d:00.0", pci), -1);
        EXPECT_TRUE(log.contains(
            "Either or both PCI addresses specified are not valid. ([" + pci + "], [0000:5d:00.0])"));
        // Shows that the form check ends the call before any GeoID lookup.
        EXPECT_FALSE(log.contains("GeoID not available"));
    }
    // Kept as it stands: the check takes any 12 characters that sscanf
    // converts, and such a text is then just an address without a GeoID.
    log.clear();
    EXPECT_EQ(brin.getPhysLocForIOSlot("0:5e:00.1234"), "FFFFFFFFFFFFFFFF");
    EXPECT_TRUE(log.contains("GeoID not available for PCI address [0:5e:00.1234]."));
}

TEST_F(BrinPhysLoc, AddressesWithoutAUsableGeoIDGetNoCode)
{
    tyxBrinPhysLocInterface& brin = provider();
    // 0000:99:00.0 is not in the map ("NotAvailable"); 0000:63:00.0 has an empty GeoID.
    for (const std::string pci : { "0000:99:00.0", "0000:63:00.0" }) {
        log.clear();
        EXPECT_EQ(brin.getPhysLocForIOSlot(pci), "FFFFFFFFFFFFFFFF");
        EXPECT_EQ(brin.getPhysLocForExternalDrive(pci), "FFFFFFFFFFFFFFFF");
        // These two getters pass the empty field list on to the shared field count check, hence
        // two equal lines. The getters below report the wrong split size with messages of their
        // own.
        EXPECT_EQ(
            log.count("Failed to determine physical location for PCI address [" + pci + "]. (0, [])"), 2u)
            << pci;
        EXPECT_EQ(brin.getPhysLocForNetworkAdapter(pci), "FFFFFFFFFFFFFFFF");
        EXPECT_TRUE(log.contains(
            "Unexpected GeoID split size [0] at PCI address [" + pci + "] for network adapter."));
        EXPECT_EQ(brin.getPhysLocForChassisDriveSlot(pci, 1), "FFFFFFFFFFFFFFFF");
        EXPECT_TRUE(log.contains(
            "Unexpected GeoID split size [0] at PCI address [" + pci + "] for chassis drive slot."));
        EXPECT_EQ(brin.getPhysLocForChassisStorageBackplane(pci, 1), "FFFFFFFFFFFFFFFF");
        EXPECT_TRUE(log.contains(
            "Unexpected GeoID split size [0] at PCI address [" + pci + "] for storage backplane."));
        EXPECT_EQ(brin.getPCIeSlotForIOSlot(pci), "0");
        EXPECT_TRUE(log.contains("PCI address: [" + pci + "]; GeoID split size: [0]; Slot #: [0]"));
        // The sizes are logged in argument order: 4 fields for the known slot, 0 for the address
        // under test.
        EXPECT_EQ(brin.checkPCIDevicesLocatedInSameChassis("0000:5d:00.0", pci), -2);
        EXPECT_TRUE(log.contains("Split size of either or both GeoIDs are invalid [4, 0], at PCI addresses "
                                 "[0000:5d:00.0, "
            + pci + "], respectively."));
    }
}

TEST_F(BrinPhysLoc, BayRangeIsCheckedBeforeTheGeoIDAndTheBoxAfterIt)
{
    tyxBrinPhysLocInterface& brin = provider();
    for (int bay : { 0, 11, -1 }) {
        log.clear();
        // The address has no GeoID on purpose: if the lookup came first, its message would appear.
        // Bays 1 to 10 are valid, so 0 and 11 lie just outside.
        EXPECT_EQ(brin.getPhysLocForChassisDriveSlot("0000:99:00.0", bay), "FFFFFFFFFFFFFFFF");
        EXPECT_TRUE(log.contains("Invalid internal drive bay # [" + std::to_string(bay)
            + "] for physical location encoding at PCI address [0000:99:00.0]."));
        EXPECT_FALSE(log.contains("GeoID not available")) << bay;
    }
    for (int box : { 0, 3, -1 }) {
        log.clear();
        EXPECT_EQ(brin.getPhysLocForChassisStorageBackplane("0000:60:00.0", box), "FFFFFFFFFFFFFFFF");
        EXPECT_TRUE(log.contains("Invalid box number [" + std::to_string(box)
            + "] for storage backplane connected to PCI address [0000:60:00.0]."));
        log.clear();
        // The same bad box at an address without a GeoID reports only the GeoID problem, which
        // proves the order. Valid boxes are 1 and 2.
        EXPECT_EQ(brin.getPhysLocForChassisStorageBackplane("0000:99:00.0", box), "FFFFFFFFFFFFFFFF");
        EXPECT_TRUE(log.contains("for storage backplane."));
        EXPECT_FALSE(log.contains("Invalid box number")) << box;
    }
}

TEST_F(BrinPhysLoc, SlotNumberIsTheSlotFieldWithItsLeadingZero)
{
    EXPECT_EQ(provider().getPCIeSlotForIOSlot("0000:5e:00.0"), "03");
    EXPECT_TRUE(log.contains("PCI address: [0000:5e:00.0]; GeoID split size: [4]; Slot #: [03]"));
    // An embedded device gives "00", its slot field, which callers can tell from the "0" returned
    // on failure.
    EXPECT_EQ(provider().getPCIeSlotForIOSlot("0000:3b:00.1"), "00");
}

TEST_F(BrinPhysLoc, SameChassisComparesTheRackAndUnitFields)
{
    tyxBrinPhysLocInterface& brin = provider();
    EXPECT_EQ(
        brin.checkPCIDevicesLocatedInSameChassis("0000:5d:00.0", "0000:5e:00.0"), 1);  // p and slot differ
    EXPECT_EQ(brin.checkPCIDevicesLocatedInSameChassis("0000:5d:00.0", "0000:3b:00.1"), 1);
    EXPECT_EQ(brin.checkPCIDevicesLocatedInSameChassis("0000:5d:00.0", "0000:61:00.0"), 0);  // rack
    EXPECT_EQ(brin.checkPCIDevicesLocatedInSameChassis("0000:62:00.0", "0000:5d:00.0"), 0);  // unit
    // Here the address without a GeoID comes first; the earlier test has it second.
    EXPECT_EQ(brin.checkPCIDevicesLocatedInSameChassis("0000:99:00.0", "0000:5d:00.0"), -2);
}

// After UnInitialize no closed library is called into: no code, and a
// debug line, until the library is loaded again.
TEST_F(BrinPhysLoc, UnInitializeLeavesNoEntryPointBehind)
{
    tyxBrinPhysLocInterface& brin = provider();
    brin.UnInitialize();
    EXPECT_EQ(brin.getPhysLocForIOSlot("0000:5d:00.0"), "FFFFFFFFFFFFFFFF");
    EXPECT_TRUE(
        log.contains("BrinPL_INTF: Physical location library is not loaded. (PCI address [0000:5d:00.0])"));
    // Starts at 0, the value of a successful encode, so the call must overwrite it to report that
    // no library is loaded.
    loc_rtn_t rtn = 0;
    EXPECT_EQ(brin.physlocEncode("x", { "001", "01", "1", "01" }, 3, &rtn, "NA"), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(rtn, tyxPlatformPhysLocInterface::notLoadedResult);
    // The provider is a singleton, so loading it again also leaves it usable for later tests in
    // the same process.
    ASSERT_TRUE(brin.Initialize());
    EXPECT_EQ(brin.getPhysLocForIOSlot("0000:5d:00.0"), "000301010101A502");
}

// A provider that loads another file under the same class.
class OtherLibraryBrin : public tyxBrinPhysLocInterface {
public:
    // Initialize takes the file name from this override, so only the library changes while GeoID
    // handling stays that of the Brin class.
    std::string getPhysLocLibraryName() override { return "libolvoloc.so"; }
};

// A second provider object encodes through its own entry points, not the
// singleton's (which, never initialised in this process, has none).
TEST_F(BrinPhysLoc, ASecondProviderObjectUsesItsOwnLibrary)
{
    OtherLibraryBrin other;
    ASSERT_TRUE(other.Initialize());
    // The expected code equals the Brin one for the same slot. With entry points shared through
    // the unloaded singleton, the answer would be all F digits instead.
    EXPECT_EQ(other.getPhysLocForIOSlot("0000:5d:00.0"), "000301010101A502");
    other.UnInitialize();
}

}  // namespace
