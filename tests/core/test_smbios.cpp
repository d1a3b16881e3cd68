/*
 * Tests the SMBIOS reader from raw device bytes to decoded records. SmbiosBuilder lays out an
 * entry point and structures, FakeSmbiosDevice serves the bytes, SmBiosInit loads them, and
 * getSmbiosRecordsByType walks the table and decodes matching structures into an array that the
 * caller frees. The loaded table is state shared by all these calls and stays until SmBiosDeinit,
 * so tests that loop over images release it after each case; otherwise the next load would keep
 * the old bytes. Several tests shorten or damage a structure to pin down where decoding and the
 * walk must stop.
 */
#include <gtest/gtest.h>
#include <syslog.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/smbios.h"
#include "tests/support/FakeSmbiosDevice.h"
#include "tests/support/SmbiosBuilder.h"
#include "tests/support/SyslogCapture.h"

namespace {

using tyx::test::FakeSmbiosDevice;
using tyx::test::SmbiosBuilder;
using Bytes = SmbiosBuilder::Bytes;

// Formatted area of the type 1 fixture after its header: strings 1-4, the
// UUID 33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE FF, wake-up 6, SKU string
// 5, family string 6.
Bytes systemInfoArea()
{
    return { 0x01, 0x02, 0x03, 0x04, 0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB,
        0xCC, 0xDD, 0xEE, 0xFF, 0x06, 0x05, 0x06 };
}
// Structures number their strings from 1, so the family byte 6 selects the last entry, at index 5.
const std::vector<std::string> kSystemInfoStrings
    = { "Mkr", "Prod", "Ver", "SN1", "SKU1", "7311PID05050001" };

// Formatted area of a type 9 fixture after its header: designation string
// 1, x16 PCIe slot in use, id 0x0102, segment 0x0304, bus 0x5d, devfn 0x19.
Bytes slotArea()
{
    return { 0x01, 0xB6, 0x0D, 0x04, 0x04, 0x02, 0x01, 0x04, 0x01, 0x04, 0x03, 0x5D, 0x19 };
}

// The formatted area cut to a formatted length (header included).
Bytes cut(Bytes area, std::size_t formattedLength)
{
    // The area lacks the 4 header bytes: length 0x19 (25) keeps 21 of the 23 type 1 bytes, which
    // drops the SKU and family numbers. A length below 4 would wrap the unsigned subtraction.
    area.resize(formattedLength - 4);
    return area;
}

class Smbios : public ::testing::Test {
protected:
    // Also covers a loop that a failed ASSERT left before its own release.
    void TearDown() override { SmBiosDeinit(); }

    int load(const Bytes& image, int error = 0)
    {
        // Destroys the old fake before the new one is built. Assigning alone would construct the
        // new one first and run the old destructor last, with both alive in between.
        device_.reset();
        device_ = std::make_unique<FakeSmbiosDevice>(image, error);
        return SmBiosInit();
    }

    // Copies the records into a vector and frees the array, so tests have nothing to clean up.
    // Record must be the struct that belongs to the type number, because the cast is unchecked. A
    // failed query must leave a null pointer and a zero count, and comes back as an empty vector.
    template <typename Record> std::vector<Record> query(int type)
    {
        void* records = nullptr;
        int count = 0;
        if (getSmbiosRecordsByType(type, &records, &count) != 0) {
            EXPECT_EQ(records, nullptr);
            EXPECT_EQ(count, 0);
            return {};
        }
        auto* typed = static_cast<Record*>(records);
        std::vector<Record> copy(typed, typed + count);
        free(records);
        return copy;
    }

    // Names the slots in the order the walk met them, which shows how far it got. Empty when the
    // query fails.
    std::vector<std::string> slotNames()
    {
        std::vector<std::string> names;
        for (const DMI_SYSTEM_SLOT& slot : query<DMI_SYSTEM_SLOT>(9))
            names.push_back(slot.designation);
        return names;
    }

