/*
 * Checks how tyxUtils maps PCI addresses to GeoIDs taken from SMBIOS slot and onboard device
 * records, and how it splits a GeoID into fields. Start-up loads the table, reads the platform
 * family and builds the map, which releases the table; later lookups work from the map and the
 * remembered family. The family decides both how a GeoID is found in a designation and which form
 * can be split. This state is shared between tyxUtils objects, so the fixture resets it around
 * each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/internal/PlatformSeam.h"
#include "core/smbios.h"
#include "core/tyxUtils.h"
#include "tests/support/FakeSmbiosDevice.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SmbiosBuilder.h"

using tyx::test::FakeSmbiosDevice;
using tyx::test::SmbiosBuilder;
using Fields = std::vector<std::string>;

namespace {

class Platform : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The loaded SMBIOS table and the platform results are cleared separately; a table left
        // loaded could otherwise serve the next test.
        SmBiosDeinit();
        tyx::resetPlatformStateForTest();
    }
    void TearDown() override
    {
        SmBiosDeinit();
        tyx::resetPlatformStateForTest();
    }

    // Start-up as the daemon runs it.
    void startUp(const SmbiosBuilder& image)
    {
        // The device ends with startUp, so the lookups that follow cannot go back to it.
        FakeSmbiosDevice device(image.build());
        utils.initializeSMBIOS();
        // Must come before initGeoIDMap: that call releases the table the family is read from, and
        // needs the family to choose how designations are read.
        utils.getPlatformFamily();
        utils.initGeoIDMap();
    }

    tyx::test::LogCapture log;
    tyxUtils utils;
};

TEST_F(Platform, BrinMapsSlotsAndOnboardDevicesAndSplitsFourFields)
{
    // The last number is device times 8 plus function: 0x19 is 25, so device 3, function 1, which
    // gives "0000:17:03.1". Records 4 and 5 share 0001:3b:00.0 on purpose, to show which one wins.
    startUp(SmbiosBuilder()
                .systemInfo(1, "7311PID05050001")
                .slot(2, "PCIe Slot 1 r001u01p1i01", 0, 0x5d, 0x00)
                .slot(3, "PCIe Slot 2 r001u01p2i01x", 0, 0x17, 0x19)
                .slot(4, "Shared r002u01p1i01", 0x0001, 0x3b, 0x00)
                .onboardDevice(5, "Onboard r003u04p0i00 LAN", 0x83, 0x0001, 0x3b, 0x00)
                .endOfTable(6));
    EXPECT_EQ(utils.getPlatformFamily(), "7311PID05050001");
    EXPECT_EQ(utils.getGeoIDStr("0000:5d:00.0"), "r001u01p1i01");
    EXPECT_EQ(utils.getGeoIDInfo("0000:5d:00.0"), (Fields { "001", "01", "1", "01" }));
    // No word boundary after the token: an entry with an empty GeoID.
    EXPECT_EQ(utils.getGeoIDStr("0000:17:03.1"), "");
    EXPECT_EQ(utils.getGeoIDInfo("0000:17:03.1"), Fields {});
    EXPECT_TRUE(log.contains("Error decoding GeoID []: [1] - [No match]"));
    // The onboard device at a slot's address decides.
    EXPECT_EQ(utils.getGeoIDStr("0001:3b:00.0"), "r003u04p0i00");
    EXPECT_EQ(utils.getGeoIDInfo("0001:3b:00.0"), (Fields { "003", "04", "0", "00" }));
    EXPECT_EQ(utils.getGeoIDStr("0000:00:00.0"), "NotAvailable");
    EXPECT_EQ(utils.getGeoIDInfo("0000:00:00.0"), Fields {});
    EXPECT_TRUE(log.contains("GeoID not available for PCI address [0000:00:00.0]."));
    EXPECT_TRUE(log.contains("TYX_UTILS: 0000:5d:00.0       r001u01p1i01\n"));
    EXPECT_TRUE(log.contains("designation: PCIe Slot 2 r001u01p2i01x, segmentGroupNum: 0x0, busNum: 0x17, "
                             "evFuncNum: 0x19\n"));
    // The map builder released the table; the family stays.
    void* records = nullptr;
    // Type 1 was present in the image, so -1 here means that the table is gone, not that the
    // record was missing.
    EXPECT_EQ(getSmbiosRecordsByType(1, &records, nullptr), -1);
    EXPECT_EQ(utils.getPlatformFamily(), "7311PID05050001");
}

TEST_F(Platform, OlvoTakesTheTextAfterTheFirstBlankAndSplitsThreeFields)
{
    for (const char* family : { "7311PID06050101", "7311PID06050102" }) {
        // The family and the map are computed once, so the second family would have no effect
        // without this reset.
        tyx::resetPlatformStateForTest();
        startUp(SmbiosBuilder()
                    .systemInfo(1, family)
                    .slot(2, "Slot3 r001i01s03", 0, 0x5d, 0x00)
                    .slot(3, "r002i01s04", 0, 0x5e, 0x00)
                    .slot(4, "Riser r001u01p1i01", 0, 0x5f, 0x00)
                    .slot(5, "Two words here", 0, 0x60, 0x00));
        EXPECT_EQ(utils.getGeoIDInfo("0000:5d:00.0"), (Fields { "001", "01", "03" })) << family;
        EXPECT_EQ(utils.getGeoIDStr("0000:5e:00.0"), "r002i01s04");
        EXPECT_EQ(utils.getGeoIDInfo("0000:5e:00.0"), (Fields { "002", "01", "04" }));
        // The text after the blank, r001u01p1i01, is stored, but the three-field form r, i, s does
        // not match it, so the split gives nothing.
        EXPECT_EQ(utils.getGeoIDInfo("0000:5f:00.0"), Fields {});  // Brin form
        EXPECT_EQ(utils.getGeoIDStr("0000:60:00.0"), "words here");
    }
}

TEST_F(Platform, UnknownFamiliesKeepTheMapButSplitNothingAndWarnEachTime)
{
    for (const char* family : { "Undefined", "", "7311PID05050002" }) {
        tyx::resetPlatformStateForTest();
        log.clear();
        // For the empty family no system information record is added, which is the case that logs
        // the failed detection; "Undefined" is a family that was read but is not known.
        auto image = SmbiosBuilder().slot(2, "PCIe Slot 1 r001u01p1i01", 0, 0x5d, 0x00);
        if (*family)
            image.systemInfo(1, family);
        startUp(image);
        EXPECT_EQ(utils.getPlatformFamily(), family);
        // An unknown family uses the token search: cutting after the first blank would have given
        // "Slot 1 r001u01p1i01".
        EXPECT_EQ(utils.getGeoIDStr("0000:5d:00.0"), "r001u01p1i01");
        EXPECT_EQ(utils.getGeoIDInfo("0000:5d:00.0"), Fields {});
        // Repeated on purpose: the warning is not limited to the first call, hence the count of 2.
        EXPECT_EQ(utils.getGeoIDInfo("0000:5d:00.0"), Fields {});
        EXPECT_EQ(
            log.count("Failed to decode GeoID [r001u01p1i01]: Unknown or unsupported platform type."), 2u)
            << family;
        EXPECT_EQ(log.contains("Could not detect the platform family of this system"), *family == 0);
    }
}

TEST_F(Platform, WithoutTheTableEverythingIsNotAvailable)
{
    {
        // The scope ends this failing device before the working one below is set up.
        FakeSmbiosDevice device({}, ENOENT);
        utils.initializeSMBIOS();
        EXPECT_EQ(utils.getPlatformFamily(), "");
        utils.initGeoIDMap();
    }
    EXPECT_TRUE(log.contains("Error starting SMBIOS table, Error : 2 , Reason : No such file or directory"));
    EXPECT_TRUE(log.contains("[WARNING] "));
    EXPECT_TRUE(log.contains("SMBIOS could not be initialized hence geoId will not be populated"));
    EXPECT_TRUE(log.contains("Unable to fetch SMBIOS record, so could not populate GeoID values"));
    EXPECT_TRUE(log.contains("-----Printing GEoID PCIe location map-----"));
    EXPECT_EQ(utils.getGeoIDStr("0000:5d:00.0"), "NotAvailable");
    // Computed once: a table that appears later changes nothing.
    FakeSmbiosDevice device(SmbiosBuilder().systemInfo(1, "7311PID05050001").build());
    utils.initializeSMBIOS();
    EXPECT_EQ(utils.getPlatformFamily(), "");
}

TEST_F(Platform, MissingRecordKindsAreReportedAndTheOtherKindIsStillMapped)
{
    // No slot record, so type 9 is reported while type 41 is still mapped. 0x0a is 10, device 1
    // and function 2, hence "01.2".
    startUp(SmbiosBuilder()
                .systemInfo(1, "7311PID05050001")
                .onboardDevice(5, "Onboard r003u04p0i00", 0x83, 0, 0x3b, 0x0a));
    EXPECT_TRUE(log.contains("Unable to fetch smbios type 9 record"));
    EXPECT_FALSE(log.contains("Unable to fetch smbios type 41 record"));
    EXPECT_EQ(utils.getGeoIDStr("0000:3b:01.2"), "r003u04p0i00");
}

// The token must stand alone: a hyphen may follow it, but a letter before it rules it out. r01 has
// two digits where the form takes three.
TEST_F(Platform, DesignationRuleFindsTheWholeToken)
{
    EXPECT_EQ(utils.getGeoIDFromDesignation("PCIe Slot 1 r001u01p1i01"), "r001u01p1i01");
    EXPECT_EQ(utils.getGeoIDFromDesignation("r001u01p1i01-riser"), "r001u01p1i01");
    EXPECT_EQ(utils.getGeoIDFromDesignation("xr001u01p1i01"), "");
    EXPECT_EQ(utils.getGeoIDFromDesignation("r01u01p1i01"), "");
    EXPECT_TRUE(log.contains("Error detecting GeoId : No match"));
}

// startUp makes no getGeoIDInfo call, so the first splits happen in the threads, which share the
// map through tyxUtils objects of their own.
TEST_F(Platform, FirstSplitsFromManyThreadsCompileThePatternOnce)
{
    startUp(SmbiosBuilder().systemInfo(1, "7311PID05050001").slot(2, "S r001u01p1i01", 0, 0x5d, 0x00));
    // Sized before the threads start, so that the captured references stay valid and each thread
    // writes its own element.
    std::vector<Fields> results(8);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&result] { result = tyxUtils().getGeoIDInfo("0000:5d:00.0"); });
    for (auto& t : threads)
        t.join();
    for (const auto& result : results)
        EXPECT_EQ(result, (Fields { "001", "01", "1", "01" }));
}

}  // namespace
