/*
 * Translates between the escaped byte stream of QEMU's external BMC link and requests and
 * responses. ExternDecoder::feed cuts incoming bytes into frames and keeps an unfinished one
 * between calls; parseExternRequest then checks a frame and splits it into fields. In the other
 * direction encodeExternResponse builds the body, adds the checksum and lets encodeExternFrame
 * escape it. The checksum covers the unescaped bytes, so it is checked after unescaping and added
 * before escaping.
 */
#include "sim/rmc/ExternBmcCodec.h"

#include <algorithm>
#include <cstdio>

namespace tyx::sim {

using namespace externbmc;

namespace {

constexpr std::size_t minimalRequest = 4;  // msgid, netfn/lun, cmd, checksum

bool needsEscape(std::uint8_t byte)
{
    return byte == endOfMessage || byte == endOfControl || byte == escape;
}

std::string hex(std::uint8_t byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", byte);
    return text;
}

}  // namespace

void ExternDecoder::feed(std::span<const std::uint8_t> bytes, std::vector<ExternFrame>& frames)
{
    for (std::uint8_t byte : bytes) {
        // End bytes are tested before the escape state, because they do not occur raw inside a
        // frame. Even after damage the next end byte therefore starts a clean frame.
        if (byte == endOfMessage || byte == endOfControl) {
            current_.control = byte == endOfControl;
            current_.danglingEscape = escaped_;
            frames.push_back(std::move(current_));
            current_ = {};
            escaped_ = false;
            continue;
        }
        if (byte == escape && !escaped_) {
            escaped_ = true;
            continue;
        }
        if (escaped_) {
            // Clearing bit 4 restores the byte: AA B0 becomes A0, AA B1 becomes A1 and AA BA
            // becomes AA.
            byte = static_cast<std::uint8_t>(byte & ~escapeBit);
            escaped_ = false;
        }
        // Byte 513 and those after it are dropped and only flagged, so a stream without end bytes
        // cannot grow the buffer without limit.
        if (current_.bytes.size() < maxFrame)
            current_.bytes.push_back(byte);
        else
            current_.overflow = true;
    }
}

std::optional<ExternRequest> parseExternRequest(const ExternFrame& frame, std::string& error)
{
    const auto& bytes = frame.bytes;
    // The first reason found wins. The length test must come before the checksum test, which reads
    // the last byte and would fail on an empty frame.
    if (frame.control)
        error = "control frame";
    else if (frame.overflow)
        error = "frame longer than " + std::to_string(maxFrame) + " bytes";
    else if (frame.danglingEscape)
        error = "escape byte before the end of the frame";
    else if (bytes.size() < minimalRequest)
        error = "frame of " + std::to_string(bytes.size()) + " bytes";
    else if (externChecksum(std::span(bytes).first(bytes.size() - 1)) != bytes.back())
        error = "checksum " + hex(bytes.back()) + ", expected "
            + hex(externChecksum(std::span(bytes).first(bytes.size() - 1)));
    // An empty error means success, so the caller must pass in an empty string.
    if (!error.empty())
        return std::nullopt;
    ExternRequest request;
    request.msgid = bytes[0];
    // The upper six bits are the netfn and the lower two the lun: 0x18 is netfn 6, lun 0.
    request.netfn = bytes[1] >> 2;
    request.lun = bytes[1] & 0x03;
    request.cmd = bytes[2];
    request.data.assign(bytes.begin() + 3, bytes.end() - 1);
    return request;
}

std::vector<std::uint8_t> encodeExternResponse(const ExternRequest& request, const IpmiReply& reply)
{
    // Setting the lowest bit turns a request netfn into its response netfn: 6 becomes 7, and with
    // lun 0 the byte is 0x1C.
    std::vector<std::uint8_t> body { request.msgid,
        static_cast<std::uint8_t>((request.netfn | 1) << 2 | (request.lun & 0x03)), request.cmd, reply.cc };
    body.insert(body.end(), reply.data.begin(),
        reply.data.begin() + static_cast<std::ptrdiff_t>(std::min(reply.data.size(), maxReplyData)));
    body.push_back(externChecksum(body));
    return encodeExternFrame(body, false);
}

std::vector<std::uint8_t> encodeExternFrame(std::span<const std::uint8_t> body, bool control)
{
    std::vector<std::uint8_t> out;
    out.reserve(body.size() + 8);
    for (std::uint8_t byte : body) {
        if (needsEscape(byte)) {
            out.push_back(escape);
            // byte is a copy, so the caller's body is left unchanged.
            byte |= escapeBit;
        }
        out.push_back(byte);
    }
    out.push_back(control ? endOfControl : endOfMessage);
    return out;
}

std::uint8_t externChecksum(std::span<const std::uint8_t> bytes)
{
    unsigned sum = 0;
    for (std::uint8_t byte : bytes)
        sum += byte;
    // The unsigned negation wraps, and its low byte is the answer: 01 18 01 sum to 0x1A, which
    // gives 0xE6, and 0x1A + 0xE6 is 0x100.
    return static_cast<std::uint8_t>(-sum);
}

std::string describeExternControl(const ExternFrame& frame)
{
    const auto& bytes = frame.bytes;
    if (bytes.size() == 2 && bytes[0] == controlVersion)
        return "version " + std::to_string(bytes[1]);
    if (bytes.size() == 2 && bytes[0] == controlCapabilities)
        return "capabilities " + hex(bytes[1]);
    std::string text = "bytes";
    for (std::uint8_t byte : bytes)
        text += " " + hex(byte);
    if (bytes.empty())
        text += " (none)";
    return text;
}

}  // namespace tyx::sim
