/*
 * Reads temperature, exception codes, endurance and power-on hours of a SAS or SCSI disk from log
 * pages, and one flag from a mode page. A query has run demand as many bytes as its decoder will
 * touch, then decodes the reply. get_sas_temp returns a heap copy instead, which the two sas_parse
 * functions read without a further command.
 */
#include <cstdlib>
#include <cstring>

#include "core/Log.h"
#include "hardware/DiskHealth.h"
#include "hardware/internal/SasWear.h"
#include "hardware/internal/SgCommand.h"

using tyx::scsi::be32;
using tyx::scsi::CommandTexts;
using tyx::scsi::logSense;
using tyx::scsi::logTag;
using tyx::scsi::SgCommand;

namespace {

// The log texts show these codes with 40h added, 2Fh as 6Fh for example: that bit belongs to the
// page control field of LOG SENSE, not to the page code.
constexpr uint8_t informationalExceptions = 0x2F;
constexpr uint8_t temperature = 0x0D;
constexpr uint8_t solidStateMedia = 0x11;
constexpr uint8_t backgroundScanResults = 0x15;

constexpr CommandTexts exceptionsPage = {
    "IOCTL for LOG SENSE(6Fh) failed.",
    "LOG SENSE(6Fh) command failed.",
    "IOCTL for LOG SENSE(6Fh)",
};

// The whole page-code byte: a page with SPF or DS set is not the one asked.
int unitTemperature(const uint8_t* reply)
{
    // 0xFF in byte 10 stands for no reading and must not come out as 255 degrees.
    return reply[0] == informationalExceptions && reply[10] != 0xFF ? reply[10] : -1;
}

int exceptionCode(const uint8_t* reply)
{
    return reply[0] == informationalExceptions ? reply[8] * 256 + reply[9] : -1;
}

// Bytes 8 to 11 hold minutes: 120125 gives 2002 whole hours. Even the largest value gives
// 71582788, which fits an int.
int powerOnHours(const uint8_t* reply)
{
    // Unsigned: minutes beyond 2^31 must not turn into negative codes.
    return reply[0] == backgroundScanResults ? static_cast<int>(be32(reply + 8) / 60) : -1;
}

// The bytes a get_sas_temp copy holds.
std::size_t copyLength(const unsigned char* page)
{
    // Byte 3 counts what follows the 4-byte header, so a page length of 12 makes 16 bytes.
    return static_cast<std::size_t>(page[3]) + 4;
}

}  // namespace

int get_unit_temp(int fd)
{
    uint8_t reply[98];
    SgCommand command(logSense(informationalExceptions, sizeof reply), reply, sizeof reply);
    if (int code = command.run(fd, __func__, exceptionsPage, 11))
        return code;
    return unitTemperature(reply);
}

int get_sas_health(int fd)
{
    uint8_t reply[98];
    SgCommand command(logSense(informationalExceptions, sizeof reply), reply, sizeof reply);
    int code = command.run(fd, __func__, exceptionsPage, 10,
        [&] { TYX_LOG_DEBUG(logTag, "SAS Health Response: %02x %02x %02x", reply[0], reply[8], reply[9]); });
    if (code != 0)
        return code;
    return exceptionCode(reply);
}

unsigned char* get_sas_temp(int fd)
{
    constexpr CommandTexts texts = {
        "IOCTL for LOG SENSE(4Dh) failed.",
        "LOG SENSE(4Dh) command failed.",
        "IOCTL for LOG SENSE(4Dh)",
    };
    uint8_t reply[16];
    SgCommand command(logSense(temperature, sizeof reply), reply, sizeof reply);
    if (command.run(fd, __func__, texts, 4) != 0)
        return nullptr;
    // The page length is taken from byte 3 alone.
    std::size_t length = copyLength(reply);
    // The stated length can reach 259 but reply has 16 bytes; without this check the copy would
    // read past it.
    if (!command.holds(length, texts.reply))
        return nullptr;
    auto* copy = static_cast<unsigned char*>(std::calloc(length, 1));
    if (copy != nullptr)
        std::memcpy(copy, reply, length);
    return copy;
}

