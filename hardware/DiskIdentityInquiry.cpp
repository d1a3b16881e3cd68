/*
 * Reads a disk's INQUIRY data and cuts text fields from it. A get_ function sends an inquiry and
 * returns a zero-terminated heap copy of the data or of the serial number. The inq_parse_
 * functions send nothing: they read fixed offsets of a get_identify_info copy and rely on its 256
 * bytes. Text results are new blocks, and the inquiry copy stays the caller's.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "hardware/DiskIdentity.h"
#include "hardware/internal/SgCommand.h"

using tyx::scsi::be16;
using tyx::scsi::CommandTexts;
using tyx::scsi::SgCommand;

namespace {

constexpr uint8_t standardInquiry[] = { 0x12, 0x00, 0x00, 0x00, 0xFC, 0x00 };
constexpr uint32_t inquiryLength = 252;
constexpr std::size_t inquiryCopySize = 256;
constexpr std::size_t serialOffset = 36;
constexpr std::size_t serialLength = 20;

constexpr CommandTexts standardTexts = {
    "IOCTL for standard inquiry failed.",
    "Standard inquiry command failed.",
    "IOCTL for standard inquiry",
};

// size must exceed length, so that the zero fill leaves a terminator behind the copied bytes.
char* zeroTerminatedCopy(const void* bytes, std::size_t length, std::size_t size)
{
    char* copy = static_cast<char*>(std::calloc(size, 1));
    if (copy != nullptr)
        std::memcpy(copy, bytes, length);
    return copy;
}

// A blank-padded field without its leading blanks and trailing blanks or
// zeros.
char* trimmedField(const char* inquiry, std::size_t offset, std::size_t length)
{
    if (inquiry == nullptr)
        return nullptr;
    const char* begin = inquiry + offset;
    const char* end = begin + length;
    while (begin < end && *begin == ' ')
        ++begin;
    // An all-blank field has begin at end by now, so this loop does not run and the result is an
    // empty text, not null. For two blanks, ATA and three blanks, kept is 3.
    while (end > begin && (end[-1] == ' ' || end[-1] == '\0'))
        --end;
    auto kept = static_cast<std::size_t>(end - begin);
    return zeroTerminatedCopy(begin, kept, kept + 1);
}

}  // namespace

char* get_identify_info(int fd)
{
    uint8_t reply[inquiryCopySize];
    SgCommand command(standardInquiry, reply, inquiryLength);
    if (command.run(fd, __func__, standardTexts, 5) != 0)
        return nullptr;
    std::size_t length = std::size_t { reply[4] } + 4;
    if (!command.holds(length, standardTexts.reply))
        return nullptr;
    // At least 256 bytes, so the parsers' fixed fields lie inside the copy
    // however short the data.
    return zeroTerminatedCopy(reply, length, std::max(length + 1, inquiryCopySize));
}

char* get_unit_sn_from_device_inquiry(int fd)
{
    uint8_t reply[inquiryCopySize];
    SgCommand command(standardInquiry, reply, inquiryLength);
    if (command.run(fd, __func__, standardTexts, 5) != 0 || reply[4] < 52)
        return nullptr;
    // Byte 4 only states a length: 52 + 4 = 56 is where the serial ends, and this makes sure that
    // those 56 bytes arrived.
    if (!command.holds(serialOffset + serialLength, standardTexts.reply))
        return nullptr;
    return zeroTerminatedCopy(reply + serialOffset, serialLength, serialLength + 1);
}

char* get_unit_sn_from_device_vpd_pg80(int fd)
{
    constexpr CommandTexts texts = {
        "IOCTL for VPD page 80 inquiry failed.",
        "VPD page 80 inquiry command failed.",
        "IOCTL for VPD page 80 inquiry",
    };
    constexpr uint8_t cdb[] = { 0x12, 0x01, 0x80, 0x00, 0xFC, 0x00 };
    uint8_t reply[inquiryCopySize];
    SgCommand command(cdb, reply, inquiryLength);
    if (command.run(fd, __func__, texts, 4) != 0 || reply[1] != 0x80)
        return nullptr;
    std::size_t length = be16(reply + 2);
    if (!command.holds(length, texts.reply))
        return nullptr;
    // The field starts at byte 4, so a transfer of n bytes holds only n - 4
    // of its n bytes.
    std::size_t present = std::min(length, command.transferred() - 4);
    // With length 20, a transfer of 24 bytes gives 20 present and one of 20 gives 16. run has
    // demanded 4 bytes, so the unsigned subtraction cannot wrap.
    const uint8_t* field = reply + 4;
    std::size_t blanks = 0;
    while (blanks < present && field[blanks] == ' ')
        ++blanks;
    return zeroTerminatedCopy(field + blanks, present - blanks, length + 1);
}

char* inq_parse_vendor(const char* inquiry)
{
    return trimmedField(inquiry, 8, 8);
}

char* inq_parse_prodID(const char* inquiry)
{
    return trimmedField(inquiry, 16, 16);
}

// A negative count is raised to 0 and gives an empty text; cast unclamped, it would become a huge
// length.
char* inq_parse_rev(const char* inquiry, int count)
{
    // A get_identify_info copy holds 256 bytes: 224 from byte 32.
    return trimmedField(inquiry, 32, static_cast<std::size_t>(std::clamp(count, 0, 224)));
}

int inq_parse_type(char* inquiry)
{
    return inquiry == nullptr ? 0 : inquiry[0] & 0x1F;
}
