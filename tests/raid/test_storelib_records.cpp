// The management library's replies read into records, and its event
// details decoded: fixtures built byte by byte beside the assertions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "raid/StoreLibEvents.h"
#include "raid/StoreLibRecords.h"

using namespace storelib;

namespace {

// One row feeds a raw state to both the text and the health function, so the two cannot drift
// apart unnoticed. In these tables health 1 goes with working states, 2 with degraded volumes, 3
// with values that have no known meaning and 4 with failed, offline or bad ones.
TEST(StoreLibTexts, DriveAndVolumeStatesWithTheirHealth)
{
    struct Case {
        unsigned short state;
        const char* text;
        int health;
    };
    // Several raw values share the text Online, and a rebuilding drive still counts as health 1.
    // The last two rows are values with no text of their own: they must fall to Unknown with
    // health 3.
    const Case drives[] = { { 0x00, "Online", 1 }, { 0x02, "Online", 1 }, { 0x18, "Online", 1 },
        { 0x20, "Online", 1 }, { 0x40, "Online", 1 }, { 0x14, "Rebuild", 1 }, { 0x01, "Unconfigured bad", 4 },
        { 0x10, "Offline", 4 }, { 0x11, "Failed", 4 }, { 0x03, "Unknown", 3 }, { 0xFFFF, "Unknown", 3 } };
    for (const Case& c : drives) {
        EXPECT_EQ(firmwareStateText(c.state), c.text) << c.state;
        EXPECT_EQ(firmwareStateHealth(c.state), c.health) << c.state;
    }
    // Volume states are numbered apart from drive states: 0 is Offline here but Online for a
    // drive. 4 is the first value past the named ones and 255 the largest that fits one byte.
    const Case volumes[] = { { 0, "Offline", 4 }, { 1, "Partially degraded", 2 }, { 2, "Degraded", 2 },
        { 3, "Optimal", 1 }, { 4, "Undefined", 3 }, { 255, "Undefined", 3 } };
    for (const Case& c : volumes) {
        EXPECT_EQ(volumeStateText(c.state), c.text) << c.state;
        EXPECT_EQ(volumeStateHealth(c.state), c.health) << c.state;
    }
    const char* protocols[] = { "Unknown", "Prallel SCSI", "SAS", "SATA", "FC", "Unknown" };
    // The protocol sits in the high four bits. The low four are all set to prove that they are
    // ignored: nibble 3 gives 0x3F, which must still read as SATA. Nibble 5 lies past the named
    // protocols and gives Unknown.
    for (uint8_t nibble = 0; nibble < 6; ++nibble)
        EXPECT_EQ(protocolText(static_cast<uint8_t>(nibble << 4 | 0x0F)), protocols[nibble]);
}

TEST(StoreLibTexts, RaidLevels)
{
    struct Case {
        unsigned char primary, secondary, span;
        const char* text;
    };
    // The span picks the table: above 1 the spanned texts apply, while 0 and 1 both mean
    // unspanned. A level may be known in one table only, as 3 is RAID3 alone but empty when
    // spanned. A secondary level of 3 gives "SRL 3" for primary 1, but does not rescue the unknown
    // primary 16, which stays empty.
    const Case cases[] = {
        { 0, 0, 1, "RAID0" },
        { 1, 0, 0, "RAID1" },
        { 5, 0, 1, "RAID5" },
        { 6, 0, 1, "RAID6" },
        { 15, 0, 1, "SingleDisk" },
        { 17, 0, 1, "PRL11" },
        { 3, 0, 1, "RAID3" },
        { 0, 0, 2, "RAID00" },
        { 17, 0, 2, "PRL11 with Spanning" },
        { 3, 0, 2, "" },
        // Spanned RAID 1, 5 and 6 take their texts from the spanned table too.
        { 1, 0, 2, "RAID10" },
        { 5, 0, 3, "RAID50" },
        { 6, 0, 2, "RAID60" },
        { 1, 3, 1, "SRL 3" },
        { 16, 0, 1, "" },
        { 16, 3, 1, "" },
    };
    // The levels are unsigned char, so they are cast to int for the failure message to show
    // numbers and not characters.
    for (const Case& c : cases)
        EXPECT_EQ(raidLevelText(c.primary, c.secondary, c.span), c.text)
            << int(c.primary) << "/" << int(c.secondary) << "/" << int(c.span);
}

TEST(StoreLibRecords, DriveRecord)
{
    // The braces zero the whole record, so a field that is not set below reads as 0. The isDisk
    // check further down relies on that for the device type.
    _MR_PD_INFO info {};
    std::memcpy(info.bytes + pdModel, "ST 1200  MM0088 ", 16);  // no zero byte
    std::memcpy(info.bytes + pdRevision, "N004", 4);
    // Blanks are dropped inside the text as well as at its ends, and a tab counts as one: these 12
    // bytes become the 8 characters WFK0ABCD.
    std::memcpy(info.bytes + pdSerial, " WFK0\tAB CD ", 12);
    put<uint16_t>(info.bytes, pdFirmwareState, 0x11);
    // High nibble 3 makes this SATA; the low nibble 1 has no part in it.
    info.bytes[pdProtocol] = 0x31;
    put<uint64_t>(info.bytes, pdBlockCount, 1000);
    // Capacity is block count times block size: 1000 * 4096 = 4096000 bytes.
    put<uint16_t>(info.bytes, pdBlockSize, 4096);
    info.bytes[pdSlot] = 7;
    info.bytes[pdMedia] = 1;
    PD_INFO pd = readPdInfo(info, 0x1234);
    EXPECT_EQ(pd.model, "ST1200MM0088");
    EXPECT_EQ(pd.serialNumber, "WFK0ABCD");
    EXPECT_EQ(pd.revision, "N004");
    EXPECT_EQ(pd.capacityBytes, 4096000u);  // drives are not cut to MiB
    EXPECT_EQ(pd.protocol, "SATA");
    EXPECT_EQ(pd.mediaType, "SSD");
    EXPECT_EQ(pd.slotNumber, 7u);
    EXPECT_EQ(pd.state, "Failed");
    EXPECT_EQ(pd.health, 4u);
    // The device id comes from the second argument, not from the record, which has no id set here.
    EXPECT_EQ(pd.deviceId, 0x1234u);
    EXPECT_TRUE(isDisk(info));
    // Device type 0, left by the zeroed record, counted as a disk just above; 0x0D does not.
    info.bytes[pdDeviceType] = 0x0D;
    EXPECT_FALSE(isDisk(info));
    info.bytes[pdMedia] = 0;
    // With 1000 blocks still set, a block size of 0 must give capacity 0: no default size is put
    // in its place.
    put<uint16_t>(info.bytes, pdBlockSize, 0);
    EXPECT_EQ(readPdInfo(info, 1).mediaType, "HDD");
    EXPECT_EQ(readPdInfo(info, 1).capacityBytes, 0u);
}

TEST(StoreLibRecords, VolumeRecord)
{
    _MR_LD_INFO info {};
    info.bytes[ldTargetId] = 3;
    info.bytes[ldPrimaryLevel] = 1;
    info.bytes[ldSpanDepth] = 2;
    info.bytes[ldState] = 2;
    // Byte i holds the value i, so a swapped, skipped or unpadded byte shows in the durable name:
    // each byte becomes two lower-case hex digits, 10 as 0a.
    for (uint8_t i = 0; i < 16; ++i)
        info.bytes[ldGuid + i] = i;
    put<uint64_t>(info.bytes, ldBlockCount, 1000);
    // The volume's block size is an argument, unlike a drive's, which is read from its own record.
    // 1000 * 4096 = 4096000 bytes is 3.9 MiB, and the part beyond 3 * 1048576 is dropped.
    LD_INFO ld = readLdInfo(info, 4096);
    EXPECT_EQ(ld.targetId, 3u);
    EXPECT_EQ(ld.durableName, "000102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(ld.raidLevel, "RAID10");
    EXPECT_EQ(ld.capacityBytes, 3145728u);  // 4096000 cut to 3 MiB
    EXPECT_EQ(ld.state, "Degraded");
    EXPECT_EQ(ld.health, 2u);
    // 100 * 512 = 51200 bytes is less than one MiB, so the cut leaves 0.
    put<uint64_t>(info.bytes, ldBlockCount, 100);
    EXPECT_EQ(readLdInfo(info, 512).capacityBytes, 0u);
}

TEST(StoreLibRecords, ControllerRecordAndTexts)
{
    _MR_CTRL_INFO info {};
    put<uint16_t>(info.bytes, ctrlVendorId, 0x1000);
    put<uint16_t>(info.bytes, ctrlDeviceId, 0x005D);
    put<uint16_t>(info.bytes, ctrlSubVendorId, 0x1000);
    put<uint16_t>(info.bytes, ctrlSubDeviceId, 0x9363);
    std::strcpy(reinterpret_cast<char*>(info.bytes + ctrlFirmwareText), "4.680.00-8527");
    EXPECT_EQ(readControllerIds(info).chipsetId(), megaRaidChipsetId);
    // The subsystem device id takes the high 16 bits and the subsystem vendor id the low 16:
    // 0x9363 and 0x1000 give 0x93631000.
    EXPECT_EQ(readControllerIds(info).boardId(), 0x93631000u);
    EXPECT_EQ(readFirmwareVersion(info), "4.680.00-8527");
    // A text without a zero byte ends with the record.
    std::memset(info.bytes + ctrlFirmwareText, 'x', sizeof info.bytes - ctrlFirmwareText);
    EXPECT_EQ(readFirmwareVersion(info), std::string(sizeof info.bytes - ctrlFirmwareText, 'x'));

    _MR_MFC_MFG mfc {};
    std::memset(mfc.bytes + mfcSerial, 'S', 30);
    EXPECT_EQ(readMfcSerial(mfc), std::string(30, 'S'));
    // The copy overwrites only the first eight bytes, its zero byte included. The S bytes after it
    // stay, so the reader has to stop at the first zero.
    std::strcpy(reinterpret_cast<char*>(mfc.bytes + mfcSerial), "SV12345");
    EXPECT_EQ(readMfcSerial(mfc), "SV12345");

    struct Pci {
        uint32_t domain, bus;
        uint8_t device, function;
        const char* text;
    };
    // Widths are minimums, not limits: domain 0 is padded to four digits, while 0x10000 keeps its
    // five. The last row is the longest text possible, 23 characters, and must come out whole.
    const Pci addresses[] = { { 0, 0x3b, 0, 0, "0000:3b:00.0" }, { 0x10000, 0x5e, 0x1f, 7, "10000:5e:1f.7" },
        { 0xFFFFFFFF, 0xFFFFFFFF, 0xFF, 0xFF, "ffffffff:ffffffff:ff.ff" } };
    for (const Pci& p : addresses) {
        _MR_PCI_ADDRESS address {};
        put<uint32_t>(address.bytes, pciDomain, p.domain);
        put<uint32_t>(address.bytes, pciBus, p.bus);
        address.bytes[pciDevice] = p.device;
        address.bytes[pciFunction] = p.function;
        EXPECT_EQ(formatPciAddress(address), p.text);
    }
}

// The count in each list record is only a claim. The readers must cut it to the entries the record
// can hold, or they would read past its end.
TEST(StoreLibRecords, CountsAreClampedToTheirBuffers)
{
    _SL_CTRL_LIST_T controllers {};
    put<uint16_t>(controllers.bytes, ctrlListCount, 0xFFFF);
    controllers.bytes[ctrlListSimulation] = 1;
    // This is the last of the 64 four-byte ids. Reading it back shows that clamping loses no valid
    // entry.
    put<uint32_t>(controllers.bytes, ctrlListIds + 4 * 63, 77);
    ControllerList list = readControllerList(controllers);
    EXPECT_EQ(list.count, 64u);
    EXPECT_EQ(list.simulation, 1);
    ASSERT_EQ(list.ids.size(), 64u);
    EXPECT_EQ(list.ids[63], 77u);

    _MR_PD_LIST drives {};
    put<uint32_t>(drives.bytes, pdListCount, 1000);
    // Entry 255 is the last of 256, so the clamped list must end with its id, 9.
    put<uint16_t>(drives.bytes, pdListEntries + pdListEntrySize * 255, 9);
    EXPECT_EQ(readPdListIds(drives).size(), 256u);
    EXPECT_EQ(readPdListIds(drives).back(), 9);

    _MR_LD_LIST volumes {};
    put<uint32_t>(volumes.bytes, ldListCount, 0xFFFFFFFF);
    EXPECT_EQ(readLdListTargets(volumes).size(), 256u);

    _MR_LD_PD_LIST members {};
    // One more than fits, to catch a limit that is off by one.
    put<uint32_t>(members.bytes, ldPdCount, 257);
    EXPECT_EQ(readLdPdIds(members).size(), 256u);
    put<uint32_t>(members.bytes, ldPdCount, 2);
    // Ids are two bytes wide, so this is the second. The first was never set and is expected back
    // as 0: an id of 0 is kept, not taken for an empty place.
    put<uint16_t>(members.bytes, ldPdIds + 2, 0x0102);
    EXPECT_EQ(readLdPdIds(members), (std::vector<uint16_t> { 0, 0x0102 }));
}

// Raw event detail for the decoder, zeroed except for what a test sets. The setters take offsets
// relative to the argument area, return the builder for chaining, and let a later write overwrite
// an earlier one.
struct DetailBuilder {
    uint8_t bytes[detailSize] = {};
    DetailBuilder(uint32_t code, uint16_t locale, int8_t eventClass, uint8_t argType)
    {
        put<uint32_t>(bytes, detailCode, code);
        put<uint16_t>(bytes, detailLocale, locale);
        // The class is signed but stored as a raw byte; the cast keeps its bits, so -3 is stored
        // as 0xFD.
        bytes[detailClass] = static_cast<uint8_t>(eventClass);
        bytes[detailArgType] = argType;
    }
    DetailBuilder& arg16(size_t at, uint16_t v) { return put<uint16_t>(bytes + detailArgs, at, v), *this; }
    DetailBuilder& arg8(size_t at, uint8_t v) { return bytes[detailArgs + at] = v, *this; }
    DetailBuilder& arg32(size_t at, uint32_t v) { return put<uint32_t>(bytes + detailArgs, at, v), *this; }
};

TEST(StoreLibEvents, LocaleByValueOrByCode)
{
    struct Case {
        uint16_t locale;
        uint32_t code;
        const char* name;
    };
    // A known locale value wins over the code: code 0x8A is a PD_EVENT with locale 0x0002 but an
    // LD_EVENT with locale 0. Any locale that is not one of the named values, such as 0x0003 with
    // two bits set, leaves the choice to the code. When neither is known the name is empty.
    const Case cases[]
        = { { 0x0001, 0, "LD_EVENT" }, { 0x0002, 0x8A, "PD_EVENT" }, { 0x0004, 0, "ENCLOSURE_EVENT" },
              { 0x0008, 0, "BBU_EVENT" }, { 0x0010, 0, "SAS_EVENT" }, { 0x0020, 0, "CTRL_EVENT" },
              { 0x0040, 0, "CONFIG_CHNG_EVENT" }, { 0x0080, 0, "CLUSTER_EVENT" }, { 0xFFFF, 0, "ALL_EVENT" },
              { 0, 0x8A, "LD_EVENT" }, { 0x0003, 0x4F, "LD_EVENT" }, { 0, 0x0087, "PD_EVENT" },
              { 0, 0x0220, "PD_EVENT" }, { 0, 0x0145, "CTRL_EVENT" }, { 0, 0x0002, "BBU_EVENT" },
              { 0, 0x00E8, "CONFIG_CHNG_EVENT" }, { 0, 0x0072, "" }, { 0x0100, 0x0147, "" } };
    for (const Case& c : cases)
        EXPECT_EQ(eventLocaleName(c.locale, c.code), c.name) << std::hex << c.locale << " " << c.code;
}

TEST(StoreLibEvents, ArgumentsByType)
{
    struct Case {
        uint16_t locale;
        uint8_t argType;
        int32_t device, slot, target;
        uint32_t state;
        bool ignored;
    };
    // The argument type tells where the ids lie, and the locale tells which types are accepted. A
    // type foreign to the drive or volume locale sets the ignored flag, while the controller
    // locale reads no arguments and flags nothing. -1 and 0xFFFFFFFF mark fields that the event
    // did not carry.
    const Case cases[] = {
        { 0x0002, 1, 0x0A0B, 5, -1, 0xFFFFFFFF, false },
        { 0x0002, 15, 0x0A0B, 5, -1, 0x18, false },
        { 0x0002, 35, 0x0A0B, 5, -1, 0x18, false },
        { 0x0002, 12, 0x0C0D, 9, -1, 0xFFFFFFFF, false },
        { 0x0002, 26, 0x0E0F, 11, -1, 0xFFFFFFFF, false },
        { 0x0002, 29, 0x0A0B, 6, -1, 0xFFFFFFFF, false },
        { 0x0002, 2, -1, -1, -1, 0xFFFFFFFF, true },
        { 0x0001, 2, -1, -1, 0x0A0B, 0xFFFFFFFF, false },
        { 0x0001, 8, -1, -1, 0x0A0B, 0x18, false },
        { 0x0001, 4, -1, -1, 0x0C0D, 0xFFFFFFFF, false },
        { 0x0001, 6, -1, -1, 0x0E0F, 0xFFFFFFFF, false },
        { 0x0001, 1, -1, -1, -1, 0xFFFFFFFF, true },
        { 0x0020, 15, -1, -1, -1, 0xFFFFFFFF, false },
    };
    for (const Case& c : cases) {
        // Every place of every type holds a distinct value.
        DetailBuilder d(0x100, c.locale, 0, c.argType);
        // The order matters because places overlap: the id at 8 and the slot at 11 overwrite parts
        // of the 32-bit state at 8. Type 12 reads exactly these two, 0x0C0D and 9.
        d.arg16(0, 0x0A0B).arg8(3, 5).arg8(5, 6).arg32(8, 0x18).arg16(8, 0x0C0D).arg8(11, 9);
        d.arg16(16, 0x0E0F).arg8(19, 11);
        // These types read the state at 8 as a whole, so it is written again over the id and slot.
        if (c.argType == 15 || c.argType == 35 || c.argType == 8)
            d.arg32(8, 0x18);
        DecodedEvent e = decodeEventDetail(d.bytes);
        SCOPED_TRACE(testing::Message() << "locale " << c.locale << " type " << int(c.argType));
        EXPECT_EQ(e.deviceId, c.device);
        EXPECT_EQ(e.pdSlot, c.slot);
        EXPECT_EQ(e.ldTargetId, c.target);
        EXPECT_EQ(e.newState, c.state);
        EXPECT_EQ(e.argumentIgnored, c.ignored);
    }
}

TEST(StoreLibEvents, ClassesAndDescription)
{
    // Raw classes -2 to 4 move up by 2, so 0 becomes 2. Values outside that range, on either side,
    // become 7.
    const std::pair<int8_t, uint32_t> classes[] = { { -3, 7 }, { -2, 0 }, { -1, 1 }, { 0, 2 }, { 1, 3 },
        { 2, 4 }, { 3, 5 }, { 4, 6 }, { 5, 7 }, { 127, 7 } };
    // The temporary builder lives until the end of the full expression, so its bytes are still
    // valid while they are decoded.
    for (auto [raw, mapped] : classes)
        EXPECT_EQ(decodeEventDetail(DetailBuilder(0x0C, 0x20, raw, 0).bytes).eventClass, mapped) << int(raw);
    DetailBuilder d(0x1C4, 0x20, 0, 0);
    std::memset(d.bytes + detailDescription, 'd', detailDescriptionSize);  // no zero byte
    DecodedEvent e = decodeEventDetail(d.bytes);
    EXPECT_EQ(e.description, std::string(128, 'd'));
    EXPECT_EQ(e.code, 0x1C4u);
}

}  // namespace
