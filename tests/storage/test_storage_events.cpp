/*
 * Follows storage events from SASResourceManager to the JSON documents captured in place of a real
 * receiver. One path builds an event from a drive or volume object, the other from built-in
 * samples chosen by event id, whose controller descriptions depend on the platform. That platform
 * comes from a made-up SMBIOS table, so it must be set before an event is generated and cleared
 * after each test. Events are dropped until the inventory has been marked as sent.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <json/json.h>

#include "core/internal/PlatformSeam.h"
#include "daemon/JsonText.h"
#include "daemon/internal/AggregatorSeam.h"
#include "storage/SASResourceManager.h"
#include "tests/hardware/PhysLocScenario.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StorageEventCapture.h"

namespace {

using tyx::compactJsonText;

class StorageEvents : public ::testing::Test {
protected:
    // Starts on a family without sample descriptions, so the controller samples have an empty
    // Description unless a test selects another platform.
    void SetUp() override { onPlatform("none"); }
    void TearDown() override
    {
        // Both the SMBIOS data and the platform state derived from it have to go, or the next test
        // would start with this one's family.
        SmBiosDeinit();
        tyx::resetPlatformStateForTest();
    }
    // May be called again within a test: it starts the platform anew with the given family.
    static void onPlatform(const char* family)
    {
        tyx::test::startPlatform(tyx::test::SmbiosBuilder().systemInfo(1, family));
    }
    // Needs at least one captured event, since back() on an empty vector is undefined. After a
    // call that may send nothing, compare the number of ids instead.
    Json::Value last() { return capture.events().back(); }

    tyx::test::LogCapture log { "Info", false };
    tyx::test::StorageEventCapture capture;
};

TEST_F(StorageEvents, WithAndWithoutALocation)
{
    tyxDiskInfo drive;
    drive.setSerialNumber("S1");
    drive.setEventInfoString("gone");
    SASResourceManager::generateEvent(538, "00000000000000A1", true, drive);
    Json::Value withLocation = last();
    EXPECT_EQ(withLocation["ID"], 538);
    EXPECT_EQ(withLocation["Source"], "TYX");
    EXPECT_EQ(withLocation["PhysicalLocation"], "00000000000000A1");
    // Compared as compact text, so the whole object must agree, including the event text set on
    // the drive.
    EXPECT_EQ(compactJsonText(withLocation["VariableData"]), compactJsonText(drive.getVariableData()));

    tyxLogicalDiskInfo volume;
    volume.setDurableName("V1");
    // This overload takes no location, and the document then lacks the key altogether instead of
    // holding an empty string.
    SASResourceManager::generateEvent(681, true, volume);
    Json::Value without = last();
    EXPECT_EQ(without["ID"], 681);
    EXPECT_FALSE(without.isMember("PhysicalLocation"));
    EXPECT_EQ(without["VariableData"]["Type"], "Volume");

    // Before the first push events are dropped.
    tyx::setInventorySentForTest(false);
    SASResourceManager::generateEvent(538, "00000000000000A1", true, drive);
    SASResourceManager::generateTestEvent(538, "00000000000000A1", false);
    // Still only the first two ids: both the real and the test event sent after the switch were
    // dropped, not queued.
    EXPECT_EQ(capture.ids(), (std::vector<int> { 538, 681 }));
}

TEST_F(StorageEvents, TestEventSamples)
{
    // The location argument shows up inside the sample as well, under Oem, so LOC is expected here
    // and at the top level of the document.
    const std::string drive = R"({"Data":{"CapacityBytes":1000204886016,"MediaType":"HDD","Model":"KD42000517QX",)"
                              R"("Oem":{"PhysicalLocation":"LOC","Slot":"2"},"PartNumber":"","Protocol":"SAS/SATA",)"
                              R"("Revision":"KQ17","SerialNumber":"4QM7TRW2"},"EventInfo":"Injected Event","Type":"Drive"})";
    const std::string volume
        = R"({"Data":{"CapacityBytes":999653638144,"Drives":["4QM7TRW2"],"DurableName":"6D41F07A93C2E85B1406DF2C8A7E6B09",)"
          R"("Oem":{"DeviceName":"/dev/sde"},"VolumeType":"RAID1"},"EventInfo":"Injected Event","Type":"Volume"})";
    const std::string controller
        = R"({"Data":{"FirmwareVersion":"3.2.1.4072","Model":"Dalmor J300/J64 series chipset SATA RAID Controller",)"
          R"("Oem":{"Description":"","PhysicalLocation":"LOC"},"PartNumber":"","Protocol":"SAS/SATA","SerialNumber":""},)"
          R"("EventInfo":"Injected Event","Type":"Controller"})";
    const std::string trevix
        = R"({"Data":{"FirmwareVersion":"2.41-3","Model":"Dalmor Trevix 2270-16i Controller",)"
          R"("Oem":{"Description":"","PhysicalLocation":"LOC"},"PartNumber":"","Protocol":"SAS/SATA",)"
          R"("SerialNumber":"7K25T914QB3"},"EventInfo":"Injected Event","Type":"Controller"})";
    // The id alone picks the sample: 538 to 540 a drive, 681 and 683 a volume, 397 and 398 one
    // controller, 1179 and 1183 another. Volume events ignore the location they are given, so
    // their documents have none.
    struct Case {
        int id;
        const std::string& data;
        bool located;
    } cases[] = { { 538, drive, true }, { 539, drive, true }, { 540, drive, true }, { 681, volume, false },
        { 683, volume, false }, { 397, controller, true }, { 398, controller, true }, { 1179, trevix, true },
        { 1183, trevix, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        SASResourceManager::generateTestEvent(c.id, "LOC", false);
        Json::Value document = last();
        EXPECT_EQ(document["ID"], c.id);
        // Differs from the TYX of real events, which lets a receiver tell injected ones apart.
        EXPECT_EQ(document["Source"], "TYX-CLI");
        EXPECT_EQ(compactJsonText(document["VariableData"]), c.data);
        EXPECT_EQ(document.isMember("PhysicalLocation"), c.located);
        if (c.located) {
            EXPECT_EQ(document["PhysicalLocation"], "LOC");
        }
    }
    // Passed through unchanged to both places like any other location text.
    SASResourceManager::generateTestEvent(538, "FFFFFFFFFFFFFFFF", false);
    EXPECT_EQ(last()["PhysicalLocation"], "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(last()["VariableData"]["Data"]["Oem"]["PhysicalLocation"], "FFFFFFFFFFFFFFFF");

    size_t before = capture.ids().size();
    // An id without a sample sends nothing and leaves only a warning.
    SASResourceManager::generateTestEvent(708, "LOC", false);
    EXPECT_EQ(capture.ids().size(), before);
    EXPECT_TRUE(log.hasLine("[WARNING]", "SAS_RM: No storage test event for id 708.\n"));
}

TEST_F(StorageEvents, SampleControllerDescriptionsByPlatform)
{
    // The whole family string counts: 7311PID05050001 gives rack-style descriptions, while
    // 7311PID05050002, one digit away, gives empty ones.
    struct Case {
        const char* family;
        const char* first;   // 397, 398
        const char* second;  // 1179 to 1183
    } cases[] = {
        { "7311PID05050001", "PCI 0000:00:17.0 r001u01p0i00", "PCI 0000:24:00.0 r001u01p0i03" },
        { "7311PID06050101", "PCI 0000:00:17.0 r001i01s00", "PCI 0000:24:00.0 r001i01s03" },
        { "7311PID06050102", "PCI 0000:00:17.0 r001i01s00", "PCI 0000:24:00.0 r001i01s03" },
        { "7311PID05050002", "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        // Restarted for each case because the description is taken from the platform in force when
        // the event is generated.
        onPlatform(c.family);
        SASResourceManager::generateTestEvent(398, "LOC", false);
        EXPECT_EQ(last()["VariableData"]["Data"]["Oem"]["Description"], c.first);
        // An id from inside the 1179 to 1183 range, so the second description is shown to apply
        // between the two ends tested above.
        SASResourceManager::generateTestEvent(1181, "LOC", false);
        EXPECT_EQ(last()["VariableData"]["Data"]["Oem"]["Description"], c.second);
    }
}

}  // namespace