    // Kept after load() returns, so a test can call SmBiosInit again and count the reads.
    std::unique_ptr<FakeSmbiosDevice> device_;
};

TEST_F(Smbios, EntryPointIsFoundOnlyAtFourByteStepsWithItsFieldsRead)
{
    Bytes cutInsideEntryPoint = SmbiosBuilder().entryPointAt(16).slot(1, "A", 0, 1, 0).build();
    // The entry point starts at 16, so 39 bytes remain and its offsets 0 to 0x16 are present.
    cutInsideEntryPoint.resize(16 + 0x17);  // the table-length field's high byte is not read
    struct Case {
        const char* name;
        Bytes image;
        int result;
    } cases[] = {
        { "offset 0", SmbiosBuilder().slot(1, "A", 0, 1, 0).build(), 0 },
        { "offset 16", SmbiosBuilder().entryPointAt(16).slot(1, "A", 0, 1, 0).build(), 0 },
        { "offset 2", SmbiosBuilder().entryPointAt(2).slot(1, "A", 0, 1, 0).build(), -1 },
        { "table after a longer entry point",
            SmbiosBuilder().entryPointLength(0x24).slot(1, "A", 0, 1, 0).build(), 0 },
        { "entry point cut short", cutInsideEntryPoint, -1 },
        { "nothing read", {}, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Plants a leftover error. A load that fails without any failed system call has to clear
        // it, so that callers don't report an unrelated reason.
        errno = EBADF;
        EXPECT_EQ(load(c.image), c.result);
        if (c.result == 0) {
            EXPECT_EQ(slotNames(), std::vector<std::string> { "A" });
        } else {
            EXPECT_EQ(errno, 0) << "no failed call, so no stale errno";
            EXPECT_TRUE(slotNames().empty());
        }
        SmBiosDeinit();
    }
}

TEST_F(Smbios, LoadsOnceUntilReleasedAndRetriesAfterAFailure)
{
    EXPECT_EQ(load({}, EIO), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(SmBiosInit(), -1);
    // The failed load is not remembered: load() made one attempt and the direct SmBiosInit call a
    // second.
    EXPECT_EQ(device_->reads(), 2);

    EXPECT_EQ(load(SmbiosBuilder().slot(1, "A", 0, 1, 0).build()), 0);
    EXPECT_EQ(SmBiosInit(), 0);
    // This load() built a new fake whose count starts at zero. The second SmBiosInit found the
    // table in place and did not read again.
    EXPECT_EQ(device_->reads(), 1);
    EXPECT_EQ(slotNames().size(), 1u);

    SmBiosDeinit();
    // Releasing twice is allowed, and a query without a table finds nothing.
    SmBiosDeinit();
    EXPECT_TRUE(slotNames().empty());
    EXPECT_EQ(SmBiosInit(), 0);
    // The same fake served both loads, one before the release and one after it.
    EXPECT_EQ(device_->reads(), 2);
}

TEST_F(Smbios, SystemInformationFollowsTheFormattedLength)
{
    // The first three fields are stored with their low byte first: bytes 33 22 11 00 print as
    // 00112233. The last eight bytes print in stored order.
    const char* uuid = "00112233-4455-6677-8899-aabbccddeeff";
    struct Case {
        // Fields are taken in groups. The four string numbers need length 0x08, so at 0x07 all of
        // them are empty although three are inside. UUID and wake-up type need 0x19 together: 0x18
        // holds the complete UUID, yet it stays empty.
        std::size_t length;
        const char* manufacturer;
        const char* serial;
        const char* uuid;
        int wakeUp;
        const char* sku;
        const char* family;
    } cases[] = {
        { 0x1B, "Mkr", "SN1", uuid, 6, "SKU1", "7311PID05050001" },
        { 0x19, "Mkr", "SN1", uuid, 6, ".", "" },
        { 0x18, "Mkr", "SN1", "", 0, "", "" },
        { 0x08, "Mkr", "SN1", "", 0, "", "" },
        { 0x07, "", "", "", 0, "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        ASSERT_EQ(load(SmbiosBuilder()
                           .structure(1, 0x0100, cut(systemInfoArea(), c.length), kSystemInfoStrings)
                           .build()),
            0);
        auto info = query<DMI_SYSTEM_INFO>(1);
        ASSERT_EQ(info.size(), 1u);
        EXPECT_EQ(info[0].header.type, 1);
        // The header keeps the length the structure states, not the size of the decoded record.
        EXPECT_EQ(info[0].header.length, c.length);
        EXPECT_EQ(info[0].header.handle, 0x0100);
        EXPECT_STREQ(info[0].manufacturer, c.manufacturer);
        EXPECT_STREQ(info[0].serialNumber, c.serial);
        EXPECT_STREQ(info[0].uuid, c.uuid);
        EXPECT_EQ(info[0].wakeUpType, c.wakeUp);
        EXPECT_STREQ(info[0].skuNumber, c.sku);
        EXPECT_STREQ(info[0].family, c.family);
        SmBiosDeinit();
    }
}

TEST_F(Smbios, UuidFieldsAreByteSwappedOnlyForTheReversedVersionPattern)
{
    struct Case {
        uint8_t byte6, byte7;
        // Bytes 77 66, D0 11 and 00 00 all give swapped fields, starting 00112233-4455. With 11 D0
        // the three fields stay in stored order, starting 33221100-5544, so the third group reads
        // 11d0 either way round.
        const char* uuid;
    } cases[] = {
        { 0x77, 0x66, "00112233-4455-6677-8899-aabbccddeeff" },
        { 0x11, 0xD0, "33221100-5544-11d0-8899-aabbccddeeff" },  // time high 0xD011
        { 0xD0, 0x11, "00112233-4455-11d0-8899-aabbccddeeff" },  // a proper version 1 UUID
        { 0x00, 0x00, "00112233-4455-0000-8899-aabbccddeeff" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uuid);
        Bytes area = systemInfoArea();
        // The UUID begins at area offset 4, behind the four string numbers. Its bytes 6 and 7 form
        // the third printed group.
        area[4 + 6] = c.byte6;
        area[4 + 7] = c.byte7;
        ASSERT_EQ(load(SmbiosBuilder().structure(1, 1, area, kSystemInfoStrings).build()), 0);
        auto info = query<DMI_SYSTEM_INFO>(1);
        ASSERT_EQ(info.size(), 1u);
        EXPECT_STREQ(info[0].uuid, c.uuid);
        SmBiosDeinit();
    }
}

TEST_F(Smbios, SlotFieldsAreDecodedOnlyInsideTheFormattedLength)
{
    struct Case {
        // Counts the header, so 0x11 covers all 13 area bytes and 0x10 loses the last one,
        // devFunc. At 0x0A only the low byte of the id is inside, and the id is then 0 and not 2.
        std::size_t length;
        uint16_t id;
        uint8_t characteristics2;
        uint16_t segment;
        uint8_t bus;
        uint8_t devFunc;
    } cases[] = {
        { 0x11, 0x0102, 0x01, 0x0304, 0x5D, 0x19 },
        { 0x10, 0x0102, 0x01, 0x0304, 0x5D, 0 },
        { 0x0F, 0x0102, 0x01, 0x0304, 0, 0 },
        { 0x0E, 0x0102, 0x01, 0, 0, 0 },  // half a segment field is no segment
        { 0x0D, 0x0102, 0x01, 0, 0, 0 },
        { 0x0A, 0, 0, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // The string bytes right after a short formatted area must not be read as fields.
        ASSERT_EQ(load(SmbiosBuilder()
                           .structure(9, 0x0901, cut(slotArea(), c.length), { "PCIe Slot 1 r001u01p1i01" })
                           .build()),
            0);
        auto slots = query<DMI_SYSTEM_SLOT>(9);
        ASSERT_EQ(slots.size(), 1u);
        const DMI_SYSTEM_SLOT& slot = slots[0];
        EXPECT_EQ(slot.header.handle, 0x0901);
        EXPECT_STREQ(slot.designation, "PCIe Slot 1 r001u01p1i01");
        EXPECT_EQ(slot.type, 0xB6);
        EXPECT_EQ(slot.busDataWidth, 0x0D);
        EXPECT_EQ(slot.currentUsage, 0x04);
        EXPECT_EQ(slot.length, 0x04);
        EXPECT_EQ(slot.id, c.id);
        EXPECT_EQ(slot.characteristics2, c.characteristics2);
        EXPECT_EQ(slot.segmentGroupNum, c.segment);
        EXPECT_EQ(slot.busNum, c.bus);
        EXPECT_EQ(slot.devFuncNum, c.devFunc);
        SmBiosDeinit();
    }
}

TEST_F(Smbios, OnboardDeviceFieldsAreDecodedOnlyInsideTheFormattedLength)
{
    // Designation 1, type 3 with the enabled bit, instance 1, segment 0x0201, bus 0x3b, device 3 function 1.
    const Bytes area = { 0x01, 0x83, 0x01, 0x01, 0x02, 0x3B, 0x19 };
    struct Case {
        // At 0x0A the device and function byte is cut off. At 0x08 only the low byte of the
        // segment is left, so the segment is 0 and not 1.
        std::size_t length;
        uint16_t segment;
        uint8_t bus;
        uint8_t device;
        uint8_t function;
    } cases[] = {
        { 0x0B, 0x0201, 0x3B, 3, 1 },
        { 0x0A, 0x0201, 0x3B, 0, 0 },
        { 0x08, 0, 0, 0, 0 },
        { 0x07, 0, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        ASSERT_EQ(
            load(SmbiosBuilder().structure(41, 0x2901, cut(area, c.length), { "Onboard LAN" }).build()), 0);
        auto devices = query<DMI_ONBOARD_DEVICES_EX>(41);
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_STREQ(devices[0].designation, "Onboard LAN");
        // The stored byte is 0x83; the enabled flag in its top bit is not part of the type.
        EXPECT_EQ(devices[0].deviceType, 3);
        EXPECT_EQ(devices[0].deviceTypeInstance, 1);
        EXPECT_EQ(devices[0].segmentGroupNum, c.segment);
        EXPECT_EQ(devices[0].busNum, c.bus);
        // One byte holds both numbers: 0x19 is 25, or 3 * 8 + 1, with the device in the upper five
        // bits and the function in the lower three.
        EXPECT_EQ(devices[0].deviceNum, c.device);
        EXPECT_EQ(devices[0].functionNum, c.function);
        SmBiosDeinit();
    }
}

TEST_F(Smbios, StringsAreLookedUpByNumberCutAndMadePrintable)
{
    // Builds a slot whose designation byte asks for the given string number, whether or not the
    // set has such a string.
    auto slotWithString = [](uint8_t number, const std::vector<std::string>& strings) {
        Bytes area = slotArea();
        area[0] = number;
        return SmbiosBuilder().structure(9, 1, area, strings).build();
    };
    // A slot asking for string 2 of a set whose first string is empty: "\0abc\0\0".
    Bytes emptyFirst = { 9, 0x11, 1, 0 };
    Bytes area = slotArea();
    area[0] = 2;
    emptyFirst.insert(emptyFirst.end(), area.begin(), area.end());
    // An empty string looks the same as the end of the set. The search for string 2 therefore
    // stops at the first zero, and "abc" is not found.
    emptyFirst.insert(emptyFirst.end(), { 0, 'a', 'b', 'c', 0, 0 });

    struct Case {
        const char* name;
        Bytes image;
        // Tab, 0x7F, 0x80 and 0xFF each become a dot while "~" and the space stay. A name of 300
        // characters is cut to 127.
        std::string designation;
    } cases[] = {
        { "number 0", slotWithString(0, { "A" }), "Undefined" },
        { "second of two", slotWithString(2, { "A", "B" }), "B" },
        { "beyond the set", slotWithString(3, { "A", "B" }), "Undefined" },
        { "no strings", slotWithString(1, {}), "Undefined" },
        { "empty first string", SmbiosBuilder().raw(emptyFirst).build(), "Undefined" },
        { "non-printable", slotWithString(1, { "Slot\tA\x7f\x80\xff~ " }), "Slot.A...~ " },
        { "longer than the field", slotWithString(1, { std::string(300, 'x') }), std::string(127, 'x') },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(load(c.image), 0);
        // The second query sees the table as the first one left it.
        for (int pass = 0; pass < 2; ++pass) {
            auto slots = query<DMI_SYSTEM_SLOT>(9);
            ASSERT_EQ(slots.size(), 1u);
            EXPECT_EQ(slots[0].designation, c.designation);
        }
        SmBiosDeinit();
    }

    std::vector<std::string> longFamily = kSystemInfoStrings;
    // The family field is shorter than the designation: 100 characters come back as 63.
    longFamily[5] = std::string(100, 'f');
    ASSERT_EQ(load(SmbiosBuilder().structure(1, 1, systemInfoArea(), longFamily).build()), 0);
    auto info = query<DMI_SYSTEM_INFO>(1);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].family, std::string(63, 'f'));
}

TEST_F(Smbios, ToStringRewritesTheTableInPlace)
{
    // The header alone makes up the formatted length of 4, so string 1 starts at offset 4 and
    // string 2 at offset 8. The bytes must be writable, since the tab is replaced in the structure
    // itself.
    uint8_t structure[] = { 1, 4, 0, 0, 'a', 0x09, 'b', 0, 'c', 0, 0 };
    EXPECT_STREQ(_toString(structure, 4, 1), "a.b");
    EXPECT_EQ(structure[5], '.');
    EXPECT_STREQ(_toString(structure, 4, 2), "c");
    EXPECT_STREQ(_toString(structure, 4, 3), "Undefined");
    EXPECT_STREQ(_toString(structure, 4, 0), "Undefined");
}

TEST_F(Smbios, RecordsComeInTableOrderAndTheWalkGoesOnPastEndOfTable)
{
    ASSERT_EQ(load(SmbiosBuilder()
                       .slot(1, "A", 0, 1, 0)
                       .structure(2, 2, { 1, 2, 3 }, { "board" })
                       .endOfTable(3)
                       .slot(4, "B", 0, 2, 0)
                       .build()),
        0);
    // B lies behind the end-of-table structure, so finding it shows that this type does not stop
    // the walk.
    EXPECT_EQ(slotNames(), (std::vector<std::string> { "A", "B" }));

    // A non-null pointer and a count of 5 make it visible that the failing call resets both
    // outputs.
    void* records = &records;
    int count = 5;
    EXPECT_EQ(getSmbiosRecordsByType(2, &records, &count), -1) << "type 2 exists but is not decoded";
    EXPECT_EQ(records, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(getSmbiosRecordsByType(1, &records, &count), -1) << "no type 1 structure";

    // A caller may pass null for the count. The array is still allocated and still has to be
    // freed.
    ASSERT_EQ(getSmbiosRecordsByType(9, &records, nullptr), 0);
    free(records);
}

TEST_F(Smbios, HostileTablesEndTheWalkInsideTheBytesRead)
{
    auto firstSlot = [] { return SmbiosBuilder().slot(1, "A", 0, 1, 0); };
    Bytes unterminated = { 9, 0x11, 2, 0 };
    Bytes area = slotArea();
    unterminated.insert(unterminated.end(), area.begin(), area.end());
    unterminated.insert(unterminated.end(), { 'B', 0 });  // the set's closing NUL is missing
    // Keeps 8 bytes of a structure whose length byte promises 0x11.
    Bytes truncated(unterminated.begin(), unterminated.begin() + 8);
    Bytes startBeyondRead = SmbiosBuilder().entryPointLength(0xFF).slot(1, "A", 0, 1, 0).build();
    // With an entry point of 0xFF bytes the table begins far behind the 0x20 bytes kept here.
    startBeyondRead.resize(0x20);

    struct Case {
        const char* name;
        Bytes image;
        // A table length of 0x11 + 3 ends exactly after slot A: 17 formatted bytes, the letter and
        // two zeros. Formatted lengths 0 and 2 are smaller than the header they should include, so
        // the walk ends there and B behind them is not reached.
        std::vector<std::string> slots;
    } cases[] = {
        { "table length beyond the read", firstSlot().slot(2, "B", 0, 2, 0).tableLength(0xFFFF).build(),
            { "A", "B" } },
        { "table length ends after the first",
            firstSlot().slot(2, "B", 0, 2, 0).tableLength(0x11 + 3).build(), { "A" } },
        { "unterminated string set", firstSlot().raw(unterminated).build(), { "A" } },
        { "formatted length 0", firstSlot().raw({ 9, 0, 2, 0, 0, 0 }).slot(3, "B", 0, 2, 0).build(),
            { "A" } },
        { "formatted length 2", firstSlot().raw({ 9, 2, 2, 0, 0, 0 }).slot(3, "B", 0, 2, 0).build(),
            { "A" } },
        { "truncated last structure", firstSlot().raw(truncated).build(), { "A" } },
        { "a header cut short", firstSlot().raw({ 9, 0x11 }).build(), { "A" } },
        { "table start beyond the read", startBeyondRead, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loading succeeds even for these images; damage inside the table shows only in the walk.
        ASSERT_EQ(load(c.image), 0);
        EXPECT_EQ(slotNames(), c.slots);
        SmBiosDeinit();
    }
}

TEST_F(Smbios, DecodersRefuseNullArguments)
{
    uint8_t structure[] = { 9, 4, 0, 0, 0, 0 };
    DMI_SYSTEM_SLOT slot {};
    EXPECT_EQ(DmiSystemSlot_Decode(nullptr, structure, 0), -1);
    EXPECT_EQ(DmiSystemSlot_Decode(&slot, nullptr, 0), -1);
    EXPECT_EQ(DmiSystemInfo_decode(nullptr, structure, 0), -1);
    EXPECT_EQ(DmiOnboardDevicesEx_decode(nullptr, structure, 0), -1);
    // A structure that is only a header is valid input for the decoder, and its length of 4 is
    // copied.
    EXPECT_EQ(DmiSystemSlot_Decode(&slot, structure, 0), 0);
    EXPECT_EQ(slot.header.length, 4);
}

TEST_F(Smbios, AllocationFailureWritesOneWarning)
{
    struct Case {
        int type;
        const char* text;
    } cases[] = {
        { 9, "Malloc failed for SystemSlots table with pSlotTbl : 0x0 " },
        { 41, "Malloc failed for Onboard Devices Extended Info table with pDevice : 0x0" },
        { 1, "Malloc failed for SystemInfo table with SystemInfo : 0x0 " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        tyx::test::SyslogCapture capture;
        void* records = nullptr;
        // INT_MAX slot records, each with room for a 127-character designation, come to over 200
        // GB. A system may still grant that, and then the warning cannot be provoked.
        if (allocMemForRecords(c.type, &records, INT_MAX) == 0) {
            // Must come before the skip, which returns from the test.
            free(records);
            GTEST_SKIP() << "this system grants the allocation";
        }
        EXPECT_EQ(records, nullptr);
        auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].priority, LOG_WARNING);
        EXPECT_EQ(lines[0].text, c.text);
    }
    void* records = nullptr;
    // A count of zero and a type without a decoder are both refused, and the pointer stays null.
    EXPECT_EQ(allocMemForRecords(9, &records, 0), -1);
    EXPECT_EQ(allocMemForRecords(2, &records, 1), -1);
    EXPECT_EQ(records, nullptr);
}

TEST_F(Smbios, SlotPrintShowsEveryField)
{
    ASSERT_EQ(load(SmbiosBuilder().structure(9, 0x0901, slotArea(), { "Slot 1" }).build()), 0);
    auto slots = query<DMI_SYSTEM_SLOT>(9);
    ASSERT_EQ(slots.size(), 1u);
    testing::internal::CaptureStdout();
    DmiSystemSlot_Print(slots.data(), 1);
    // A count of zero prints nothing, so the expected text holds one record.
    DmiSystemSlot_Print(slots.data(), 0);
    // The output mixes bases: type 0xB6 appears as 182 and id 0x0102 as 258, while segment, bus
    // and devFunc stay in hex. "Length" is the structure's 0x11, and the lower-case "length" is
    // the slot's own field.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "System Slot record #1  (Type 9)\n"
        "   Handle              : 0x0901\n"
        "   Length              : 17\n"
        "   designation         : Slot 1\n"
        "   type                : 182\n"
        "   busDataWidth        : 13\n"
        "   currentUsage        : 4\n"
        "   length              : 4\n"
        "   id                  : 258\n"
        "   characteristics1    : 0x4\n"
        "   characteristics2    : 0x1\n"
        "   segmentGroupNum     : 0x304\n"
        "   busNum              : 0x5d\n"
        "   devFuncNum          : 0x19\n"
        "\n");
}

}  // namespace
