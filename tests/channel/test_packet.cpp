/*
 * Checks the 4096-byte packet that tools and daemon exchange, at the level of single bytes, and
 * the table that maps event ids to types. The layout tests run the builders on packets filled with
 * a nonzero pattern, so a byte left unset shows up as stale. Fields are read back through readLe
 * and bytes rather than through the struct's members, so a changed offset, width or padding fails
 * here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "channel/tyxMessagePacket.h"
#include "channel/tyxPipeChannel.h"

namespace {

using namespace tyx::channel;

const unsigned char* bytes(const _TYX_MESSAGE_PACKET& packet)
{
    return reinterpret_cast<const unsigned char*>(&packet);
}

// Puts the bytes together lowest first, so 04 03 02 01 at offset 9 gives 0x01020304 whatever the
// host's byte order. Width may be at most 4, the size of the result.
uint32_t readLe(const _TYX_MESSAGE_PACKET& packet, size_t offset, size_t width)
{
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value |= static_cast<uint32_t>(bytes(packet)[offset + i]) << (8 * i);
    return value;
}

TEST(MessagePacket, RequestLayoutByteByByte)
{
    _TYX_MESSAGE_PACKET packet;
    std::memset(&packet, 0xAA, sizeof packet);
    ASSERT_TRUE(buildRequest(packet, testEventCode, 0x01020304, "385 0123456789ABCDEF"));
    EXPECT_EQ(readLe(packet, 0, 1), 9u);
    EXPECT_EQ(readLe(packet, 1, 2), 0u);
    EXPECT_EQ(readLe(packet, 3, 2), 0x102u);
    // The length counts the text without its terminator: 3 + 1 + 16 = 20 characters.
    EXPECT_EQ(readLe(packet, 5, 4), 20u);
    EXPECT_EQ(readLe(packet, 9, 4), 0x01020304u);
    EXPECT_EQ(readLe(packet, 13, 4), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes(packet)) + 17), "385 0123456789ABCDEF");
    for (size_t i = 17 + 20; i < 4096; ++i)
        ASSERT_EQ(bytes(packet)[i], 0) << "byte " << i;
}

TEST(MessagePacket, RequestTextUpTo4078BytesKeepsItsTerminator)
{
    _TYX_MESSAGE_PACKET packet;
    // The payload starts at byte 17, which leaves 4096 - 17 = 4079 bytes: 4078 of text and the NUL
    // at byte 4095.
    std::string longest(4078, 'x');
    ASSERT_TRUE(buildRequest(packet, jsonPacketCode, 7, longest));
    EXPECT_EQ(bytes(packet)[4094], 'x');
    EXPECT_EQ(bytes(packet)[4095], 0);
    EXPECT_EQ(payloadText(packet), longest);

    std::memset(&packet, 0x55, sizeof packet);
    EXPECT_FALSE(buildRequest(packet, jsonPacketCode, 7, longest + "x"));
    EXPECT_EQ(bytes(packet)[0], 0x55) << "a refused text leaves the packet alone";
}

TEST(MessagePacket, PayloadTextNeverRunsPastTheField)
{
    _TYX_MESSAGE_PACKET packet;
    // No NUL anywhere in the field, so only its size can end the text.
    std::memset(&packet, 'y', sizeof packet);
    EXPECT_EQ(payloadText(packet).size(), 4079u);
    packet.payload[3] = '\0';
    EXPECT_EQ(payloadText(packet), "yyy");
}

TEST(MessagePacket, ReplyLayoutAndStatus)
{
    _TYX_MESSAGE_PACKET packet;
    std::memset(&packet, 0xAA, sizeof packet);
    buildReply(packet, 1);
    EXPECT_EQ(readLe(packet, 0, 1), 9u);
    EXPECT_EQ(readLe(packet, 3, 2), 0u);
    EXPECT_EQ(readLe(packet, 5, 4), 8u);
    EXPECT_EQ(readLe(packet, 9, 4), 0u);
    EXPECT_EQ(readLe(packet, 17, 4), 1u);
    EXPECT_EQ(readLe(packet, 21, 4), 0u) << "upper half of the 64-bit status";
    for (size_t i = 25; i < 4096; ++i)
        ASSERT_EQ(bytes(packet)[i], 0) << "byte " << i;
    for (int status : { 0, 1, 2, 7, -1 }) {
        buildReply(packet, status);
        EXPECT_EQ(replyStatus(packet), status);
    }
    // Only the low 32 bits count.
    packet.payload[4] = 1;
    EXPECT_EQ(replyStatus(packet), -1);
}

TEST(EventTypes, EveryIdOfTheTable)
{
    const struct {
        int type;
        std::vector<int> ids;
    } table[] = {
        { 1, { 708 } },
        { 2, { 356, 359, 360, 434, 435 } },
        { 3, { 678, 680 } },
        { 4, { 383, 384, 385, 386, 388, 390 } },
        { 5, { 397, 398, 538, 539, 540, 681, 683, 1179, 1180, 1181, 1182, 1183 } },
    };
    size_t listed = 0;
    for (const auto& row : table) {
        for (int id : row.ids)
            EXPECT_EQ(getEventType(id), row.type) << id;
        listed += row.ids.size();
    }
    // Counts over a wide range, so an id that has a type but no place in the table makes mapped
    // larger than the 26 listed.
    size_t mapped = 0;
    for (int id = -2000; id <= 2000; ++id)
        mapped += getEventType(id) != -1;
    EXPECT_EQ(mapped, listed) << "no id outside the table has a type";
    for (int id : { 0, 357, 679, 389, 1184, 1178, -708, INT32_MIN, INT32_MAX })
        EXPECT_EQ(getEventType(id), -1) << id;
}

}  // namespace
