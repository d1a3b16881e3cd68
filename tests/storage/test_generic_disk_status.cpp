/*
 * Runs the disk status step of GenericController against simulated SAS and SATA disks and checks
 * the state, health, event text, debug lines and commands that come out. The fixture lays out
 * three units on host 2, and the tests load the answers of /dev/sg2 before they pass a disk record
 * to the step. Recorded commands and log lines pile up through a test. Tests that look at the
 * commands of one run therefore note the count beforehand and cut off the older ones, while debug
 * lines are mostly checked once after the loop.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "tests/storage/GenericFixture.h"

namespace {

using namespace tyx::test;

// The last known serial number that record() gives a disk. It equals page 80 of unit 2:0:0:0
// without its blanks and differs from the OTHER1 of unit 2:0:2:0.
constexpr const char* serial = "ZBX0001";
// The tail of the event text for a disk predicted to fail. The cases put the error value directly
// before it, as in "[258" plus this text, so it starts with a blank and closes the bracket.
constexpr const char* errorsText
    = " errors reported in Summary SMART error log / Informational Exceptions log page.]";

// The byte of LOG SENSE or ATA PASS-THROUGH that names the page asked.
bool asked(const std::vector<SgCall>& calls, uint8_t opcode, size_t at, uint8_t value)
{
    // The size test comes first so that a command shorter than the byte looked for is skipped and
    // not read past its end.
    for (const SgCall& call : calls)
        if (call.cdb.size() > at && call.cdb[0] == opcode && call.cdb[at] == value)
            return true;
    return false;
}
bool askedLogPage(const std::vector<SgCall>& calls, uint8_t page)
{
    // Byte 2 of LOG SENSE holds the page control in its top two bits and the page code in the
    // lower six. 0x40 selects current cumulative values, so page 0x11 is looked for as 0x51, and a
    // request with another page control does not count.
    return asked(calls, 0x4D, 2, static_cast<uint8_t>(0x40 | page));
}
bool askedStatisticsPage(const std::vector<SgCall>& calls, uint8_t page)
{
    // In the 16-byte ATA PASS-THROUGH, byte 8 carries the log address and byte 10 the page within
    // that log. Both must match in the same command, which asked() with its single byte cannot
    // tell. Testing the opcode first keeps shorter commands from being indexed that far.
    for (const SgCall& call : calls)
        if (call.cdb[0] == 0x85 && call.cdb[8] == 0x04 && call.cdb[10] == page)
            return true;
    return false;
}

class DiskStatus : public GenericStorageTest {
protected:
    void SetUp() override
    {
        GenericStorageTest::SetUp();
        topology.host(2, controllerPci);
        // Its unit serial number with the blanks around it that devices send.
        ScsiDeviceFiles disk;
        // The record holds the number without blanks, so the cases on this unit reach their
        // outcomes only if the step ignores the blanks when it compares.
        disk.vpdPage80 = vpdPage80("  ZBX0001 ");
        topology.device(2, 0, 0, 0, disk);
        ScsiDeviceFiles noNode;
        noNode.generic = "";
        topology.device(2, 0, 1, 0, noNode);
        ScsiDeviceFiles exchanged;
        exchanged.vpdPage80 = vpdPage80("OTHER1");
        // A node of its own keeps this unit apart from the answers and open failures that the
        // cases set on /dev/sg2.
        exchanged.generic = "sg3";
        topology.device(2, 0, 2, 0, exchanged);
        // The exchanged disk answers like an ordinary SAS disk, so the serial number is what sets
        // its outcome apart.
        answerSasDisk(device, "/dev/sg3", {});
    }
    // Builds the disk as an earlier discovery would have left it. The device name stays /dev/sg2
    // for every link, so with 2:0:1:0 or 2:0:2:0 the expected results depend on the step finding
    // the node through the link.
    static tyxDiskInfo record(
        const std::string& protocol, const std::string& media, const std::string& link = "2:0:0:0")
    {
        tyxDiskInfo disk;
        disk.setOSSCSILink(link);
        disk.setOSDeviceName("/dev/sg2");
        disk.setSerialNumber(serial);
        disk.setProtocol(protocol);
        disk.setMediaType(media);
        // Each bit of this word stands for one ATA major version. 0x07F0 sets bits 4 to 10 and so
        // includes bit 9, ACS-2, which the temperature query depends on.
        disk.setATAMajorRevision(0x07F0);
        return disk;
    }
    // The status step on disk; it must leave no descriptor open.
    tyxDiskInfo judged(tyxDiskInfo disk)
    {
        // A new controller for each call means that whatever one run passes to the next travels in
        // the disk record. The step returns 0 for failed and offline disks too; the verdict is in
        // the record, which is taken by value and handed back changed.
        GenericController controller;
        EXPECT_EQ(controller.discoverPhysicalDiskStatus(disk), 0);
        EXPECT_EQ(device.stillOpen(), 0);
        return disk;
    }
    void expectStatus(const tyxDiskInfo& disk, TYX_RESOURCE_STATE state, TYX_RESOURCE_HEALTH health,
        const std::string& text, const std::string& what)
    {
        EXPECT_EQ(disk.getState(), state) << what;
        EXPECT_EQ(disk.getHealth(), health) << what;
        EXPECT_EQ(disk.getEventInfoString(), text) << what;
    }
};

TEST_F(DiskStatus, EveryOutcome)
{
    // 0x5D00 is 23808 in decimal, the form in which the event text and the debug line show it.
    SasDisk failing;
    failing.exceptionCode = 0x5D00;
    SasDisk unreadable;
    unreadable.exceptionsFail = true;
    SataDisk noLog;
    noLog.errorLogFails = true;
    struct Case {
        const char* name;
        tyxDiskInfo disk;
        // Runs right before its own case, since the cases share /dev/sg2 and each needs its own
        // answers there.
        std::function<void()> setUp;
        TYX_RESOURCE_STATE state;
        TYX_RESOURCE_HEALTH health;
        std::string text;
        // Whether the step must request a rebuild. A failed open and a changed serial number do; a
        // missing node, a protocol problem or an unreadable log does not.
        bool invalidates;
    } cases[] = {
        { "node missing", record("SAS", "HDD", "2:0:1:0"), [] {}, TYX_STATE_OFFLINE, TYX_HEALTH_CRITICAL,
            "SCSI generic device for SCSI link 2:0:1:0 not available.", false },
        { "node gone (ENODEV)", record("SAS", "HDD"), [&] { device.failOpens("/dev/sg2", ENODEV); },
            TYX_STATE_OFFLINE, TYX_HEALTH_CRITICAL,
            "Unable to open SCSI generic device /dev/sg2 (SCSI link: 2:0:0:0). Error number: 19.", true },
        { "node gone (ENXIO)", record("SAS", "HDD"), [&] { device.failOpens("/dev/sg2", ENXIO); },
            TYX_STATE_OFFLINE, TYX_HEALTH_CRITICAL,
            "Unable to open SCSI generic device /dev/sg2 (SCSI link: 2:0:0:0). Error number: 6.", true },
        { "node unusable (EACCES)", record("SAS", "HDD"), [&] { device.failOpens("/dev/sg2", EACCES); },
            TYX_STATE_FAILED, TYX_HEALTH_CRITICAL,
            "Unable to open SCSI generic device /dev/sg2 (SCSI link: 2:0:0:0). Error number: 13.", true },
        { "disk exchanged", record("SAS", "HDD", "2:0:2:0"), [] {}, TYX_STATE_OFFLINE, TYX_HEALTH_CRITICAL,
            "Detected change in disk serial number (Current serial number: OTHER1; Last known serial number: "
            "ZBX0001).",
            true },
        { "no protocol", record("", "HDD"), [&] { answerSasDisk(device, "/dev/sg2", {}); }, TYX_STATE_FAILED,
            TYX_HEALTH_CRITICAL, "Unable to determine the transport protocol of the disk drive.", false },
        { "unknown protocol", record("SAS/SATA", "HDD"), [&] { answerSasDisk(device, "/dev/sg2", {}); },
            TYX_STATE_UNKNOWN, TYX_HEALTH_UNKNOWN,
            "Unknown transport protocol (SAS/SATA) for disk drive. (SCSI link: 2:0:0:0)", false },
        { "ATA log unreadable", record("SATA", "SSD"), [&] { answerSataDisk(device, "/dev/sg2", noLog); },
            TYX_STATE_FAILED, TYX_HEALTH_CRITICAL, "Failed to read Summary SMART Error Log from disk drive.",
            false },
        { "SAS page unreadable", record("SAS", "HDD"), [&] { answerSasDisk(device, "/dev/sg2", unreadable); },
            TYX_STATE_FAILED, TYX_HEALTH_CRITICAL,
            "Failed to read Informational Exceptions log page from disk drive.", false },
        { "healthy", record("SAS", "HDD"), [&] { answerSasDisk(device, "/dev/sg2", {}); }, TYX_STATE_RUNNING,
            TYX_HEALTH_OK, "", false },
        { "failing (5D00h)", record("SAS", "HDD"), [&] { answerSasDisk(device, "/dev/sg2", failing); },
            TYX_STATE_PREDICTIVE_FAILURE, TYX_HEALTH_WARNING,
            "[SSD Wear percentage (-1); Threshold (95)], [Current Temp (32 C); Max Operating Temperature (60 "
            "C)], "
            "[23808"
                + std::string(errorsText),
            false },
    };
    for (auto& c : cases) {
        c.setUp();
        tyxDiskInfo disk = judged(c.disk);
        expectStatus(disk, c.state, c.health, c.text, c.name);
        // Rows that expect true are followed by rows that expect false, so this must reflect the
        // case just run and not an earlier request.
        EXPECT_EQ(rebuildRequested(), c.invalidates) << c.name;
        // Error 0 lifts the open failure a case may have set; otherwise the later cases on
        // /dev/sg2 would fail at the open too.
        device.failOpens("/dev/sg2", 0);
    }
    EXPECT_TRUE(
        debugLine("STOR_CTLR", "2:0:1:0: Unable to find scsi generic device. Marking disk as offline."));
    // The pair in brackets is the failed handle and errno: 19 is ENODEV, which gives offline, and
    // 13 is EACCES, which gives failed.
    EXPECT_TRUE(
        debugLine("STOR_CTLR", "2:0:0:0: Unable to open /dev/sg2: (-1 19). Marking disk as offline."));
    EXPECT_TRUE(debugLine("STOR_CTLR", "2:0:0:0: Unable to open /dev/sg2: (-1 13). Marking disk as failed."));
    // The number is logged as read: one of the three blanks belongs to the message, the other two
    // and the trailing one to the page.
    EXPECT_TRUE(debugLine("STOR_CTLR", "2:0:0:0: Disk serialnum from sysfs VPD page 80:   ZBX0001 "));
    EXPECT_TRUE(debugLine("STOR_CTLR", "2:0:2:0: Detected change in disk serial number: [OTHER1, ZBX0001]."));
    EXPECT_TRUE(debugLine("STOR_CTLR", "2:0:0:0: Unknown disk protocol [SAS/SATA]"));
    EXPECT_TRUE(debugLine("STOR_CTLR",
        "2:0:0:0: SAS Disk Status: /dev/sg2 HDD [S=Predictive failure; H=Warning] (H=23808, T=32, M=60, "
        "W=-1)"));
    // The unreadable error log shows as a negative H, yet temperature, maximum and wear still
    // carry the values the disk reported.
    EXPECT_TRUE(debugLine("STOR_CTLR",
        "2:0:0:0: ATA Disk Status: /dev/sg2 SSD [S=Failed; H=Critical] (H=-7, T=31, M=70, W=4)"));
    // Sending commands through the node needs write access, and O_NONBLOCK keeps the open from
    // waiting while another process holds the node exclusively.
    EXPECT_EQ(device.openFlags().front(), O_RDWR | O_NONBLOCK);
}

TEST_F(DiskStatus, AnOpenHandleIsUsedAndLeftOpen)
{
    answerSasDisk(device, "/dev/sg2", {});
    tyxDiskInfo disk = record("SAS", "HDD");
    // This is the one open counted below; a second would mean that the step ignored the handle it
    // was given.
    disk.setOSSGHandle(device.openDisk("/dev/sg2"));
    // judged() does not fit here, because it expects no descriptor to be left open.
    GenericController controller;
    controller.discoverPhysicalDiskStatus(disk);
    EXPECT_EQ(disk.getState(), TYX_STATE_RUNNING);
    EXPECT_EQ(device.opens(), 1);
    EXPECT_EQ(device.closes(), 0);
    EXPECT_EQ(device.sgCalls().front().node, "/dev/sg2");
}

// The cases sit on both sides of each limit: wear 94 passes and 95 is flagged, 70 C passes at a
// maximum of 70 and 71 is flagged, and a single logged error is enough.
TEST_F(DiskStatus, SataWearTemperaturesAndErrors)
{
    const std::string ok = "";
    struct Case {
        const char* name;
        SataDisk disk;
        const char* media;
        int majorRevision;
        TYX_RESOURCE_STATE state;
        std::string text;
        bool temperatureAsked;
    } cases[] = {
        { "wear 94, temperature at its maximum",
            [] {
                SataDisk d;
                d.wear = 94;
                d.temperature = 70;
                return d;
            }(),
            "SSD", 0x07F0, TYX_STATE_RUNNING, ok, true },
        { "wear 95",
            [] {
                SataDisk d;
                d.wear = 95;
                return d;
            }(),
            "SSD", 0x07F0, TYX_STATE_PREDICTIVE_FAILURE,
            "[SSD Wear percentage (95); Threshold (95)], [Current Temp (31 C); Max Operating Temperature (70 "
            "C)], [0"
                + std::string(errorsText),
            true },
        { "above the maximum",
            [] {
                SataDisk d;
                d.temperature = 71;
                return d;
            }(),
            "SSD", 0x07F0, TYX_STATE_PREDICTIVE_FAILURE,
            "[SSD Wear percentage (4); Threshold (95)], [Current Temp (71 C); Max Operating Temperature (70 "
            "C)], [0"
                + std::string(errorsText),
            true },
        { "logged errors",
            [] {
                SataDisk d;
                // 258 is 0x0102, two different bytes, so a count read in the wrong byte order
                // would show as 513.
                d.errors = 258;
                return d;
            }(),
            "SSD", 0x07F0, TYX_STATE_PREDICTIVE_FAILURE,
            "[SSD Wear percentage (4); Threshold (95)], [Current Temp (31 C); Max Operating Temperature (70 "
            "C)], [258"
                + std::string(errorsText),
            true },
        { "before ACS-2: no temperatures",
            [] {
                // 0x01F0 lacks bit 9, so 99 C must go unnoticed and the text has no temperature
                // part. The wear of 95 is what flags the disk.
                SataDisk d;
                d.wear = 95;
                d.temperature = 99;
                return d;
            }(),
            "SSD", 0x01F0, TYX_STATE_PREDICTIVE_FAILURE,
            "[SSD Wear percentage (95); Threshold (95)], [0" + std::string(errorsText), false },
        { "a hard disk: no wear",
            [] {
                // The wear of 99 must not be asked for and shows as -1. The one error is there to
                // flag the disk, as a running disk has an empty text.
                SataDisk d;
                d.wear = 99;
                d.errors = 1;
                return d;
            }(),
            "HDD", 0x07F0, TYX_STATE_PREDICTIVE_FAILURE,
            "[SSD Wear percentage (-1); Threshold (95)], [Current Temp (31 C); Max Operating Temperature (70 "
            "C)], [1"
                + std::string(errorsText),
            true },
    };
    for (const auto& c : cases) {
        answerSataDisk(device, "/dev/sg2", c.disk);
        tyxDiskInfo disk = record("SATA", c.media);
        disk.setATAMajorRevision(c.majorRevision);
        // The command list keeps growing over the cases; this count marks where the current one
        // begins.
        size_t before = device.sgCalls().size();
        disk = judged(disk);
        EXPECT_EQ(disk.getState(), c.state) << c.name;
        EXPECT_EQ(disk.getEventInfoString(), c.text) << c.name;
        std::vector<SgCall> calls = device.sgCalls();
        calls.erase(calls.begin(), calls.begin() + static_cast<long>(before));
        EXPECT_EQ(askedStatisticsPage(calls, 0x05), c.temperatureAsked) << c.name;
        // The wear page depends on the media type alone: the SSD from before ACS-2 is still asked
        // for it.
        EXPECT_EQ(askedStatisticsPage(calls, 0x07), std::string(c.media) == "SSD") << c.name;
    }
    // CT 0x1f is 31 C and MT 0x46 is 70 C. The flags 0xc0 have the top two bits set, which mark a
    // statistic as supported and valid.
    EXPECT_TRUE(debugLine("STOR_CTLR",
        "2:0:0:0: ATA Temperature Info: [Rev=0x0001, Page=0x05, CT=0x1f, Flags=0xc0, MT=0x46, Flags=0xc0]"));
    EXPECT_TRUE(debugLine("STOR_CTLR", "diskInfo.getIfSSDWearPageSupported() is 1"));
}

TEST_F(DiskStatus, ARejectedStatisticsPageIsNotAskedAgain)
{
    SataDisk rejecting;
    rejecting.temperatureRejected = true;
    rejecting.wearRejected = true;
    answerSataDisk(device, "/dev/sg2", rejecting);
    tyxDiskInfo disk = judged(record("SATA", "SSD"));
    // A wear query that failed passes; nothing else was read.
    EXPECT_EQ(disk.getState(), TYX_STATE_RUNNING);
    EXPECT_FALSE(disk.getIfTempPageSupported());
    EXPECT_FALSE(disk.getIfSSDWearPageSupported());
    EXPECT_TRUE(log.hasLine("[WARNING]",
        "STOR_CTLR: 2:0:0:0: The Temperature Statistics Page(05h) is not supported by Device Statistics "
        "Log(04h)\n"));
    EXPECT_TRUE(log.hasLine("[WARNING]",
        "STOR_CTLR: 2:0:0:0: The SSD Statistics Page(07h) is not supported by Device Statistics Log(04h)\n"));

    size_t before = device.sgCalls().size();
    // The same record goes in again. Its two cleared page flags are what stops the queries, as the
    // controller is a new one.
    disk = judged(disk);
    std::vector<SgCall> calls = device.sgCalls();
    calls.erase(calls.begin(), calls.begin() + static_cast<long>(before));
    // An assertion that ends the test, because the next line would index an empty list if no
    // command had been sent.
    ASSERT_EQ(calls.size(), 1u);  // the error log only
    EXPECT_EQ(calls[0].cdb[8], 0x03);
    EXPECT_TRUE(debugLine("STOR_CTLR", "diskInfo.getIfSSDWearPageSupported() is 0"));
}

TEST_F(DiskStatus, SasWearAndTemperatures)
{
    const std::string ok = "";
    // Applies one change to a default disk, so each row states just what sets it apart.
    auto sas = [](auto change) {
        SasDisk d;
        change(d);
        return d;
    };
    struct Case {
        const char* name;
        SasDisk disk;
        const char* media;
        TYX_RESOURCE_STATE state;
        std::string text;
    } cases[] = {
        { "a hard disk is asked no wear", sas([](SasDisk& d) { d.wear = 99; }), "HDD", TYX_STATE_RUNNING,
            ok },
        { "an indicator of 255 %", sas([](SasDisk& d) { d.wear = 255; }), "SSD", TYX_STATE_PREDICTIVE_FAILURE,
            "[SSD Wear percentage (255); Threshold (95)], [Current Temp (32 C); Max Operating Temperature "
            "(60 C)], "
            "[0" + std::string(errorsText) },
        { "another page than the wear page", sas([](SasDisk& d) { d.wear = -1; }), "SSD", TYX_STATE_RUNNING,
            ok },
        { "wear 94", sas([](SasDisk& d) { d.wear = 94; }), "SSD", TYX_STATE_RUNNING, ok },
        { "no temperature page: the unit's, no maximum", sas([](SasDisk& d) { d.temperaturePage = false; }),
            "HDD", TYX_STATE_RUNNING, ok },
        { "no reference temperature", sas([](SasDisk& d) { d.maxTemperature = -1; }), "HDD",
            TYX_STATE_RUNNING, ok },
        { "at the maximum", sas([](SasDisk& d) { d.temperature = 60; }), "HDD", TYX_STATE_RUNNING, ok },
        { "above the maximum", sas([](SasDisk& d) { d.temperature = 61; }), "HDD",
            TYX_STATE_PREDICTIVE_FAILURE,
            "[SSD Wear percentage (-1); Threshold (95)], [Current Temp (61 C); Max Operating Temperature (60 "
            "C)], [0"
                + std::string(errorsText) },
    };
    for (const auto& c : cases) {
        answerSasDisk(device, "/dev/sg2", c.disk);
        size_t before = device.sgCalls().size();
        tyxDiskInfo disk = judged(record("SAS", c.media));
        EXPECT_EQ(disk.getState(), c.state) << c.name;
        EXPECT_EQ(disk.getEventInfoString(), c.text) << c.name;
        std::vector<SgCall> calls = device.sgCalls();
        calls.erase(calls.begin(), calls.begin() + static_cast<long>(before));
        EXPECT_EQ(askedLogPage(calls, 0x11), std::string(c.media) == "SSD") << c.name;
    }
    EXPECT_TRUE(debugLine("STOR_CTLR", "2:0:0:0: Failed to determine SAS SSD wear [-1]."));
    EXPECT_TRUE(debugLine("STOR_CTLR", "2:0:0:0: Failed to determine SAS temp. Looking up unit temp."));
    // Without the temperature page the reading is the unit's own 33 C and the maximum is -1.
    // Without a reference temperature the maximum is 0. Neither may be taken as a limit, or 33 C
    // and 32 C would count as too hot.
    EXPECT_TRUE(debugLine(
        "STOR_CTLR", "2:0:0:0: SAS Disk Status: /dev/sg2 HDD [S=Running; H=OK] (H=0, T=33, M=-1, W=-1)"));
    EXPECT_TRUE(debugLine(
        "STOR_CTLR", "2:0:0:0: SAS Disk Status: /dev/sg2 HDD [S=Running; H=OK] (H=0, T=32, M=0, W=-1)"));
}

}  // namespace
