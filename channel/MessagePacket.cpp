/*
 * Fills and reads the fixed-size packets of the channel. Both builders clear the whole packet
 * first, so reserved fields and the unused payload are zero, and payloadText can find the end of a
 * request's text without looking at payloadLength. That length counts the text without its
 * terminating zero, and headerLength covers the header struct alone, not clientPID.
 */
#include "channel/tyxMessagePacket.h"

#include <cstring>

namespace tyx::channel {

namespace {

constexpr uint8_t headerSize = sizeof(_TYX_MESSAGE_HEADER);
constexpr uint32_t statusSize = sizeof(uint64_t);

}  // namespace

bool buildRequest(_TYX_MESSAGE_PACKET& packet, uint16_t messageCode, int32_t clientPID, std::string_view text)
{
    if (text.size() > maxRequestText)
        return false;
    std::memset(&packet, 0, sizeof packet);
    packet.header.headerLength = headerSize;
    packet.header.messageCode = messageCode;
    packet.header.payloadLength = static_cast<uint32_t>(text.size());
    packet.clientPID = clientPID;
    std::memcpy(packet.payload, text.data(), text.size());
    return true;
}

void buildReply(_TYX_MESSAGE_PACKET& packet, int status)
{
    std::memset(&packet, 0, sizeof packet);
    packet.header.headerLength = headerSize;
    packet.header.payloadLength = statusSize;
    // Through uint32_t, so a negative status is not sign-extended: -1 travels as
    // 0x00000000FFFFFFFF, and replyStatus turns it back into -1.
    uint64_t value = static_cast<uint32_t>(status);
    std::memcpy(packet.payload, &value, sizeof value);
}

int replyStatus(const _TYX_MESSAGE_PACKET& packet)
{
    // Unaligned in the packed packet, so copied out.
    uint64_t value = 0;
    std::memcpy(&value, packet.payload, sizeof value);
    return static_cast<int>(static_cast<uint32_t>(value));
}

std::string_view payloadText(const _TYX_MESSAGE_PACKET& packet)
{
    return std::string_view(packet.payload, strnlen(packet.payload, payloadSize));
}

}  // namespace tyx::channel
