/*
 * Reads statistics, error and status logs of a SATA disk with ATA commands wrapped in SCSI.
 * get_sata_log fetches one Device Statistics page as a heap copy; a temperature copy goes on to
 * the sata_parse functions, while the wear and power-on queries decode and free theirs. A page the
 * disk lacks still arrives as a successful copy of zeros, so readers test it with isStatisticsPage
 * before using a value.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Log.h"
#include "hardware/DiskHealth.h"
#include "hardware/ScsiTransport.h"
#include "hardware/internal/SgCommand.h"

using tyx::scsi::ataPassThrough;
using tyx::scsi::CommandTexts;
using tyx::scsi::le32;
using tyx::scsi::logTag;
using tyx::scsi::SgCommand;

namespace {

constexpr std::size_t sectorSize = 512;
constexpr uint8_t readLogExt = 0x2F;
// The transfer protocol number, 4, already shifted to its place above the extend bit, so the two
// can be joined with |.
constexpr uint8_t pioDataIn = 0x08;
constexpr uint8_t extend = 0x01;
constexpr uint8_t deviceStatisticsLog = 0x04;
constexpr uint8_t comprehensiveErrorLog = 0x03;
constexpr unsigned errorLogTimeoutMs = 20000;

constexpr int generalStatistics = 0x01;
constexpr int temperatureStatistics = 0x05;
constexpr int solidStateStatistics = 0x07;

// A statistic's flags byte: bit 7 supported, bit 6 value valid.
constexpr uint8_t statisticFlags = 0xC0;

bool pageSupported(const char* page)
{
    return page[0] != 0 || page[1] != 0;
}

// A Device Statistics copy of the page asked for, which the device supports.
bool isStatisticsPage(const char* page, unsigned long length, int number)
{
    // The length test comes first, because the other two read bytes 0 to 2.
    return length >= 3 && pageSupported(page) && static_cast<uint8_t>(page[2]) == number;
}

// A temperature statistic of a page 05h copy: value byte at offset, flags
// byte 7 further on.
int parseTemperature(const char* page, unsigned long length, std::size_t offset, int* value)
{
    // At offset 8 the flags byte is 15 and 16 bytes are needed; at offset 88 it is 95 and 96 are
    // needed.
    if (page == nullptr || length < offset + 8 || !isStatisticsPage(page, length, temperatureStatistics))
        return 0;
    // With both bits clear there is no value to report. One that is reported is a signed byte:
    // 0xF6 gives -10.
    if ((static_cast<uint8_t>(page[offset + 7]) & statisticFlags) == 0)
        return 0;
    *value = static_cast<int8_t>(page[offset]);
    return 1;
}

}  // namespace

// *data stays null on every failing path, so the caller has a copy to free only after 0.
int get_sata_log(int fd, int page, char** data, unsigned long* length)
{
    *data = nullptr;
    *length = 0;
    uint8_t reply[sectorSize];
    SgCommand command(
        ataPassThrough(pioDataIn | extend, 0, deviceStatisticsLog, static_cast<uint8_t>(page), 0, readLogExt),
        reply, sizeof reply);
    // Issuing and completion are separate steps here, not one run call, because the log lines
    // carry the page number, which fixed CommandTexts cannot.
    if (!command.issue(fd, nullptr)) {
        TYX_LOG_DEBUG(logTag, "IOCTL for ATA DEV STAT LOG(%d) failed. (%d, %d)", page, command.ioctlResult(),
            command.ioctlError());
        return -2;
    }
    char caller[100];
    std::snprintf(caller, sizeof caller, "%s(%d)", "get_sata_log", page);
    if (int code = process_scsi_completion(&command.header(), length, caller)) {
        TYX_LOG_DEBUG(logTag, "ATA DEV STAT LOG(%d) command failed.", page);
        return code;
    }
    if (*length == 0) {
        TYX_LOG_DEBUG(logTag, "IOCTL for ATA DEV STAT LOG(%d) returned no data.", page);
        return -4;
    }
    // This only warns: the zeros are still copied and returned with 0, and the readers must
    // recognise them.
    if (*length >= 2 && reply[0] == 0 && reply[1] == 0)
        TYX_LOG_WARNING(
            logTag, "The requested page %02x is not supported by Device Statistics Log(04h)", page);
    char* copy = static_cast<char*>(std::malloc(*length));
    if (copy == nullptr)
        return -6;
    std::memcpy(copy, reply, *length);
    *data = copy;
    return 0;
}

int get_sata_statlog(int fd, char** data, unsigned long* length)
{
    return get_sata_log(fd, generalStatistics, data, length);
}

int get_sata_ssdlog(int fd, char*& data, unsigned long& length)
{
    return get_sata_log(fd, solidStateStatistics, &data, &length);
}

int get_sata_temp(int fd, char** data, unsigned long* length)
{
    return get_sata_log(fd, temperatureStatistics, data, length);
}

int sata_parse_current(const char* page, unsigned long length, int* value)
{
    return parseTemperature(page, length, 8, value);
}

int sata_parse_mcot(const char* page, unsigned long length, int* value)
{
    return parseTemperature(page, length, 88, value);
}

int get_sata_ssd_wear(int fd)
{
    char* page = nullptr;
    unsigned long length = 0;
    if (int code = get_sata_ssdlog(fd, page, length))
        return code;
    if (page == nullptr)
        return 0;
    int wear = 0;
    // The percentage is byte 8, so 9 bytes are needed; a shorter copy leaves 0. The cast keeps 200
    // from turning into -56 where char is signed.
    if (length > 8)
        // An unsupported page reads as zeros: that is no value, not 0 %.
        wear = isStatisticsPage(page, length, solidStateStatistics) ? static_cast<uint8_t>(page[8]) : -1;
    std::free(page);
    return wear;
}

int get_sata_pwron(int fd, int* hours)
{
    char* page = nullptr;
    unsigned long length = 0;
    int code = get_sata_statlog(fd, &page, &length);
    *hours = -1;
    // *hours is already -1 here, so it is defined after a failed read too. A return of 0 does not
    // promise a value: the caller must check *hours. The count is in bytes 16 to 19, low byte
    // first: 10h 27h 00h 00h is 10000 hours.
    if (code != 0 || page == nullptr)
        return code;
    // An unsupported page reads as zeros: that is no value, not 0 hours.
    if (length > 19 && isStatisticsPage(page, length, generalStatistics))
        *hours = static_cast<int>(le32(reinterpret_cast<const uint8_t*>(page) + 16));
    std::free(page);
    return 0;
}

int get_sata_health(int fd)
{
    constexpr CommandTexts texts = {
        "IOCTL to read SMART error log failed.",
        "Read SMART error log (address 03h) command failed.",
        "IOCTL for SMART error log (address 03h)",
    };
    uint8_t reply[sectorSize];
    SgCommand command(ataPassThrough(pioDataIn, 0, comprehensiveErrorLog, 0, 0, readLogExt), reply,
        sizeof reply, errorLogTimeoutMs);
    int code = command.run(fd, __func__, texts, 4, [&] {
        TYX_LOG_DEBUG(logTag, "SATA Health Response(log address 03h): %02x %02x %02x %02x", reply[0],
            reply[1], reply[2], reply[3]);
    });
    if (code != 0)
        return code;
    // Low byte first: 05h, 01h gives 5 + 256 = 261.
    return reply[0] == 1 ? reply[2] + reply[3] * 256 : -1;
}

unsigned char* get_sata_sct_stat(int fd)
{
    constexpr CommandTexts texts = {
        "IOCTL for READ SMART LOG failed.",
        "READ SMART LOG command failed.",
        "IOCTL for READ SMART LOG",
    };
    constexpr uint8_t smartReadLog = 0xD5;
    constexpr uint8_t sctStatusLog = 0x0E;
    uint8_t reply[sectorSize];
    SgCommand command(
        ataPassThrough(pioDataIn, smartReadLog, sctStatusLog, 0x4F, 0xC2, 0xB0), reply, sizeof reply);
    // Demands the full sector, so the copy below takes no bytes the disk did not send.
    if (command.run(fd, __func__, texts, sectorSize) != 0)
        return nullptr;
    auto* copy = static_cast<unsigned char*>(std::malloc(sectorSize));
    if (copy != nullptr)
        std::memcpy(copy, reply, sectorSize);
    return copy;
}
