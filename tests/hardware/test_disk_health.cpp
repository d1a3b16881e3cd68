/*
 * Checks how temperature, wear, power-on hours and health are read from SAS and SATA disks, down
 * to single reply bytes. Each case registers a reply for an exact command block and transfer
 * length, calls the getter on the fixture's descriptor and compares the value or the negative
 * code. Replies cut at a chosen byte pin down how much data each getter needs. The temperature
 * pages take two steps: a getter returns a copy that the caller frees, and separate parsers read
 * the values from it. Log lines are checked after the cases that cause them.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "hardware/DiskHealth.h"
#include "tests/hardware/DiskFixture.h"

namespace {

using tyx::test::Bytes;
using tyx::test::illegalRequest;
using tyx::test::Owned;
using tyx::test::padded;
using tyx::test::ScsiReply;

using SasHealth = tyx::test::DiskTest;
using SataHealth = tyx::test::DiskTest;

// LOG SENSE commands. Byte 2 holds 01b in its top two bits, for current cumulative values, and the
// page code below: 40h + 2Fh = 6Fh, the number seen in the log messages. Bytes 7 and 8 are the
// allocation length, here 62h = 98, and must agree with the transfer length given to answer().
const Bytes logSense2F = { 0x4D, 0x00, 0x6F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x62, 0x00 };
const Bytes logSense0D = { 0x4D, 0x00, 0x4D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00 };
const Bytes logSense11 = { 0x4D, 0x00, 0x51, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00 };
const Bytes logSense15 = { 0x4D, 0x00, 0x55, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00 };
// MODE SENSE(6) for page 1Ch, with the bit (08h) that asks the device to leave out block
// descriptors.
const Bytes modeSense1C = { 0x1A, 0x08, 0x1C, 0x00, 0xFF, 0x00 };

// A 12-byte page: a four-byte header with length 8, then one parameter whose value starts at byte
// 8 with asc, ascq and the temperature.
Bytes exceptions(uint8_t page, uint8_t asc, uint8_t ascq, uint8_t temperature)
{
    return { page, 0x00, 0x00, 0x08, 0x00, 0x00, 0x03, 0x04, asc, ascq, temperature, 0x00 };
}

TEST_F(SasHealth, InformationalExceptionsGiveTemperatureAndHealth)
{
    // Health is asc and ascq as one number: 5Dh, 10h gives 93 * 256 + 16 = 23824. A first byte of
    // AFh is not accepted as page 2Fh. Temperature sits in byte 10 and needs 11 bytes, while
    // health ends at byte 9 and needs 10, so a 10-byte reply fails one getter and satisfies the
    // other.
    struct Case {
        const char* name;
        ScsiReply reply;
        int temperature;
        int health;
    } cases[] = {
        { "healthy", ScsiReply::good(exceptions(0x2F, 0, 0, 0x28)), 40, 0 },
        { "failure predicted", ScsiReply::good(exceptions(0x2F, 0x5D, 0x10, 0x28)), 40, 23824 },
        { "no reading", ScsiReply::good(exceptions(0x2F, 0, 0, 0xFF)), -1, 0 },
        { "SPF set", ScsiReply::good(exceptions(0xAF, 0, 0, 0x28)), -1, -1 },
        { "9 bytes", ScsiReply::good(padded(exceptions(0x2F, 0, 0, 0x28), 9)), -4, -4 },
        { "10 bytes", ScsiReply::good(padded(exceptions(0x2F, 0, 0, 0x28), 10)), -4, 0 },
        { "rejected", illegalRequest(), -7, -7 },
        { "no request", ScsiReply::ioctlFailure(EIO), -2, -2 },
    };
    for (const auto& c : cases) {
        // One registered reply serves both getters, which send the same command.
        answer(logSense2F, 98, c.reply);
        EXPECT_EQ(get_unit_temp(fd), c.temperature) << c.name;
        EXPECT_EQ(get_sas_health(fd), c.health) << c.name;
    }
    EXPECT_TRUE(logged("IOCTL for LOG SENSE(6Fh) returned 9 bytes. (Min expected: 11)"));
    EXPECT_TRUE(logged("IOCTL for LOG SENSE(6Fh) returned 9 bytes. (Min expected: 10)"));
    EXPECT_TRUE(logged("SAS Health Response: 2f 5d 10"));
    EXPECT_TRUE(logged("LOG SENSE(6Fh) command failed."));
    EXPECT_TRUE(logged("IOCTL for LOG SENSE(6Fh) failed. (-1, 5)"));
}

TEST_F(SasHealth, TemperaturePageCopyAndItsParameters)
{
    // Two six-byte parameters follow the header: code 0 with 28h = 40 in byte 9, and code 1 with
    // 41h = 65 in byte 15. The length field 0Ch plus the 4 header bytes makes 16.
    const Bytes page
        = { 0x0D, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x03, 0x02, 0x00, 0x28, 0x00, 0x01, 0x03, 0x02, 0x00, 0x41 };
    answer(logSense0D, 16, ScsiReply::good(page));
    Owned<unsigned char> copy(get_sas_temp(fd));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Bytes(copy.get(), copy.get() + 16), page);
    EXPECT_EQ(sas_parse_current(copy.get()), 40);
    EXPECT_EQ(sas_parse_mcot(copy.get()), 65);

    // Each variant changes one byte of the good page. The parsers get no size, so they rely on the
    // length field inside the copy: 6 ends it after byte 9, which keeps the temperature, and 5
    // ends it one byte earlier. An absent parameter gives 0, while a reading of FFh gives -1.
    struct Case {
        const char* name;
        size_t at;
        uint8_t value;
        int current;
        int mcot;
    } variants[] = {
        { "no temperature", 9, 0xFF, -1, 65 },
        { "first parameter not temperature", 5, 0x01, 0, 65 },
        { "second parameter not reference", 11, 0x02, 40, 0 },
        { "copy ends before the reference", 3, 0x06, 40, 0 },
        { "copy ends before the temperature", 3, 0x05, 0, 0 },
    };
    for (const auto& v : variants) {
        Bytes changed = page;
        changed[v.at] = v.value;
        answer(logSense0D, 16, ScsiReply::good(changed));
        Owned<unsigned char> variant(get_sas_temp(fd));
        ASSERT_NE(variant, nullptr) << v.name;
        EXPECT_EQ(sas_parse_current(variant.get()), v.current) << v.name;
        EXPECT_EQ(sas_parse_mcot(variant.get()), v.mcot) << v.name;
    }
    EXPECT_EQ(sas_parse_current(nullptr), 0);
    EXPECT_EQ(sas_parse_mcot(nullptr), 0);

    Bytes longer = page;
    // The page now claims 14h + 4 = 24 bytes but 16 arrive. No copy is handed out, so the parsers
    // cannot be led past its end.
    longer[3] = 0x14;
    answer(logSense0D, 16, ScsiReply::good(longer));
    EXPECT_EQ(get_sas_temp(fd), nullptr);
    EXPECT_TRUE(logged("IOCTL for LOG SENSE(4Dh) returned 16 bytes. (Min expected: 24)"));
    answer(logSense0D, 16, ScsiReply::good(padded(page, 3)));
    EXPECT_EQ(get_sas_temp(fd), nullptr);
    EXPECT_TRUE(logged("IOCTL for LOG SENSE(4Dh) returned 3 bytes. (Min expected: 4)"));
    answer(logSense0D, 16, illegalRequest());
    EXPECT_EQ(get_sas_temp(fd), nullptr);
}

TEST_F(SasHealth, WearAndPowerOnHours)
{
    // The percentage is byte 11, so 11 bytes are too few. A different page, or a length other than
    // that of one parameter, gives 255 instead of a negative code.
    struct Case {
        const char* name;
        ScsiReply reply;
        int wear;
    } wear[] = {
        { "42 %", ScsiReply::good({ 0x11, 0, 0, 0x08, 0x00, 0x01, 0x03, 0x04, 0, 0, 0, 0x2A }), 42 },
        { "two parameters", ScsiReply::good({ 0x11, 0, 0, 0x10, 0x00, 0x01, 0x03, 0x04, 0, 0, 0, 0x2A }),
            255 },
        { "another page", ScsiReply::good({ 0x15, 0, 0, 0x08, 0x00, 0x01, 0x03, 0x04, 0, 0, 0, 0x2A }), 255 },
        { "11 bytes", ScsiReply::good({ 0x11, 0, 0, 0x08, 0x00, 0x01, 0x03, 0x04, 0, 0, 0 }), -4 },
    };
    for (const auto& c : wear) {
        answer(logSense11, 16, c.reply);
        EXPECT_EQ(get_sas_ssd_wear(fd), c.wear) << c.name;
    }
    EXPECT_TRUE(logged("Wear Response: 11 08 2a"));

    // Builds a 20-byte page with the minutes in bytes 8 to 11, most significant byte first.
    auto scanResults = [](uint8_t page, uint32_t minutes) {
        return ScsiReply::good({ page, 0, 0, 0x10, 0, 0, 0x03, 0x0C, static_cast<uint8_t>(minutes >> 24),
            static_cast<uint8_t>(minutes >> 16), static_cast<uint8_t>(minutes >> 8),
            static_cast<uint8_t>(minutes), 0, 0, 0, 0, 0, 0, 0, 0 });
    };
    // Minutes are divided by 60 and rounded down: 119 gives 1, and FFFFFFFFh gives 71582788, which
    // fits an int although the minutes themselves do not.
    struct Hours {
        ScsiReply reply;
        int hours;
    } hours[] = {
        { scanResults(0x15, 119), 1 },
        { scanResults(0x15, 120), 2 },
        // Minutes beyond 2^31 still count as hours, not as a negative code.
        { scanResults(0x15, 0xFFFFFFFF), 71582788 },
        { scanResults(0x11, 120), -1 },
        { ScsiReply::good({ 0x15, 0, 0, 0x10, 0, 0, 0x03, 0x0C, 0, 0, 0 }), -4 },
    };
    for (const auto& c : hours) {
        answer(logSense15, 32, c.reply);
        EXPECT_EQ(get_sas_pwron(fd), c.hours);
    }
}

TEST_F(SasHealth, SmartReportingIsTheDexcptBitOfTheControlPage)
{
    // Places the mode page behind the four-byte header and any block descriptor, whose length is
    // in header byte 3.
    auto controlPage = [](uint8_t descriptorLength, uint8_t pageCode, uint8_t flags) {
        Bytes reply = { 0x0F, 0x00, 0x00, descriptorLength };
        reply.resize(4 + descriptorLength, 0);
        Bytes page = { pageCode, 0x0A, flags, 0x06, 0, 0, 0, 0, 0, 0, 0, 0 };
        reply.insert(reply.end(), page.begin(), page.end());
        return reply;
    };
    // The tested bit is 08h in the page's third byte. Bit 7 of the page code marks a savable page
    // and must be masked off, so 9Ch counts as 1Ch. With an 8-byte descriptor the page starts at 4
    // + 8 = 12. Without one the flags are in byte 6, so 7 bytes are the minimum.
    struct Case {
        const char* name;
        ScsiReply reply;
        int smart;
    } cases[] = {
        { "reporting", ScsiReply::good(controlPage(0, 0x1C, 0x00)), 1 },
        { "exceptions disabled", ScsiReply::good(controlPage(0, 0x1C, 0x08)), 0 },
        { "savable page", ScsiReply::good(controlPage(0, 0x9C, 0x00)), 1 },
        { "block descriptor sent anyway", ScsiReply::good(controlPage(8, 0x1C, 0x00)), 1 },
        { "another page", ScsiReply::good(controlPage(0, 0x0A, 0x00)), 0 },
        { "page cut", ScsiReply::good(padded(controlPage(0, 0x1C, 0x00), 6)), -4 },
        { "header cut", ScsiReply::good({ 0x0F, 0x00, 0x00 }), -4 },
        { "rejected", illegalRequest(), -7 },
        { "no request", ScsiReply::ioctlFailure(ENODEV), -1 },
    };
    for (const auto& c : cases) {
        answer(modeSense1C, 255, c.reply);
        EXPECT_EQ(is_unit_smart(fd), c.smart) << c.name;
    }
    EXPECT_TRUE(logged("Smart Response: 0f 00 00 00"));
    EXPECT_TRUE(logged("IOCTL for MODE SENSE returned 6 bytes. (Min expected: 7)"));
    EXPECT_TRUE(logged("IOCTL for MODE SENSE returned 3 bytes. (Min expected: 4)"));
    EXPECT_TRUE(logged("IOCTL for MODE SENSE failed. (-1, 19)"));
}

// ATA PASS-THROUGH(16) carrying READ LOG EXT (2Fh) for one sector. Byte 8 is the log address, 04h,
// and byte 10 selects the page within that log.
Bytes statisticsCommand(uint8_t page)
{
    return { 0x85, 0x09, 0x0E, 0x00, 0x00, 0x00, 0x01, 0x00, 0x04, 0x00, page, 0x00, 0x00, 0x00, 0x2F, 0x00 };
}

// A supported Device Statistics page with statistics set at their offsets.
Bytes statisticsPage(uint8_t page, std::initializer_list<std::pair<size_t, uint8_t>> bytes)
{
    // Byte 0 is the revision and byte 2 the page number. Each statistic fills eight bytes, low
    // byte first, with its flags in the last one: 80h for supported and 40h for valid.
    Bytes sector(512, 0);
    sector[0] = 0x01;
    sector[2] = page;
    for (auto [at, value] : bytes)
        sector[at] = value;
    return sector;
}

TEST_F(SataHealth, PowerOnHoursAndWearFromDeviceStatistics)
{
    // The return value tells whether the command worked, and the hours come through the pointer. A
    // command that succeeds without a usable count therefore gives code 0 and -1 hours. A 19-byte
    // reply lacks the last byte of the count at 16 to 19.
    struct Hours {
        const char* name;
        ScsiReply reply;
        int code;
        int hours;
    } hours[] = {
        { "128 h", ScsiReply::good(statisticsPage(0x01, { { 16, 0x80 }, { 23, 0xC0 } })), 0, 128 },
        { "65535 h", ScsiReply::good(statisticsPage(0x01, { { 16, 0xFF }, { 17, 0xFF }, { 23, 0xC0 } })), 0,
            65535 },
        { "page not supported", ScsiReply::good(Bytes(512, 0)), 0, -1 },
        { "another page", ScsiReply::good(statisticsPage(0x05, { { 16, 0x80 } })), 0, -1 },
        { "19 bytes", ScsiReply::good(padded(statisticsPage(0x01, { { 16, 0x80 } }), 19)), 0, -1 },
        { "rejected", illegalRequest(), -7, -1 },
        { "no request", ScsiReply::ioctlFailure(EIO), -2, -1 },
    };
    for (const auto& c : hours) {
        answer(statisticsCommand(0x01), 512, c.reply);
        // A start value that no case expects, so an output left unwritten would show.
        int got = 12345;
        EXPECT_EQ(get_sata_pwron(fd, &got), c.code) << c.name;
        EXPECT_EQ(got, c.hours) << c.name;
    }

    // Wear may pass 100: C8h is 200. An eight-byte reply ends just before the value and gives 0,
    // while an empty one gives -4. The aborted case uses descriptor-format sense data (72h), where
    // the key is in byte 1 instead of byte 2.
    struct Wear {
        const char* name;
        ScsiReply reply;
        int wear;
    } wear[] = {
        { "200 %", ScsiReply::good(statisticsPage(0x07, { { 8, 0xC8 }, { 15, 0xC0 } })), 200 },
        { "8 bytes", ScsiReply::good(padded(statisticsPage(0x07, { { 8, 0xC8 } }), 8)), 0 },
        { "page not supported", ScsiReply::good(Bytes(512, 0)), -1 },
        { "another page", ScsiReply::good(statisticsPage(0x01, { { 8, 0xC8 } })), -1 },
        { "no data", ScsiReply::good({}), -4 },
        { "aborted", ScsiReply::checkCondition({ 0x72, 0x0B, 0, 0, 0, 0, 0, 0 }), -9 },
    };
    for (const auto& c : wear) {
        answer(statisticsCommand(0x07), 512, c.reply);
        EXPECT_EQ(get_sata_ssd_wear(fd), c.wear) << c.name;
    }
    EXPECT_TRUE(logged("IOCTL for ATA DEV STAT LOG(7) returned no data."));
    EXPECT_TRUE(logged("ATA DEV STAT LOG(7) command failed."));
    EXPECT_TRUE(logged("IOCTL for ATA DEV STAT LOG(1) failed. (-1, 5)"));
    EXPECT_TRUE(log.contains("SCSI_INFO: get_sata_log(7): sgiob: info=[0x1]"));
}

TEST_F(SataHealth, TemperatureStatisticsCopyAndItsParsers)
{
    // The current temperature is at byte 8 with its flags at 15, the second value at byte 88 with
    // its flags at 95: 28h is 40 and 46h is 70.
    answer(statisticsCommand(0x05), 512,
        ScsiReply::good(statisticsPage(0x05, { { 8, 0x28 }, { 15, 0xC0 }, { 88, 0x46 }, { 95, 0xC0 } })));
    char* page = nullptr;
    unsigned long length = 0;
    ASSERT_EQ(get_sata_temp(fd, &page, &length), 0);
    Owned<char> hold(page);
    ASSERT_EQ(length, 512u);
    int value = 0;
    EXPECT_EQ(sata_parse_current(page, length, &value), 1);
    EXPECT_EQ(value, 40);
    EXPECT_EQ(sata_parse_mcot(page, length, &value), 1);
    EXPECT_EQ(value, 70);

    // Values are signed bytes, so F6h is -10. Either flag is enough to accept a value, but the
    // flag byte must lie within the length: 95 bytes still give the current temperature and lose
    // the second value, and 15 bytes lose both.
    struct Case {
        const char* name;
        Bytes sector;
        unsigned long length;
        int current;  // 0: no value
        int mcot;
    } cases[] = {
        { "below zero", statisticsPage(0x05, { { 8, 0xF6 }, { 15, 0xC0 } }), 512, -10, 0 },
        { "valid only", statisticsPage(0x05, { { 8, 0x28 }, { 15, 0x40 } }), 512, 40, 0 },
        { "supported only", statisticsPage(0x05, { { 8, 0x28 }, { 15, 0x80 } }), 512, 40, 0 },
        { "no flags", statisticsPage(0x05, { { 8, 0x28 }, { 15, 0x00 } }), 512, 0, 0 },
        { "95 bytes", statisticsPage(0x05, { { 8, 0x28 }, { 15, 0xC0 }, { 88, 0x46 }, { 95, 0xC0 } }), 95, 40,
            0 },
        { "15 bytes", statisticsPage(0x05, { { 8, 0x28 }, { 15, 0xC0 } }), 15, 0, 0 },
        { "another page", statisticsPage(0x07, { { 8, 0x28 }, { 15, 0xC0 } }), 512, 0, 0 },
        { "revision 0", padded({ 0x00, 0x00, 0x05, 0, 0, 0, 0, 0, 0x28, 0, 0, 0, 0, 0, 0, 0xC0 }, 512), 512,
            0, 0 },
    };
    for (const auto& c : cases) {
        // Both start at 0 and must stay 0 when a parser reports no value, so the expected 0 also
        // covers an output that was not touched.
        int current = 0;
        int mcot = 0;
        const char* bytes = reinterpret_cast<const char*>(c.sector.data());
        EXPECT_EQ(sata_parse_current(bytes, c.length, &current), c.current != 0) << c.name;
        EXPECT_EQ(current, c.current) << c.name;
        EXPECT_EQ(sata_parse_mcot(bytes, c.length, &mcot), c.mcot != 0) << c.name;
        EXPECT_EQ(mcot, c.mcot) << c.name;
    }
    EXPECT_EQ(sata_parse_current(nullptr, 512, &value), 0);
}

TEST_F(SataHealth, LogReadKeepsWhatTheCompletionLeftOnFailure)
{
    // Sense key 3 comes back as -3. The 100 bytes that did arrive are reported in the length, but
    // no page is handed out.
    ScsiReply medium = ScsiReply::checkCondition(padded({ 0x70, 0x00, 0x03, 0, 0, 0, 0, 0x0A }, 18));
    medium.data = Bytes(100, 0x11);
    answer(statisticsCommand(0x05), 512, medium);
    // A non-null start value shows that the function itself resets the pointer on failure.
    char* page = reinterpret_cast<char*>(1);
    unsigned long length = 7;
    EXPECT_EQ(get_sata_log(fd, 5, &page, &length), -3);
    EXPECT_EQ(page, nullptr);
    EXPECT_EQ(length, 100u);
}

TEST(SataStatistics, UnsupportedPageWarnsOnlyAtWarningLevelAndStillSucceeds)
{
    // Capture and device are created anew for each level, so the count below covers one read
    // alone.
    for (auto [level, warned] : { std::pair { "Warning", true }, { "Error", false } }) {
        tyx::test::LogCapture log(level, false);
        tyx::test::FakeScsiDevice device;
        int fd = device.openDisk("/dev/sg3");
        device.answer("/dev/sg3", statisticsCommand(0x05), 512, ScsiReply::good(Bytes(512, 0)));
        char* page = nullptr;
        unsigned long length = 0;
        // An all-zero sector still counts as a successful read: the caller gets the 512 bytes and
        // has to check the page itself.
        EXPECT_EQ(get_sata_log(fd, 5, &page, &length), 0);
        Owned<char> hold(page);
        EXPECT_EQ(length, 512u);
        EXPECT_EQ(log.hasLine("[WARNING]",
                      "SCSI_INFO: The requested page 05 is not supported by Device Statistics Log(04h)\n"),
            warned)
            << level;
        EXPECT_EQ(log.count("SCSI_INFO"), warned ? 1u : 0u);
    }
}

TEST_F(SataHealth, ErrorLogIndexAndTheSctStatusLog)
{
    // The same READ LOG EXT command, but for log address 03h and without the extend bit in byte 1
    // (08h instead of 09h).
    const Bytes errorLog
        = { 0x85, 0x08, 0x0E, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2F, 0x00 };
    // Health is the 16-bit number in bytes 2 and 3, low byte first: 02 01 gives 1 * 256 + 2 = 258.
    // It counts if byte 0 is 1; otherwise the result is -1.
    struct Case {
        ScsiReply reply;
        int health;
    } cases[] = {
        { ScsiReply::good(padded({ 0x01, 0x00, 0x05, 0x00 }, 512)), 5 },
        { ScsiReply::good(padded({ 0x01, 0x00, 0x02, 0x01 }, 512)), 258 },
        { ScsiReply::good(padded({ 0x01, 0x00, 0x00, 0x00 }, 512)), 0 },
        { ScsiReply::good(padded({ 0x02, 0x00, 0x05, 0x00 }, 512)), -1 },
        { ScsiReply::good({ 0x01, 0x00, 0x05 }), -4 },
    };
    for (const auto& c : cases) {
        // This read must use a time-out of 20000, not the fixture's default of 60000.
        answer(errorLog, 512, c.reply, 20000);
        EXPECT_EQ(get_sata_health(fd), c.health);
    }
    EXPECT_TRUE(logged("SATA Health Response(log address 03h): 01 00 05 00"));
    EXPECT_TRUE(logged("IOCTL for SMART error log (address 03h) returned 3 bytes. (Min expected: 4)"));

    // A SMART command (B0h) with the read-log feature D5h and the 4Fh and C2h signature that SMART
    // commands carry.
    const Bytes smartReadLog
        = { 0x85, 0x08, 0x0E, 0x00, 0xD5, 0x00, 0x01, 0x00, 0x0E, 0x00, 0x4F, 0x00, 0xC2, 0x00, 0xB0, 0x00 };
    Bytes sector(512);
    // Neighbouring bytes differ and the pattern repeats after 256, so a copy shifted by a few
    // bytes would not compare equal.
    for (size_t i = 0; i < sector.size(); ++i)
        sector[i] = static_cast<uint8_t>(i * 7);
    answer(smartReadLog, 512, ScsiReply::good(sector));
    Owned<unsigned char> copy(get_sata_sct_stat(fd));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Bytes(copy.get(), copy.get() + 512), sector);
    // A sector short by a single byte is refused as a whole instead of being handed out partly
    // filled.
    answer(smartReadLog, 512, ScsiReply::good(padded(sector, 511)));
    EXPECT_EQ(get_sata_sct_stat(fd), nullptr);
    EXPECT_TRUE(logged("IOCTL for READ SMART LOG returned 511 bytes. (Min expected: 512)"));
}

}  // namespace
