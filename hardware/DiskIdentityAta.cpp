/*
 * Fetches a SATA disk's IDENTIFY DEVICE data, either whole into the caller's buffer or as the
 * firmware revision text alone. Both queries send the same command block and use the same failure
 * texts.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/Log.h"
#include "hardware/DiskIdentity.h"
#include "hardware/internal/SgCommand.h"

using tyx::scsi::ataPassThrough;
using tyx::scsi::CommandTexts;
using tyx::scsi::SgCommand;

namespace {

constexpr auto identifyDevice = ataPassThrough(0x08, 0, 0, 0, 0, 0xEC);

constexpr CommandTexts identifyTexts = {
    "IOCTL for ATA IDENTIFY DEVICE failed.",
    "ATA IDENTIFY DEVICE command failed.",
    "IOCTL for ATA IDENTIFY DEVICE",
};

}  // namespace

int get_ata_identify_device_info(int fd, unsigned char* buffer, unsigned long* length)
{
    if (buffer == nullptr || length == nullptr)
        return -4;
    // Capped before the cast: where unsigned long has 64 bits, 0x100000000 would otherwise become
    // 0.
    auto asked
        = static_cast<uint32_t>(std::min<unsigned long>(*length, std::numeric_limits<uint32_t>::max()));
    SgCommand command(identifyDevice, buffer, asked);
    if (!command.issue(fd, identifyTexts.ioctlFailed))
        return -2;
    int code = command.complete(__func__, identifyTexts.commandFailed);
    *length = command.transferred();
    // *length already holds the transferred count, so the caller gets it with a failing code too;
    // after -2 it is unchanged.
    if (code != 0)
        return code;
    // A short reply would pass empty identity texts off as the disk's.
    return command.holds(asked, identifyTexts.reply) ? 0 : -4;
}

char* get_sata_DiskRev(int fd)
{
    uint8_t reply[512];
    SgCommand command(identifyDevice, reply, sizeof reply);
    if (command.run(fd, __func__, identifyTexts, 53) != 0)
        return nullptr;
    // Words 23-26: each holds its first character in its high byte.
    constexpr std::size_t order[] = { 47, 46, 49, 48, 51, 50, 53, 52 };
    char* revision = static_cast<char*>(std::calloc(sizeof order + 1, 1));
    if (revision == nullptr)
        return nullptr;
    // Word 23 is bytes 46 and 47, low byte first, so byte 47 gives the first character and byte 46
    // the second.
    for (std::size_t i = 0; i < sizeof order / sizeof order[0]; ++i)
        revision[i] = static_cast<char>(reply[order[i]]);
    return revision;
}
