#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The one packet of the named-pipe channel, in both directions: 4096 bytes,
// no gaps, little-endian, built from zero bytes.
#pragma pack(push, 1)
struct _TYX_MESSAGE_HEADER {
    uint8_t headerLength;
    uint16_t reserved;
    uint16_t messageCode;
    uint32_t payloadLength;
};

struct _TYX_MESSAGE_PACKET {
    _TYX_MESSAGE_HEADER header;
    int32_t clientPID;
    uint32_t reserved;
    char payload[4079];
};
#pragma pack(pop)

static_assert(std::endian::native == std::endian::little, "the packet is little-endian in memory");
static_assert(sizeof(_TYX_MESSAGE_HEADER) == 9);
static_assert(sizeof(_TYX_MESSAGE_PACKET) == 4096);
static_assert(offsetof(_TYX_MESSAGE_PACKET, clientPID) == 9);
static_assert(offsetof(_TYX_MESSAGE_PACKET, reserved) == 13);
static_assert(offsetof(_TYX_MESSAGE_PACKET, payload) == 17);

namespace tyx::channel {

inline constexpr size_t packetSize = sizeof(_TYX_MESSAGE_PACKET);
inline constexpr size_t payloadSize = sizeof(_TYX_MESSAGE_PACKET::payload);
// The payload always keeps the request text's terminating zero.
inline constexpr size_t maxRequestText = payloadSize - 1;

inline constexpr uint16_t jsonPacketCode = 0x100;
inline constexpr uint16_t jsonFileCode = 0x101;
inline constexpr uint16_t testEventCode = 0x102;

// A zero-filled request carrying text; false (packet untouched) when the
// text is longer than maxRequestText.
bool buildRequest(
    _TYX_MESSAGE_PACKET& packet, uint16_t messageCode, int32_t clientPID, std::string_view text);

// A zero-filled reply carrying status as an unsigned 64-bit value (the int
// in the low 32 bits).
void buildReply(_TYX_MESSAGE_PACKET& packet, int status);

// The low 32 bits of the reply's status.
int replyStatus(const _TYX_MESSAGE_PACKET& packet);

// The payload as text: up to its first zero byte, never past the field.
std::string_view payloadText(const _TYX_MESSAGE_PACKET& packet);

}  // namespace tyx::channel
