/*
 * Asks a disk about its medium, speed, transport, capacity and grown defects by SCSI command. A
 * query hands its command block and a stack buffer to SgCommand and decodes the reply once run
 * returns 0. No state is kept between calls. The int queries pass a failing code on, while the two
 * uint64_t queries turn failure into 0.
 */
#include "core/Log.h"
#include "hardware/DiskIdentity.h"
#include "hardware/internal/SgCommand.h"

using tyx::scsi::be16;
using tyx::scsi::be32;
using tyx::scsi::be64;
using tyx::scsi::CommandTexts;
using tyx::scsi::logTag;
using tyx::scsi::SgCommand;

namespace {

constexpr uint8_t blockCharacteristicsInquiry[] = { 0x12, 0x01, 0xB1, 0x00, 0xFC, 0x00 };
constexpr uint32_t inquiryLength = 252;
// Must match the allocation length, 0x10, 0x00, in the command blocks that carry one; a larger
// value there would offer the device more room than the buffer has.
constexpr uint32_t largeReply = 4096;

// VPD page B1h, at least 6 bytes of it, into reply (256 bytes): 0 or the
// query's code. label names the query in the line of the first six bytes.
int blockCharacteristics(int fd, uint8_t* reply, const char* label, const CommandTexts& texts,
    int ioctlFailure, const char* caller)
{
    SgCommand command(blockCharacteristicsInquiry, reply, inquiryLength);
    auto firstSixBytes = [&] {
        TYX_LOG_DEBUG(logTag, "%s Response: %02x %02x %02x %02x %02x %02x", label, reply[0], reply[1],
            reply[2], reply[3], reply[4], reply[5]);
    };
    // Six bytes cover reply[5], the last one the log line and both callers read. ioctlFailure lets
    // a caller choose its own code for a failed ioctl.
    return command.run(fd, caller, texts, 6, firstSixBytes, ioctlFailure);
}

}  // namespace

int get_scsi_disk_medium_rotation_rate(int fd)
{
    constexpr CommandTexts texts = {
        "IOCTL to fetch VPD page 0xB1 failed.",
        "VPD page 0xB1 inquiry command failed.",
        "IOCTL for VPD page 0xB1",
    };
    uint8_t reply[256];
    if (int code = blockCharacteristics(fd, reply, "DMRR", texts, -2, __func__))
        return code;
    // Needs a page length of at least 2, since the rate fills bytes 4 and 5: 0x1C, 0x20 there
    // gives 7200.
    return reply[1] == 0xB1 && be16(reply + 2) > 1 ? static_cast<int>(be16(reply + 4)) : -1;
}

int is_unit_ssd(int fd)
{
    constexpr CommandTexts texts = {
        "IOCTL to fetch VPD page(B1h) failed.",
        "Inquiry command for VPD page(B1h) failed.",
        "IOCTL for VPD page(B1h)",
    };
    uint8_t reply[256];
    if (int code = blockCharacteristics(fd, reply, "SSD", texts, -1, __func__))
        return code;
    return reply[4] == 0 && reply[5] == 1 ? 1 : 0;
}

int get_unit_speed(int fd)
{
    constexpr CommandTexts texts = {
        "IOCTL for MODE SENSE 10 failed.",
        "MODE SENSE 10 command failed.",
        "IOCTL for MODE SENSE 10",
    };
    constexpr uint8_t geometryPage = 0x04;
    constexpr uint8_t cdb[] = { 0x5A, 0x00, geometryPage, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00 };
    constexpr std::size_t rateOffset = 20;
    uint8_t reply[largeReply];
    SgCommand command(cdb, reply, sizeof reply);
    int code = command.run(fd, __func__, texts, 38,
        [&] { TYX_LOG_DEBUG(logTag, "Speed Response: %02x %02x", reply[37], reply[38]); });
    if (code != 0)
        return code;
    // The page follows the 8-byte header and as many block descriptor bytes
    // as the header says; a fixed offset reads the wrong bytes of a reply
    // with none or with a long one.
    std::size_t page = 8 + std::size_t { be16(reply + 6) };
    // The descriptor length comes from the device and may reach 65535, far past the buffer, so the
    // page's first byte must be known to have arrived before it is read.
    if (!command.holds(page + 1, texts.reply))
        return -4;
    if ((reply[page] & 0x3F) != geometryPage)
        return -1;
    // With one 8-byte block descriptor page is 16, the rate lies in bytes 36 and 37, and 38 bytes
    // must have arrived.
    if (!command.holds(page + rateOffset + 2, texts.reply))
        return -4;
    return static_cast<int>(be16(reply + page + rateOffset));
}

