/*
 * Rebuilds a command name and payload from fixed-size packets and reports each rule the sender
 * broke. Each packet goes through take, which uses byte 2 to choose between starting a transfer
 * and continuing the one held in current_. An accepted packet stores a fresh echo value, which the
 * next packet must repeat, and the packet that brings the last byte passes through finish, which
 * hands over the payload and clears current_. Violations are collected as text and do not by
 * themselves refuse a packet: a wrong marker, a wrong echo, a zero length or a continuation
 * without a transfer does.
 */
#include "sim/rmc/CliTransfer.h"

#include <algorithm>
#include <cstdio>

namespace tyx::sim {

namespace {

constexpr std::size_t nameAt = 3;
constexpr std::size_t sizeAt = 23;
constexpr std::size_t firstPayloadAt = 27;
constexpr std::size_t laterPayloadAt = 3;

std::string hexByte(std::uint8_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

std::string echoText(std::uint8_t first, std::uint8_t second)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02x %02x", first, second);
    return text;
}

// The first non-zero byte in packet[from, end), if any.
std::optional<std::size_t> firstNonZero(std::span<const std::uint8_t> packet, std::size_t from)
{
    auto it = std::find_if(packet.begin() + from, packet.end(), [](std::uint8_t b) { return b != 0; });
    if (it == packet.end())
        return std::nullopt;
    // The index counts from the start of the packet, not from the search position, so messages
    // name the byte's real place.
    return static_cast<std::size_t>(it - packet.begin());
}

}  // namespace

unsigned CliTransfer::packetCount(std::uint32_t size)
{
    if (size <= firstChunk)
        return 1;
    // Rounds up the bytes left after the first packet: 90 bytes give 1 + (57 + 56) / 57 = 2
    // packets, 91 give 1 + (58 + 56) / 57 = 3.
    return 1 + static_cast<unsigned>((size - firstChunk + laterChunk - 1) / laterChunk);
}

const std::string& CliTransfer::name() const
{
    // A static empty string gives the returned reference something to refer to while no transfer
    // is in progress.
    static const std::string none;
    return current_ ? current_->name : none;
}

CliTransfer::Outcome CliTransfer::take(std::span<const std::uint8_t, packetSize> packet)
{
    return packet[2] == firstPacketMark ? first(packet) : later(packet);
}

CliTransfer::Outcome CliTransfer::first(std::span<const std::uint8_t, packetSize> packet)
{
    Outcome outcome;
    // The note must be built before the reset below, which discards the old name and packet count.
    // The reset happens even if the new packet is then refused.
    if (current_)
        outcome.note = "abandoned " + current_->name + " after " + std::to_string(current_->packets) + " of "
            + std::to_string(packetCount(current_->size)) + " packets";
    current_.reset();

    Transfer transfer;
    auto field = packet.subspan(nameAt, nameField);
    auto end = std::find(field.begin(), field.end(), 0);
    transfer.name.assign(field.begin(), end);
    // The length is little-endian: 2C 01 00 00 is 300, which takes 6 packets. The top byte is cast
    // before its shift because shifting it by 24 as an int could reach the sign bit.
    std::uint32_t size = packet[sizeAt] | packet[sizeAt + 1] << 8 | packet[sizeAt + 2] << 16
        | static_cast<std::uint32_t>(packet[sizeAt + 3]) << 24;
    transfer.size = size;
    outcome.name = transfer.name;
    outcome.packet = 1;
    outcome.packets = packetCount(size);

    auto violation = [&](const std::string& text) {
        outcome.violations.push_back(
            transfer.name + " packet 1/" + std::to_string(outcome.packets) + ": " + text);
    };
    if (packet[0] != 0 || packet[1] != 0)
        violation("echo " + echoText(packet[0], packet[1]) + " in a first packet, expected 00 00");
    // The three checks exclude one another. The last one scans from the name's zero byte to the
    // end of the name field, so stale characters behind a short name are reported.
    if (end == field.end())
        violation("command name fills its field with no zero byte");
    else if (transfer.name.empty())
        violation("empty command name");
    else if (auto at = firstNonZero(packet.first(nameAt + nameField), nameAt + (end - field.begin())))
        violation("byte " + std::to_string(*at) + " after the command name is " + hexByte(packet[*at]));
    // Refused before current_ is set. This also guarantees finish at least one byte to look at.
    if (size == 0) {
        violation("payload length 0 leaves no room for the terminating zero byte");
        return outcome;
    }

    // A size of 20 fills bytes 27 to 46 and leaves 47 to 59 as padding that must be zero; a size
    // of 33 or more reaches the packet's end and leaves no padding.
    std::size_t chunk = std::min<std::size_t>(size, firstChunk);
    transfer.bytes.assign(packet.begin() + firstPayloadAt, packet.begin() + firstPayloadAt + chunk);
    if (auto at = firstNonZero(packet, firstPayloadAt + chunk))
        violation("padding byte " + std::to_string(*at) + " is " + hexByte(packet[*at]));
    transfer.packets = 1;
    transfer.echo = nextEcho();
    outcome.accepted = true;
    outcome.echo = transfer.echo;
    current_ = std::move(transfer);
    // The local size is compared because transfer has been moved from. A payload of up to 33 bytes
    // completes here.
    if (current_->bytes.size() == size)
        finish(outcome);
    return outcome;
}

CliTransfer::Outcome CliTransfer::later(std::span<const std::uint8_t, packetSize> packet)
{
    Outcome outcome;
    if (packet[2] != 0) {
        outcome.violations.push_back("byte 2 is " + hexByte(packet[2]) + ", neither 0x14 nor 0");
        current_.reset();
        return outcome;
    }
    if (!current_) {
        outcome.violations.push_back(
            "packet with echo " + echoText(packet[0], packet[1]) + " while no transfer is in progress");
        return outcome;
    }
    Transfer& transfer = *current_;
    outcome.name = transfer.name;
    outcome.packet = transfer.packets + 1;
    outcome.packets = packetCount(transfer.size);
    std::string where = transfer.name + " packet " + std::to_string(outcome.packet) + "/"
        + std::to_string(outcome.packets) + ": ";
    // A wrong echo ends the transfer, so even a corrected repeat of this packet is refused and the
    // sender must begin again with a first packet.
    if (packet[0] != transfer.echo[0] || packet[1] != transfer.echo[1]) {
        outcome.violations.push_back(where + "echo " + echoText(packet[0], packet[1]) + ", expected "
            + echoText(transfer.echo[0], transfer.echo[1]));
        current_.reset();
        return outcome;
    }

    // At least one byte is still missing here, because a transfer that has all its bytes is
    // cleared by finish at once.
    std::size_t chunk = std::min<std::size_t>(transfer.size - transfer.bytes.size(), laterChunk);
    transfer.bytes.append(packet.begin() + laterPayloadAt, packet.begin() + laterPayloadAt + chunk);
    if (auto at = firstNonZero(packet, laterPayloadAt + chunk))
        outcome.violations.push_back(
            where + "padding byte " + std::to_string(*at) + " is " + hexByte(packet[*at]));
    ++transfer.packets;
    transfer.echo = nextEcho();
    outcome.accepted = true;
    outcome.echo = transfer.echo;
    // finish resets current_, so the reference transfer must not be used after this call.
    if (transfer.bytes.size() == transfer.size)
        finish(outcome);
    return outcome;
}

void CliTransfer::finish(Outcome& outcome)
{
    // The bytes are moved out first, since the reset destroys the transfer that owns them.
    std::string bytes = std::move(current_->bytes);
    current_.reset();
    outcome.complete = true;
    if (bytes.back() != '\0')
        outcome.violations.push_back(outcome.name + ": payload does not end with a zero byte");
    // The last byte is removed whatever its value, so a zero found by the search below lies inside
    // the payload.
    bytes.pop_back();
    if (auto zero = bytes.find('\0'); zero != std::string::npos)
        outcome.violations.push_back(
            outcome.name + ": zero byte inside the payload at offset " + std::to_string(zero));
    outcome.payload = std::move(bytes);
}

// Non-zero, two different bytes, new for every packet: a sender that copies
// anything but the last reply's bytes, in their order, is caught.
CliTransfer::Echo CliTransfer::nextEcho()
{
    std::uint8_t high, low;
    do {
        // From 0x1234 the first step gives 0x1345, echo 13 45. The step is odd, so the 16-bit
        // token runs through all 65536 values before one repeats; the loop skips those with a zero
        // byte or two equal bytes.
        token_ = static_cast<std::uint16_t>(token_ + 0x0111);
        high = static_cast<std::uint8_t>(token_ >> 8);
        low = static_cast<std::uint8_t>(token_);
    } while (high == 0 || low == 0 || high == low);
    return { high, low };
}

}  // namespace tyx::sim