int sas_parse_current(const unsigned char* page)
{
    if (page == nullptr || copyLength(page) < 10)
        return 0;
    // Parameter code 0 is the current temperature, a signed byte: 0xFB gives -5. A missing
    // parameter gives 0, the same as a reading of 0.
    return page[4] == 0 && page[5] == 0 ? static_cast<int8_t>(page[9]) : 0;
}

int sas_parse_mcot(const unsigned char* page)
{
    if (page == nullptr || copyLength(page) < 16)
        return 0;
    // The first parameter takes bytes 4 to 9, so the second, code 1, starts at byte 10 and has its
    // value in byte 15.
    return page[10] == 0 && page[11] == 1 ? static_cast<int8_t>(page[15]) : 0;
}

int tyx::scsi::sasSsdWear(int fd)
{
    constexpr CommandTexts texts = {
        "IOCTL for LOG SENSE(51h) failed.",
        "LOG SENSE(51h) command failed.",
        "IOCTL for LOG SENSE(51h)",
    };
    uint8_t reply[16];
    SgCommand command(logSense(solidStateMedia, sizeof reply), reply, sizeof reply);
    int code = command.run(fd, "get_sas_ssd_wear", texts, 12,
        [&] { TYX_LOG_DEBUG(logTag, "Wear Response: %02x %02x %02x", reply[0], reply[3], reply[11]); });
    if (code != 0)
        return code;
    // A page length of 8 means one 8-byte parameter, whose last byte is the percentage.
    return reply[0] == solidStateMedia && reply[3] == 8 ? reply[11] : -1;
}

int get_sas_ssd_wear(int fd)
{
    int wear = tyx::scsi::sasSsdWear(fd);
    // Here an unexpected page looks like a reading of 255; sasSsdWear keeps the -1 that tells the
    // two apart.
    return wear == -1 ? 255 : wear;
}

int get_sas_pwron(int fd)
{
    constexpr CommandTexts texts = {
        "IOCTL for LOG SENSE(55h) failed.",
        "LOG SENSE(55h) command failed.",
        "IOCTL for LOG SENSE(55h)",
    };
    uint8_t reply[32];
    SgCommand command(logSense(backgroundScanResults, sizeof reply), reply, sizeof reply);
    if (int code = command.run(fd, __func__, texts, 12))
        return code;
    return powerOnHours(reply);
}

int is_unit_smart(int fd)
{
    constexpr CommandTexts texts = {
        "IOCTL for MODE SENSE failed.",
        "MODE SENSE command failed.",
        "IOCTL for MODE SENSE",
    };
    constexpr uint8_t controlPage = 0x1C;
    constexpr uint8_t dexcpt = 0x08;
    constexpr uint8_t cdb[] = { 0x1A, 0x08, controlPage, 0x00, 0xFF, 0x00 };
    uint8_t reply[256];
    // As much as the command lets the device send: an HBA refuses a buffer
    // shorter than the allocation length before the disk sees the command.
    SgCommand command(cdb, reply, 255);
    auto headerLine = [&] {
        TYX_LOG_DEBUG(logTag, "Smart Response: %02x %02x %02x %02x", reply[0], reply[1], reply[2], reply[3]);
    };
    int code = command.run(fd, __func__, texts, 4, headerLine, -1);
    if (code != 0)
        return code;
    // The page follows the header and any block descriptors the device sent
    // although DBD asked for none.
    std::size_t page = 4 + std::size_t { reply[3] };
    // With 8 descriptor bytes page is 12 and the flags byte is 14, so 15 bytes must have arrived.
    if (!command.holds(page + 3, texts.reply))
        return -4;
    if ((reply[page] & 0x3F) != controlPage)
        return 0;
    // The bit disables reporting, so 0x08 gives 0 and 0x00 gives 1.
    return (reply[page + 2] & dexcpt) == 0 ? 1 : 0;
}