int get_scsi_transport_protocol(int fd)
{
    constexpr CommandTexts texts = {
        "IOCTL for protocol-specific port page failed.",
        "MODE SENSE command for protocol-specific port page failed.",
        "IOCTL for protocol-specific port page",
    };
    constexpr uint8_t portPage = 0x19;
    constexpr uint8_t cdb[] = { 0x1A, 0x08, portPage, 0x00, 0xFF, 0x00 };
    uint8_t reply[256];
    SgCommand command(cdb, reply, 255);
    int code = command.run(fd, __func__, texts, 7, [&] {
        TYX_LOG_DEBUG(logTag, "PSPP Response: %02x %02x %02x %02x %02x %02x %02x", reply[0], reply[1],
            reply[2], reply[3], reply[4], reply[5], reply[6]);
    });
    if (code != 0)
        return code;
    // The command asks for no block descriptors, so the page is read straight after the 4-byte
    // header. The mask drops the top bit alone: 0x99 passes as 0x19, but 0x59, with the subpage
    // bit set, gives -1.
    return (reply[4] & 0x7F) == portPage && reply[5] != 0 ? reply[6] & 0x0F : -1;
}

// The result is an address, not a count: a disk of 1000 blocks gives 999.
uint64_t get_disk_capacity(int fd)
{
    constexpr CommandTexts texts10 = {
        "IOCTL for READ CAPACITY failed.",
        "READ CAPACITY command failed.",
        "IOCTL for READ CAPACITY",
    };
    constexpr CommandTexts texts16 = {
        "IOCTL for READ CAPACITY 16 failed.",
        "READ CAPACITY 16 command failed.",
        "IOCTL for READ CAPACITY 16",
    };
    constexpr uint8_t readCapacity10[10] = { 0x25 };
    constexpr uint8_t readCapacity16[16]
        = { 0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x10, 0x00, 0, 0 };
    constexpr uint32_t beyondRange = 0xFFFFFFFF;
    uint8_t reply[largeReply];
    {
        SgCommand command(readCapacity10, reply, sizeof reply);
        if (command.run(fd, __func__, texts10, 4) != 0)
            return 0;
        // READ CAPACITY(10) reports 0xFFFFFFFF when the last address does not fit its 32-bit
        // field; that value alone leads on to the 16-byte command.
        if (uint32_t last = be32(reply); last != beyondRange)
            return last;
    }
    SgCommand command(readCapacity16, reply, sizeof reply);
    if (command.run(fd, __func__, texts16, 8) != 0)
        return 0;
    return be64(reply);
}

uint64_t get_defect_data_size(int fd, int format)
{
    constexpr CommandTexts texts = {
        "IOCTL for READ DEFECT DATA failed.",
        "READ DEFECT DATA command failed.",
        "IOCTL for READ DEFECT DATA",
    };
    constexpr uint8_t grownList = 0x08;
    const uint8_t cdb[]
        = { 0x37, 0x00, static_cast<uint8_t>(format | grownList), 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00 };
    uint8_t reply[largeReply];
    SgCommand command(cdb, reply, sizeof reply);
    if (command.run(fd, __func__, texts, 4) != 0)
        return 0;
    uint64_t listLength = be16(reply + 2);
    // The format the device reports decides the descriptor size, not the one asked for, because a
    // device may answer in another. A 24-byte list is 6 descriptors in format 0 and 3 in format 5.
    switch (reply[1] & 0x07) {
    case 0:  // short block
    case 6:  // vendor specific
        return listLength / 4;
    case 4:  // bytes from index
    case 5:  // physical sector
        return listLength / 8;
    default:
        return 0;
    }
}
