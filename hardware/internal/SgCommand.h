#pragma once

#include <scsi/sg.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// One SCSI command through a disk's SCSI generic node, as every query sends
// it, and the debug lines of its common steps.
namespace tyx::scsi {

constexpr const char* logTag = "SCSI_INFO";
constexpr unsigned defaultTimeoutMs = 60000;

// The lines of a query's common steps. Each is logged as the text itself
// followed by the step's figures, so a text never acts as a format.
struct CommandTexts {
    const char* ioctlFailed;    // "<text> (<ioctl result>, <errno>)"
    const char* commandFailed;  // "<text>"
    const char* reply;          // "<text> returned <count> bytes. (Min expected: <least>)"
};

class SgCommand {
public:
    // Zero-fills data (length bytes) and a fresh header, command block and
    // sense buffer, and sets them up to read length bytes from the device.
    SgCommand(
        std::span<const uint8_t> cdb, uint8_t* data, uint32_t length, unsigned timeoutMs = defaultTimeoutMs);
    SgCommand(const SgCommand&) = delete;
    SgCommand& operator=(const SgCommand&) = delete;

    // Issues SG_IO on fd. False when the ioctl failed, after the line
    // ioctlFailed (none when it is null).
    bool issue(int fd, const char* ioctlFailed);
    // 0 when the command completed, else the completion code after the line
    // commandFailed (none when it is null).
    int complete(const char* caller, const char* commandFailed);
    // Whether at least least bytes came back; else the reply line.
    bool holds(std::size_t least, const char* reply) const;

    // issue, complete and holds in turn: 0, ioctlFailure, the completion
    // code or -4. afterIoctl runs between a successful ioctl and the
    // completion check (for the lines some queries write with reply bytes
    // whatever the outcome).
    template <typename AfterIoctl>
    int run(int fd, const char* caller, const CommandTexts& texts, std::size_t least, AfterIoctl afterIoctl,
        int ioctlFailure = -2)
    {
        if (!issue(fd, texts.ioctlFailed))
            return ioctlFailure;
        afterIoctl();
        if (int code = complete(caller, texts.commandFailed))
            return code;
        return holds(least, texts.reply) ? 0 : -4;
    }
    int run(int fd, const char* caller, const CommandTexts& texts, std::size_t least, int ioctlFailure = -2)
    {
        auto noLine = [] {};
        return run(fd, caller, texts, least, noLine, ioctlFailure);
    }

    int ioctlResult() const { return ioctlResult_; }
    int ioctlError() const { return ioctlError_; }
    std::size_t transferred() const { return transferred_; }
    const sg_io_hdr_t& header() const { return header_; }

private:
    uint8_t cdb_[16] = {};
    uint8_t sense_[32] = {};
    sg_io_hdr_t header_ {};
    int ioctlResult_ = 0;
    int ioctlError_ = 0;
    std::size_t transferred_ = 0;
};

// LOG SENSE of a page's cumulative values (page control 01b).
constexpr std::array<uint8_t, 10> logSense(uint8_t page, uint8_t allocationLength)
{
    return { 0x4D, 0x00, static_cast<uint8_t>(0x40 + page), 0, 0, 0, 0, 0x00, allocationLength, 0 };
}

// ATA PASS-THROUGH(16) reading one 512-byte sector from the device.
constexpr std::array<uint8_t, 16> ataPassThrough(
    uint8_t protocol, uint8_t features, uint8_t lbaLow, uint8_t lbaMid, uint8_t lbaHigh, uint8_t command)
{
    return { 0x85, protocol, 0x0E, 0, features, 0, 0x01, 0, lbaLow, 0, lbaMid, 0, lbaHigh, 0, command, 0 };
}

// Big-endian fields of SCSI replies.
inline unsigned be16(const uint8_t* bytes)
{
    return static_cast<unsigned>(bytes[0]) << 8 | bytes[1];
}

inline uint32_t be32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16
        | static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

inline uint64_t be64(const uint8_t* bytes)
{
    return static_cast<uint64_t>(be32(bytes)) << 32 | be32(bytes + 4);
}

// Little-endian fields of ATA data.
inline uint32_t le32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[3]) << 24 | static_cast<uint32_t>(bytes[2]) << 16
        | static_cast<uint32_t>(bytes[1]) << 8 | bytes[0];
}

}  // namespace tyx::scsi
