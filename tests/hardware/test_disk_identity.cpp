/*
 * Checks how disk identity and geometry are read from SCSI replies, ATA identify data and sysfs
 * files. The device tests script a reply for an exact command block and transfer size with
 * answer(), call a function on fd, then compare its result and debug lines. A scripted reply stays
 * in force for later calls until it is replaced, so one answer can serve two functions. The sysfs
 * tests put files into a fake tree and pass a device name instead. The offsets, minimum lengths
 * and negative codes expected here are what callers of these functions depend on.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <cerrno>
#include <cstring>

#include "hardware/DiskIdentity.h"
#include "tests/hardware/DiskFixture.h"
#include "tests/support/FakeSysfsTree.h"

namespace {

using tyx::test::ascii;
using tyx::test::Bytes;
using tyx::test::illegalRequest;
using tyx::test::join;
using tyx::test::Owned;
using tyx::test::padded;
using tyx::test::ScsiReply;
using tyx::test::taken;

using DiskIdentity = tyx::test::DiskTest;
using DiskGeometry = tyx::test::DiskTest;

// Bit 0 of byte 1 selects vital product data: clear asks for the standard data, set asks for the
// page named in byte 2. Bytes 3 and 4 hold the allocation length, 0x00FC = 252, the same 252 the
// tests hand to answer().
const Bytes standardInquiry = { 0x12, 0x00, 0x00, 0x00, 0xFC, 0x00 };
const Bytes serialNumberPage = { 0x12, 0x01, 0x80, 0x00, 0xFC, 0x00 };
const Bytes blockCharacteristicsPage = { 0x12, 0x01, 0xB1, 0x00, 0xFC, 0x00 };

// 96 bytes of standard INQUIRY data of a SATA disk behind a translating HBA.
Bytes inquiryData(uint8_t additionalLength = 0x5B)
{
    // The vendor starts at byte 8, the product at 16, the revision at 32 and a 20-byte
    // vendor-specific field at 36. additionalLength changes byte 4 alone and the data stay 96
    // bytes long, so a test can let the header promise less than is transferred. The default 0x5B
    // = 91 counts the bytes after byte 4: 5 + 91 = 96.
    return padded(join({ { 0x00, 0x00, 0x06, 0x02, additionalLength, 0x00, 0x00, 0x02 }, ascii("ATA     "),
                      ascii("FICT DISK 4TB   "), ascii("A1B2"), ascii("   FX0000000042     ") }),
        96);
}

TEST_F(DiskIdentity, InquiryCopyAndItsFields)
{
    answer(standardInquiry, 252, ScsiReply::good(inquiryData()));
    char* copy = get_identify_info(fd);
    ASSERT_NE(copy, nullptr);
    Owned<char> hold(copy);
    // The copy takes 4 + additional length bytes, here 4 + 91 = 95 of the 96 transferred, and a
    // zero byte follows at index 95.
    EXPECT_EQ(Bytes(copy, copy + 95), padded(inquiryData(), 95));
    EXPECT_EQ(copy[95], 0);
    // The parsers get a pointer without a length and read at fixed offsets, so the block must hold
    // 256 bytes however short the reply was.
    EXPECT_GE(malloc_usable_size(copy), 256u);
    EXPECT_EQ(taken(inq_parse_vendor(copy)), "ATA");
    EXPECT_EQ(taken(inq_parse_prodID(copy)), "FICT DISK 4TB");
    EXPECT_EQ(taken(inq_parse_rev(copy, 4)), "A1B2");
    EXPECT_EQ(taken(inq_parse_rev(copy, 0)), "");
    // Beyond the copy's 256 bytes the count stops at byte 255.
    EXPECT_EQ(taken(inq_parse_rev(copy, 100000)), "A1B2   FX0000000042");
    // A negative count behaves like 0 and gives an empty string, not null.
    EXPECT_EQ(taken(inq_parse_rev(copy, -3)), "");
    EXPECT_EQ(inq_parse_type(copy), 0);
    EXPECT_EQ(inq_parse_vendor(nullptr), nullptr);
    EXPECT_EQ(inq_parse_type(nullptr), 0);

    // Five bytes of data: the fields the parsers read still lie in the copy.
    answer(standardInquiry, 252, ScsiReply::good(inquiryData(0x01)));
    Owned<char> shortCopy(get_identify_info(fd));
    ASSERT_NE(shortCopy, nullptr);
    EXPECT_GE(malloc_usable_size(shortCopy.get()), 256u);
    // Only 4 + 1 = 5 bytes were copied, so an empty product shows that nothing of the reply beyond
    // them leaks in from byte 16. The revision count 224 reaches exactly the end of the block: 32
    // + 224 = 256.
    EXPECT_EQ(taken(inq_parse_prodID(shortCopy.get())), "");
    EXPECT_EQ(taken(inq_parse_rev(shortCopy.get(), 224)), "");

    // padded() cuts as well as fills: 55 of the 96 bytes remain, while byte 4 still promises 4 +
    // 91 = 95. A reply shorter than its own header claims yields no copy at all.
    answer(standardInquiry, 252, ScsiReply::good(padded(inquiryData(), 55)));
    EXPECT_EQ(get_identify_info(fd), nullptr);
    EXPECT_TRUE(logged("IOCTL for standard inquiry returned 55 bytes. (Min expected: 95)"));
    // Four bytes end just before the additional length in byte 4, so the minimum is the 5 bytes
    // needed to read it, not a value derived from it.
    answer(standardInquiry, 252, ScsiReply::good(padded(inquiryData(), 4)));
    EXPECT_EQ(get_identify_info(fd), nullptr);
    EXPECT_TRUE(logged("IOCTL for standard inquiry returned 4 bytes. (Min expected: 5)"));
}

// The parsers run on a hand-made buffer here, with no device involved. Blanks are dropped at the
// front, and blanks and zero bytes at the end. A field of nothing but blanks becomes an empty
// string, not null.
TEST_F(DiskIdentity, FieldTrimmingKeepsInnerBlanks)
{
    char inquiry[256] = {};
    std::memcpy(inquiry + 8, "  ATA\0\0 ", 8);
    std::memcpy(inquiry + 16, "                ", 16);
    std::memcpy(inquiry + 32, " 1 2", 4);
    // The device type is the low five bits: 0x65 & 0x1F = 5. The upper three bits hold the
    // peripheral qualifier and must not reach the result.
    inquiry[0] = 0x65;
    EXPECT_EQ(taken(inq_parse_vendor(inquiry)), "ATA");
    EXPECT_EQ(taken(inq_parse_prodID(inquiry)), "");
    EXPECT_EQ(taken(inq_parse_rev(inquiry, 4)), "1 2");
    EXPECT_EQ(inq_parse_type(inquiry), 5);
}

// The serial number is the 20 bytes from 36 to 55, returned with its blanks, unlike the trimmed
// vendor, product and revision.
TEST_F(DiskIdentity, SerialNumberFromTheInquiryVendorField)
{
    answer(standardInquiry, 252, ScsiReply::good(inquiryData()));
    EXPECT_EQ(taken(get_unit_sn_from_device_inquiry(fd)), "   FX0000000042     ");
    // Additional length 0x33 = 51 is refused although all 96 bytes arrive. 0x34 = 52 passes that
    // check, and the call then fails on the transfer count: 55 bytes are one short of 36 + 20 =
    // 56.
    answer(standardInquiry, 252, ScsiReply::good(inquiryData(0x33)));
    EXPECT_EQ(taken(get_unit_sn_from_device_inquiry(fd)), std::nullopt);
    answer(standardInquiry, 252, ScsiReply::good(padded(inquiryData(0x34), 55)));
    EXPECT_EQ(taken(get_unit_sn_from_device_inquiry(fd)), std::nullopt);
    EXPECT_TRUE(logged("IOCTL for standard inquiry returned 55 bytes. (Min expected: 56)"));
    answer(standardInquiry, 252, illegalRequest());
    EXPECT_EQ(taken(get_unit_sn_from_device_inquiry(fd)), std::nullopt);
    EXPECT_TRUE(logged("Standard inquiry command failed."));
}

TEST_F(DiskIdentity, SerialNumberOfVpdPage80WithoutLeadingBlanks)
{
    // Bytes 2 and 3 of the page give the length of the serial number, which starts at byte 4.
    // Length 0xFA = 250 would need 254 bytes, but 252 are asked for, so 252 - 4 = 248 characters
    // come back. std::nullopt stands for no serial number, while an empty string means the page
    // held only blanks, so callers can tell the two apart. Trailing blanks are kept.
    struct Case {
        const char* name;
        ScsiReply reply;
        std::optional<std::string> serial;
    } cases[] = {
        { "blank padded", ScsiReply::good(join({ { 0x00, 0x80, 0x00, 0x0B }, ascii("   ABC123  ") })),
            "ABC123  " },
        { "blanks only", ScsiReply::good(join({ { 0x00, 0x80, 0x00, 0x04 }, ascii("    ") })), "" },
        // A page longer than the transfer: only the bytes transferred.
        { "page of 250", ScsiReply::good(join({ { 0x00, 0x80, 0x00, 0xFA }, Bytes(248, 'S') })),
            std::string(248, 'S') },
        { "another page", ScsiReply::good(join({ { 0x00, 0x83, 0x00, 0x04 }, ascii("ABCD") })),
            std::nullopt },
        { "shorter than its length", ScsiReply::good(join({ { 0x00, 0x80, 0x00, 0x10 }, ascii("ABCD") })),
            std::nullopt },
        { "header cut", ScsiReply::good({ 0x00, 0x80, 0x00 }), std::nullopt },
        { "no request", ScsiReply::ioctlFailure(EIO), std::nullopt },
    };
    for (const auto& c : cases) {
        answer(serialNumberPage, 252, c.reply);
        EXPECT_EQ(taken(get_unit_sn_from_device_vpd_pg80(fd)), c.serial) << c.name;
    }
    // Lines logged during the loop are still there after it, so the failures can be checked
    // together. In "(-1, 5)" the first number is the ioctl result and the second is errno, EIO.
    EXPECT_TRUE(logged("IOCTL for VPD page 80 inquiry returned 8 bytes. (Min expected: 16)"));
    EXPECT_TRUE(logged("IOCTL for VPD page 80 inquiry returned 3 bytes. (Min expected: 4)"));
    EXPECT_TRUE(logged("IOCTL for VPD page 80 inquiry failed. (-1, 5)"));
}

TEST_F(DiskGeometry, RotationRateAndSolidStateFromVpdPageB1)
{
    // The rate is big-endian in bytes 4 and 5: 0x1C20 = 7200 and 0x3A98 = 15000. The value 1 is
    // the code for a medium that does not rotate, not a speed.
    auto page = [](uint8_t code, uint8_t length, uint8_t high, uint8_t low) {
        return ScsiReply::good(padded({ 0x00, code, 0x00, length, high, low, 0x00, 0x03 }, 64));
    };
    // The two functions answer differently to the same reply. With a wrong page code or a page of
    // one byte the rate is -1, while the solid state query still gives 1 from bytes 4 and 5. A
    // failed ioctl is -2 for one and -1 for the other. Since is_unit_ssd() also returns negative
    // codes, a caller has to compare with 1 instead of testing for nonzero.
    struct Case {
        const char* name;
        ScsiReply reply;
        int rate;
        int ssd;
    } cases[] = {
        { "7200 rpm", page(0xB1, 0x3C, 0x1C, 0x20), 7200, 0 },
        { "non-rotating", page(0xB1, 0x3C, 0x00, 0x01), 1, 1 },
        { "15000 rpm", page(0xB1, 0x3C, 0x3A, 0x98), 15000, 0 },
        { "page of one byte", page(0xB1, 0x01, 0x00, 0x01), -1, 1 },
        { "another page", page(0xB0, 0x3C, 0x00, 0x01), -1, 1 },
        { "5 bytes", ScsiReply::good({ 0x00, 0xB1, 0x00, 0x3C, 0x00 }), -4, -4 },
        { "rejected", illegalRequest(), -7, -7 },
        { "no request", ScsiReply::ioctlFailure(EIO), -2, -1 },
    };
    for (const auto& c : cases) {
        answer(blockCharacteristicsPage, 252, c.reply);
        EXPECT_EQ(get_scsi_disk_medium_rotation_rate(fd), c.rate) << c.name;
        EXPECT_EQ(is_unit_ssd(fd), c.ssd) << c.name;
    }
    // Both functions send the same command but word their messages differently, so the failures
    // are looked up once in each wording.
    EXPECT_TRUE(logged("DMRR Response: 00 b1 00 3c 1c 20"));
    EXPECT_TRUE(logged("SSD Response: 00 b1 00 3c 00 01"));
    EXPECT_TRUE(logged("IOCTL for VPD page 0xB1 returned 5 bytes. (Min expected: 6)"));
    EXPECT_TRUE(logged("IOCTL for VPD page(B1h) returned 5 bytes. (Min expected: 6)"));
    EXPECT_TRUE(logged("VPD page 0xB1 inquiry command failed."));
    EXPECT_TRUE(logged("Inquiry command for VPD page(B1h) failed."));
    EXPECT_TRUE(logged("IOCTL to fetch VPD page(B1h) failed. (-1, 5)"));
}

TEST_F(DiskGeometry, SpeedFromTheGeometryPageBehindTheBlockDescriptors)
{
    // Bytes 7 and 8 hold the allocation length, 0x1000 = 4096, matching the size given to
    // answer().
    const Bytes modeSense04 = { 0x5A, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00 };
    // Builds an 8-byte mode header, the block descriptors and a 24-byte page. The header gives the
    // descriptor length in its last byte, and the parser has to add it to find the page. The rate
    // sits at page offset 20, and total then pads or cuts the whole reply.
    auto reply = [](uint8_t pageCode, size_t descriptorLength, size_t total) {
        Bytes r = { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, static_cast<uint8_t>(descriptorLength) };
        r.resize(8 + descriptorLength, 0);
        Bytes page(24, 0);
        page[0] = pageCode;
        page[1] = 0x16;
        page[20] = 0x3A;
        page[21] = 0x98;
        r.insert(r.end(), page.begin(), page.end());
        return padded(r, total);
    };
    ScsiReply allTransferred = ScsiReply::good(reply(0x04, 0, 64));
    allTransferred.setResid = true;  // an HBA that reports no residue
    // The bytes needed are 8 + descriptor length + 22: 38 with one 8-byte descriptor, 46 with 16
    // bytes of descriptors. So 40 bytes are enough in the first case and too few in "rate beyond
    // the transfer". Code 0x84 is page 4 with the savable bit set, which is masked off before the
    // comparison; page 3 gives -1.
    struct Case {
        const char* name;
        ScsiReply reply;
        int speed;
    } cases[] = {
        { "one descriptor", ScsiReply::good(reply(0x04, 8, 40)), 15000 },
        { "no descriptor", allTransferred, 15000 },
        { "long descriptor", ScsiReply::good(reply(0x04, 16, 48)), 15000 },
        { "savable page", ScsiReply::good(reply(0x84, 8, 40)), 15000 },
        { "another page", ScsiReply::good(reply(0x03, 8, 40)), -1 },
        { "rate beyond the transfer", ScsiReply::good(reply(0x04, 16, 40)), -4 },
        { "37 bytes", ScsiReply::good(reply(0x04, 8, 37)), -4 },
        { "no request", ScsiReply::ioctlFailure(EIO), -2 },
    };
    for (const auto& c : cases) {
        answer(modeSense04, 4096, c.reply);
        EXPECT_EQ(get_unit_speed(fd), c.speed) << c.name;
    }
    EXPECT_TRUE(logged("Speed Response: 98 00"));
    EXPECT_TRUE(logged("IOCTL for MODE SENSE 10 returned 37 bytes. (Min expected: 38)"));
    EXPECT_TRUE(logged("IOCTL for MODE SENSE 10 returned 40 bytes. (Min expected: 46)"));
}

TEST_F(DiskGeometry, TransportProtocolOfThePortPage)
{
    // Bit 0x08 in byte 1 tells the disk to leave out block descriptors, so the page follows the
    // 4-byte header directly and its fields have fixed offsets.
    const Bytes modeSense19 = { 0x1A, 0x08, 0x19, 0x00, 0xFF, 0x00 };
    // The page code is in byte 4, its length in byte 5 and the protocol in the low four bits of
    // byte 6: 0x16 gives 6. The top bit of 0x99 only marks a savable page, but bit 0x40 in 0x59
    // announces the subpage layout, where byte 6 means something else, hence -1. An aborted
    // command gives -9, while an illegal request elsewhere gives -7.
    struct Case {
        const char* name;
        ScsiReply reply;
        int protocol;
    } cases[] = {
        { "SAS", ScsiReply::good({ 0x0B, 0x00, 0x00, 0x00, 0x99, 0x06, 0x16, 0x00, 0x00, 0x00, 0x00, 0x00 }),
            6 },
        { "FC", ScsiReply::good({ 0x0B, 0x00, 0x00, 0x00, 0x19, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 }),
            0 },
        { "empty page", ScsiReply::good({ 0x0B, 0x00, 0x00, 0x00, 0x99, 0x00, 0x16, 0x00 }), -1 },
        { "subpage format", ScsiReply::good({ 0x0B, 0x00, 0x00, 0x00, 0x59, 0x06, 0x16, 0x00 }), -1 },
        { "6 bytes", ScsiReply::good({ 0x0B, 0x00, 0x00, 0x00, 0x99, 0x06 }), -4 },
        { "aborted", ScsiReply::checkCondition({ 0x72, 0x0B, 0, 0, 0, 0, 0, 0 }), -9 },
    };
    for (const auto& c : cases) {
        answer(modeSense19, 255, c.reply);
        EXPECT_EQ(get_scsi_transport_protocol(fd), c.protocol) << c.name;
    }
    EXPECT_TRUE(logged("PSPP Response: 0b 00 00 00 99 06 16"));
    EXPECT_TRUE(logged("IOCTL for protocol-specific port page returned 6 bytes. (Min expected: 7)"));
    EXPECT_TRUE(logged("MODE SENSE command for protocol-specific port page failed."));
}

// The result is the address of the last block, so the number of blocks is one more. A failure
// returns 0, which a caller must not take for a size.
TEST_F(DiskGeometry, CapacityIsTheLastBlockAddressOfReadCapacity10Or16)
{
    const Bytes readCapacity10 = { 0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    const Bytes readCapacity16 = { 0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x10, 0x00, 0, 0 };
    answer(readCapacity10, 4096, ScsiReply::good({ 0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x02, 0x00 }));
    EXPECT_EQ(get_disk_capacity(fd), 0xFFFFFFFEu);
    // 0xFFFFFFFE is the largest address taken from the 10-byte command, and the single call shows
    // that the 16-byte one was not sent. This count has to come before the further calls below.
    EXPECT_EQ(device.sgCalls().size(), 1u);

    // All ones means the address does not fit in 32 bits, so READ CAPACITY 16 is sent next. This
    // first reply stays scripted while the second is replaced below, so each of those calls runs
    // through both commands.
    answer(readCapacity10, 4096, ScsiReply::good({ 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00 }));
    answer(
        readCapacity16, 4096, ScsiReply::good(padded({ 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0x02, 0x00 }, 32)));
    EXPECT_EQ(get_disk_capacity(fd), 0x100000000u);
    answer(readCapacity16, 4096, ScsiReply::good({ 0, 0, 0, 0x01, 0, 0, 0 }));
    EXPECT_EQ(get_disk_capacity(fd), 0u);
    EXPECT_TRUE(logged("IOCTL for READ CAPACITY 16 returned 7 bytes. (Min expected: 8)"));
    answer(readCapacity16, 4096, illegalRequest());
    EXPECT_EQ(get_disk_capacity(fd), 0u);
    EXPECT_TRUE(logged("READ CAPACITY 16 command failed."));
    answer(readCapacity10, 4096, ScsiReply::good({ 0x00, 0x01, 0x00 }));
    EXPECT_EQ(get_disk_capacity(fd), 0u);
    EXPECT_TRUE(logged("IOCTL for READ CAPACITY returned 3 bytes. (Min expected: 4)"));
}

TEST_F(DiskGeometry, GrownDefectCountByDefectListFormat)
{
    // Byte 2 combines 0x08, the request for the grown list, with the format in the low three bits:
    // format 4 gives 0x0C.
    auto command = [](uint8_t byte2) {
        return Bytes { 0x37, 0x00, byte2, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00 };
    };
    // Bytes 2 and 3 give the list length in bytes, and the format decides the size of an entry:
    // 0x28 = 40 is 5 entries of 8 bytes in formats 4 and 5, but 10 of 4 bytes in formats 0 and 6.
    // The count comes from the header alone; no entries are transferred here. A format without a
    // known entry size, an empty list and a cut header give 0.
    struct Case {
        int format;
        uint8_t byte2;
        Bytes reply;
        uint64_t count;
    } cases[] = {
        { 4, 0x0C, { 0x00, 0x0C, 0x00, 0x28 }, 5 },
        { 0, 0x08, { 0x00, 0x08, 0x00, 0x28 }, 10 },
        { 5, 0x0D, { 0x00, 0x0D, 0x00, 0x28 }, 5 },
        { 6, 0x0E, { 0x00, 0x0E, 0x00, 0x28 }, 10 },
        { 3, 0x0B, { 0x00, 0x0B, 0x00, 0x28 }, 0 },
        { 4, 0x0C, { 0x00, 0x0C, 0x00, 0x00 }, 0 },
        { 4, 0x0C, { 0x00, 0x0C, 0x00 }, 0 },
    };
    for (const auto& c : cases) {
        answer(command(c.byte2), 4096, ScsiReply::good(c.reply));
        EXPECT_EQ(get_defect_data_size(fd, c.format), c.count) << c.format;
    }
    EXPECT_TRUE(logged("IOCTL for READ DEFECT DATA returned 3 bytes. (Min expected: 4)"));
}

// An ATA PASS-THROUGH (16) command: byte 14 carries the ATA command 0xEC, IDENTIFY DEVICE, and
// byte 6 asks for one sector, which is the 512 bytes expected in return.
const Bytes identifyDevice
    = { 0x85, 0x08, 0x0E, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xEC, 0x00 };

// Offsets are twice the ATA word numbers: the serial number is word 10 at byte 20, the firmware
// revision word 23 at byte 46 and the model word 27 at byte 54. The texts are stored with the two
// characters of a word exchanged, as a disk sends them.
Bytes identifyData()
{
    Bytes data(512, 0);
    std::memcpy(data.data() + 20, "SI0000000000000000042", 20);
    std::memcpy(data.data() + 46, "10325476", 8);
    std::memcpy(data.data() + 54, "IFTCD SI K4BT", 13);
    data[152] = 0x01;
    data[434] = 0x01;
    return data;
}

TEST_F(DiskIdentity, AtaIdentifyDataWholeOrAShortReplyAsFailure)
{
    unsigned char buffer[512];
    // The fill differs from the identify data, so bytes the call failed to write would show in the
    // comparison.
    std::memset(buffer, 0xAA, sizeof buffer);
    unsigned long length = sizeof buffer;
    answer(identifyDevice, 512, ScsiReply::good(identifyData()));
    EXPECT_EQ(get_ata_identify_device_info(fd, buffer, &length), 0);
    EXPECT_EQ(length, 512u);
    EXPECT_EQ(Bytes(buffer, buffer + 512), identifyData());

    // A reply short of what was asked for must not pass for identity data.
    answer(identifyDevice, 512, ScsiReply::good(padded(identifyData(), 500)));
    // length is the buffer size going in and the number of bytes transferred coming out. The
    // previous call has overwritten it, so it must be set again before the next one. It is updated
    // on failure too: 500 for a short reply, 0 for a rejected command.
    length = sizeof buffer;
    EXPECT_EQ(get_ata_identify_device_info(fd, buffer, &length), -4);
    EXPECT_EQ(length, 500u);
    EXPECT_TRUE(logged("IOCTL for ATA IDENTIFY DEVICE returned 500 bytes. (Min expected: 512)"));

    answer(identifyDevice, 512, illegalRequest());
    length = sizeof buffer;
    EXPECT_EQ(get_ata_identify_device_info(fd, buffer, &length), -7);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(get_ata_identify_device_info(fd, nullptr, &length), -4);
    EXPECT_EQ(get_ata_identify_device_info(fd, buffer, nullptr), -4);
}

// The characters of a word are put back in order: "10" "32" "54" "76" becomes "01234567".
TEST_F(DiskIdentity, SataFirmwareRevisionFromItsWords)
{
    answer(identifyDevice, 512, ScsiReply::good(identifyData()));
    EXPECT_EQ(taken(get_sata_DiskRev(fd)), "01234567");
    answer(identifyDevice, 512, ScsiReply::good(padded(identifyData(), 52)));
    EXPECT_EQ(taken(get_sata_DiskRev(fd)), std::nullopt);
    EXPECT_TRUE(logged("IOCTL for ATA IDENTIFY DEVICE returned 52 bytes. (Min expected: 53)"));
    answer(identifyDevice, 512, ScsiReply::ioctlFailure(EIO));
    EXPECT_EQ(taken(get_sata_DiskRev(fd)), std::nullopt);
    EXPECT_TRUE(logged("IOCTL for ATA IDENTIFY DEVICE failed. (-1, 5)"));
}

// Fixture for the readers that take a device name instead of a descriptor. The tree supplies the
// files; a device without one stands for an attribute the kernel does not offer.
class SysfsIdentity : public ::testing::Test {
protected:
    bool logged(const std::string& message) const
    {
        return log.hasLine("[DEBUG]", "SCSI_INFO: " + message + "\n");
    }
    void deviceFile(const std::string& device, const std::string& name, const Bytes& bytes)
    {
        tree.file("/sys/class/scsi_device/" + device + "/device/" + name, bytes);
    }

    tyx::test::LogCapture log { "Info", true };
    tyx::test::FakeSysfsTree tree;
};

// Unlike the reader that sends the command, this one keeps leading blanks and accepts a page
// shorter than its length: "2:0:2:0" promises 0x14 = 20 characters, holds 16, and the 16 are
// returned. With nothing behind the header, or another page code, there is no serial number.
TEST_F(SysfsIdentity, SerialNumberOfTheKernelsVpdPage80)
{
    deviceFile("2:0:1:0", "vpd_pg80", join({ { 0x00, 0x80, 0x00, 0x14 }, ascii("  FX0000000042      ") }));
    deviceFile("2:0:2:0", "vpd_pg80", join({ { 0x00, 0x80, 0x00, 0x14 }, ascii("FX00000000000042") }));
    deviceFile("2:0:3:0", "vpd_pg80", { 0x00, 0x80, 0x00, 0x14 });
    deviceFile("2:0:4:0", "vpd_pg80", join({ { 0x00, 0x83, 0x00, 0x04 }, ascii("WXYZ") }));
    EXPECT_EQ(taken(get_unit_sn_from_sysfs_vpd_pg80("2:0:1:0")), "  FX0000000042      ");
    EXPECT_EQ(taken(get_unit_sn_from_sysfs_vpd_pg80("2:0:2:0")), "FX00000000000042");
    EXPECT_EQ(taken(get_unit_sn_from_sysfs_vpd_pg80("2:0:3:0")), std::nullopt);
    EXPECT_TRUE(logged("Unable to extract disk serial number from sysfs VPD page 80. (4, 0)"));
    EXPECT_EQ(taken(get_unit_sn_from_sysfs_vpd_pg80("2:0:4:0")), std::nullopt);
    // The numbers are the file size and byte 4 of the page: 8 bytes, and 'W' = 87. For the 4-byte
    // file above, byte 4 is past the data and shows as 0.
    EXPECT_TRUE(logged("Unable to extract disk serial number from sysfs VPD page 80. (8, 87)"));
    EXPECT_EQ(taken(get_unit_sn_from_sysfs_vpd_pg80("2:0:9:0")), std::nullopt);
    EXPECT_TRUE(logged("Unable to retrieve sysfs VPD page 80."));
}

TEST_F(SysfsIdentity, SerialNumberOfTheKernelsInquiryCopy)
{
    deviceFile("2:0:1:0", "inquiry", inquiryData());
    // The 56 bytes just cover the serial number, which ends at byte 55, so the refusal comes from
    // the additional length 0x33 = 51, the second number in the log line.
    deviceFile("2:0:2:0", "inquiry", padded(inquiryData(0x33), 56));
    deviceFile("2:0:3:0", "inquiry", { 0x00, 0x00, 0x06 });
    EXPECT_EQ(taken(get_unit_sn_from_sysfs_inquiry("2:0:1:0")), "   FX0000000042     ");
    EXPECT_EQ(taken(get_unit_sn_from_sysfs_inquiry("2:0:2:0")), std::nullopt);
    EXPECT_TRUE(logged("Unable to extract disk serial number from sysfs inquiry. (56, 51)"));
    EXPECT_EQ(taken(get_unit_sn_from_sysfs_inquiry("2:0:3:0")), std::nullopt);
    EXPECT_TRUE(logged("Unable to extract disk serial number from sysfs inquiry. (3, 0)"));
    EXPECT_EQ(taken(get_unit_sn_from_sysfs_inquiry("2:0:9:0")), std::nullopt);
    EXPECT_TRUE(logged("Unable to retrieve sysfs inquiry."));
}

// The name is bytes 8 to 23 of the page as 32 uppercase hex digits: 4 bytes of page header and 4
// of designator header come first. The designator's own length is not used, so for sdc, with 8
// bytes in the first designator, the digits run on through the second one's header 01020010 and
// its data.
TEST_F(SysfsIdentity, DurableNameIsTheFirstDesignatorsSixteenBytes)
{
    const Bytes naa
        = { 0x6A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x01, 0x02, 0x03, 0x04 };
    tree.file(
        "/sys/block/sdb/device/vpd_pg83", join({ { 0x00, 0x83, 0x00, 0x14, 0x01, 0x03, 0x00, 0x10 }, naa }));
    tree.file("/sys/block/sdc/device/vpd_pg83",
        join({ { 0x00, 0x83, 0x00, 0x18, 0x01, 0x03, 0x00, 0x08 }, Bytes(naa.begin(), naa.begin() + 8),
            { 0x01, 0x02, 0x00, 0x10, 0xAA, 0xBB, 0xCC, 0xDD } }));
    // One byte short of the 8 + 16 = 24 needed. This function reports a failure as an empty
    // string, where the serial number readers give no string.
    tree.file("/sys/block/sdd/device/vpd_pg83", padded({ 0x00, 0x83, 0x00, 0x14 }, 23));
    tree.file(
        "/sys/block/sde/device/vpd_pg83", join({ { 0x00, 0x80, 0x00, 0x14, 0x01, 0x03, 0x00, 0x10 }, naa }));
    EXPECT_EQ(taken(get_durableName_from_block_vpd_pg83("sdb")), "6ABCDEF0123456789ABCDEF001020304");
    EXPECT_EQ(taken(get_durableName_from_block_vpd_pg83("sdc")), "6ABCDEF01234567801020010AABBCCDD");
    EXPECT_EQ(taken(get_durableName_from_block_vpd_pg83("sdd")), "");
    EXPECT_EQ(taken(get_durableName_from_block_vpd_pg83("sde")), "");
    EXPECT_EQ(taken(get_durableName_from_block_vpd_pg83("sdz")), "");
}

}  // namespace
