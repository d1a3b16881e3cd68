#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/rmc/IpmiMessage.h"

namespace tyx::sim {

// The byte stream between QEMU's ipmi-bmc-extern device and the BMC behind
// it. A frame is a message (ended by 0xA0) or a control command (ended by
// 0xA1); a 0xA0, 0xA1 or 0xAA inside a frame travels as 0xAA and the byte
// with bit 4 set. A message is msgid, netfn << 2 | lun, cmd, data and a
// checksum that makes all its bytes sum to 0 modulo 256; a response puts the
// completion code after cmd. Pure functions, no I/O.
namespace externbmc {

inline constexpr std::uint8_t endOfMessage = 0xA0;
inline constexpr std::uint8_t endOfControl = 0xA1;
inline constexpr std::uint8_t escape = 0xAA;
inline constexpr std::uint8_t escapeBit = 0x10;

// Control commands QEMU sends on connecting.
inline constexpr std::uint8_t controlVersion = 0xFF;
inline constexpr std::uint8_t controlCapabilities = 0x08;

// Longest frame taken whole, escapes removed: far above the longest IPMI
// message, so only a stream out of step reaches it.
inline constexpr std::size_t maxFrame = 512;

}  // namespace externbmc

// One frame of the stream, escapes removed, without its end byte.
struct ExternFrame {
    bool control = false;
    std::vector<std::uint8_t> bytes;  // a message's checksum included
    bool overflow = false;            // longer than maxFrame: bytes holds its first maxFrame bytes
    bool danglingEscape = false;      // an escape byte stood right before the end byte
};

// Splits the stream into frames, whatever pieces it arrives in.
class ExternDecoder {
public:
    // Takes the next bytes of the stream; appends every frame they complete to frames.
    void feed(std::span<const std::uint8_t> bytes, std::vector<ExternFrame>& frames);

    // True while part of a frame has arrived.
    bool partial() const { return !current_.bytes.empty() || current_.overflow || escaped_; }

private:
    ExternFrame current_;
    bool escaped_ = false;
};

// A request as the BMC receives it.
struct ExternRequest {
    std::uint8_t msgid = 0;
    std::uint8_t netfn = 0;
    std::uint8_t lun = 0;
    std::uint8_t cmd = 0;
    std::vector<std::uint8_t> data;
};

// The request a message frame holds. Nothing, and why in error, for a
// control frame, a spoiled frame, a wrong checksum or fewer than msgid,
// netfn/lun, cmd and checksum.
std::optional<ExternRequest> parseExternRequest(const ExternFrame& frame, std::string& error);

// The stream bytes of the response to request: msgid, response netfn and the
// request's lun, cmd, completion code, data (at most maxReplyData bytes),
// checksum, escaped and ended by 0xA0.
std::vector<std::uint8_t> encodeExternResponse(const ExternRequest& request, const IpmiReply& reply);

// The stream bytes of a frame body: escaped, ended by 0xA1 (control) or 0xA0.
std::vector<std::uint8_t> encodeExternFrame(std::span<const std::uint8_t> body, bool control);

// The byte that makes the sum of bytes and itself 0 modulo 256.
std::uint8_t externChecksum(std::span<const std::uint8_t> bytes);

// A control frame for the trace: "version 1", "capabilities 0x3f" or its bytes.
std::string describeExternControl(const ExternFrame& frame);

// Reply data bytes a response carries at most, after the completion code.
inline constexpr std::size_t maxReplyData = 271;

}  // namespace tyx::sim
