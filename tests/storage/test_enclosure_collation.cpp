/*
 * Checks how storage enclosure records that describe the same enclosure are collated into one,
 * with bay and segment counts added up and the model, state and box of the first record kept.
 * Equal serial numbers merge on both platform settings. On Brin, chassis-internal records without
 * serial numbers can also merge by chassis and box number or, if no box is known, by part number.
 * ChassisProvider answers the location questions from the PCI text, and summary() turns each
 * result into one line, so a test compares order, counts and location at once.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "hardware/tyxPhysLocInterface.h"
#include "storage/SASResourceManager.h"
#include "tests/support/LogCapture.h"

namespace {

// Location answers of our own: one chassis per PCI bus ("0000:BB:..."),
// backplane codes naming the box.
class ChassisProvider : public tyxPhysLocInterface {
public:
    bool Initialize() override { return true; }
    void UnInitialize() override { }
    std::string getPCIeSlotForIOSlot(std::string) override { return "0"; }
    std::string getPhysLocForIOSlot(std::string) override { return tyx::physLocNotAvailable; }
    std::string getPhysLocForNetworkAdapter(std::string) override { return tyx::physLocNotAvailable; }
    std::string getPhysLocForChassisDriveSlot(std::string, int) override { return tyx::physLocNotAvailable; }
    std::string getPhysLocForExternalDrive(std::string) override { return tyx::physLocNotAvailable; }
    std::string getPhysLocForChassisStorageBackplane(std::string pci, int box) override
    {
        // A negative box is an unknown one and has no code. Otherwise the bus digits and the box
        // go into a code of 16 characters: "0000:5e:00.0" with box 1 gives 000000005e0000B1.
        if (box < 0)
            return tyx::physLocNotAvailable;
        return "00000000" + pci.substr(5, 2) + "0000B" + std::to_string(box);
    }
    int checkPCIDevicesLocatedInSameChassis(std::string a, std::string b) override
    {
        // The first seven characters hold the PCI domain and bus, as in "0000:5e". Devices 00 and
        // 01 on bus 5e are therefore in the same chassis, and a device on bus 61 is in another.
        return a.substr(0, 7) == b.substr(0, 7) ? 1 : 0;
    }
    std::string getPhysLocLibraryName() override { return "none"; }
};

// Each record starts with one segment, so the segment count of a collated record tells how many
// records went into it. The default type is chassis-internal, the one for which boxes are derived
// and the location comes from the provider.
tyxStorageEnclosureInfo enclosure(const std::string& serial, const std::string& model, int bays, int box,
    const std::string& part, const std::string& pci, TYX_STORAGE_ENCLOSURE_TYPE type = TYX_ENCLOSURE_TYPE_CHASSIS_INTERNAL)
{
    tyxStorageEnclosureInfo e;
    e.setSerialNumber(serial);
    e.setModel(model);
    e.setBayCount(bays);
    e.setBox(box);
    e.setPartNumber(part);
    e.setControllerPCILocation(pci);
    e.setEnclosureType(type);
    e.setSegmentCount(1);
    return e;
}

// serial/box/bays/segments/location of each collated record
std::vector<std::string> summary(const std::vector<tyxStorageEnclosureInfo>& collated)
{
    std::vector<std::string> lines;
    for (const auto& e : collated)
        lines.push_back(e.getSerialNumber() + "/" + std::to_string(e.getBox()) + "/" + std::to_string(e.getBayCount())
            + "/" + std::to_string(e.getSegmentCount()) + "/" + e.getPhysicalLocation());
    return lines;
}

class Collation : public ::testing::Test {
protected:
    std::vector<std::string> collate(std::vector<tyxStorageEnclosureInfo> records, bool brin)
    {
        return summary(tyx::collateStorageEnclosures(std::move(records), brin, provider));
    }

    tyx::test::LogCapture log { "Info", true };
    ChassisProvider provider;
};

TEST_F(Collation, EqualSerialNumbersMergeOnEveryPlatform)
{
    for (bool brin : { true, false }) {
        SCOPED_TRACE(brin);
        tyxStorageEnclosureInfo first = enclosure("E1", "x", 4, 3, "P", "0000:5e:00.0", TYX_ENCLOSURE_TYPE_UNKNOWN);
        first.setPhysicalLocation("00000000000000E1");
        first.setState(TYX_STATE_OPTIMAL);
        // The second record differs in model, box, part number and bus, so only the serial number
        // can explain the merge. The bays add up to 4 + 4 = 8 and the segments to 2.
        tyxStorageEnclosureInfo second = enclosure("E1", "y", 4, 5, "Q", "0000:60:00.0", TYX_ENCLOSURE_TYPE_UNKNOWN);
        second.setPhysicalLocation("00000000000000E2");
        std::vector<tyxStorageEnclosureInfo> collated
            = tyx::collateStorageEnclosures({ first, second }, brin, provider);
        // Not chassis-internal: it keeps its own location.
        EXPECT_EQ(summary(collated), std::vector<std::string> { "E1/3/8/2/00000000000000E1" });
        EXPECT_EQ(collated[0].getState(), TYX_STATE_OPTIMAL);
        EXPECT_EQ(collated[0].getModel(), "x");
    }
    EXPECT_TRUE(log.contains("Found matching collated enclosure based on serial number [E1]."));
    EXPECT_TRUE(log.contains("Appended collated storage enclosure with SN [E1], PN [P]: (8, 2)"));
}

TEST_F(Collation, DifferentSerialNumbersNeverMerge)
{
    // The two records agree in chassis, box, model and part number. Different serial numbers still
    // keep them apart, so on Brin the other criteria do not override them.
    for (bool brin : { true, false })
        EXPECT_EQ(collate({ enclosure("E1", "8 SFF", 4, 1, "P", "0000:5e:00.0"),
                              enclosure("E2", "8 SFF", 4, 1, "P", "0000:5e:00.0") },
                      brin)
                      .size(),
            2u);
}

TEST_F(Collation, OnBrinRecordsWithoutSerialNumbersMergeByChassisAndBoxOrPartNumber)
{
    // Both records come with box -1, and "8 SFF" in the model makes it box 1. The PCI devices
    // differ but share bus 5e, so chassis and box agree and the records merge into 8 bays.
    EXPECT_EQ(collate({ enclosure("", "HPE 8 SFF cage", 4, -1, "", "0000:5e:00.0"),
                          enclosure("", "HPE 8 SFF cage", 4, -1, "", "0000:5e:01.0") },
                  true),
        std::vector<std::string> { "/1/8/2/000000005e0000B1" });
    // The box is derived for each record, before the merge, so two records give two lines.
    EXPECT_EQ(log.count("Found Box #1 based on model string."), 2u);
    // In another chassis they stay apart.
    EXPECT_EQ(collate({ enclosure("", "8 SFF", 4, -1, "", "0000:5e:00.0"),
                          enclosure("", "8 SFF", 4, -1, "", "0000:61:00.0") },
                  true),
        (std::vector<std::string> { "/1/4/1/000000005e0000B1", "/1/4/1/00000000610000B1" }));
    // "8 SFF" wins over "2 SFF"; "2 SFF" alone is box 2.
    EXPECT_EQ(collate({ enclosure("", "2 SFF and 8 SFF", 2, -1, "", "0000:5e:00.0"),
                          enclosure("", "2 SFF", 2, -1, "", "0000:5e:00.0") },
                  true),
        (std::vector<std::string> { "/1/2/1/000000005e0000B1", "/2/2/1/000000005e0000B2" }));
    // No box from the model: one warning each; then only equal part numbers merge.
    EXPECT_EQ(collate({ enclosure("", "cage", 3, -1, "PN7", "0000:5e:00.0"),
                          enclosure("", "cage", 3, -1, "PN7", "0000:5e:00.0"),
                          enclosure("", "cage", 3, -1, "", "0000:5e:00.0") },
                  true),
        (std::vector<std::string> { "/-1/6/2/FFFFFFFFFFFFFFFF", "/-1/3/1/FFFFFFFFFFFFFFFF" }));
    EXPECT_TRUE(log.hasLine("[WARNING]", "SAS_RM: Unable to determine box number. (Model: [cage], Bay count: [3])\n"));
    // Two cages with part number PN7 merge into 3 + 3 = 6 bays. The third has an empty part
    // number, which matches nothing, and stays alone. With the box still -1, neither result has a
    // location.
    EXPECT_TRUE(log.contains("Found matching collated enclosure based on part number [PN7]."));
}

TEST_F(Collation, ElsewhereOnlySerialNumbersMergeAndNoBoxIsDerived)
{
    // The last two records agree in chassis, box and part number, which would merge them on Brin.
    // Here they stay apart, and the first keeps box -1 although its model says "8 SFF".
    EXPECT_EQ(collate({ enclosure("", "8 SFF", 4, -1, "P", "0000:5e:00.0"),
                          enclosure("", "8 SFF", 4, 2, "P", "0000:5e:00.0"),
                          enclosure("", "8 SFF", 4, 2, "P", "0000:5e:00.0") },
                  false),
        (std::vector<std::string> { "/-1/4/1/FFFFFFFFFFFFFFFF", "/2/4/1/000000005e0000B2", "/2/4/1/000000005e0000B2" }));
    EXPECT_FALSE(log.contains("Found Box"));
}

TEST_F(Collation, OtherTypesMergeOnlyBySerialNumberAndKeepTheirLocation)
{
    // The same record is given twice, with a box and a PCI location that would merge
    // chassis-internal records on Brin. The other type prevents that, and its own location is kept
    // instead of a code made from bus and box.
    tyxStorageEnclosureInfo external = enclosure("", "8 SFF", 4, 1, "P", "0000:5e:00.0", TYX_ENCLOSURE_TYPE_UNKNOWN);
    external.setPhysicalLocation("0000000000000E00");
    EXPECT_EQ(collate({ external, external }, true),
        (std::vector<std::string> { "/1/4/1/0000000000000E00", "/1/4/1/0000000000000E00" }));
}

TEST_F(Collation, NothingToCollate)
{
    // The whole log is checked for being empty, so anything captured before the call is dropped
    // first.
    log.clear();
    EXPECT_TRUE(collate({}, true).empty());
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
