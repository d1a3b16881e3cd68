#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "channel/tyxMessagePacket.h"
#include "channel/tyxPipeChannel.h"

namespace {

using namespace tyx::channel;

const unsigned char* bytes(const _TYX_MESSAGE_PACKET& packet)
{
    return reinterpret_cast<const unsigned char*>(&packet);
}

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
    const std::pair<int, int> listed[] = {
        { 708, 1 },
        { 356, 2 }, { 359, 2 }, { 360, 2 }, { 434, 2 }, { 435, 2 },
        { 678, 3 }, { 680, 3 },
        { 383, 4 }, { 384, 4 }, { 385, 4 }, { 386, 4 }, { 388, 4 }, { 390, 4 },
        { 397, 5 }, { 398, 5 }, { 538, 5 }, { 539, 5 }, { 540, 5 }, { 681, 5 }, { 683, 5 },
        { 1179, 5 }, { 1180, 5 }, { 1181, 5 }, { 1182, 5 }, { 1183, 5 },
    };
    int mapped = 0;
    for (auto [id, type] : listed)
        EXPECT_EQ(getEventType(id), type) << id;
    for (int id = -2000; id <= 2000; ++id)
        mapped += getEventType(id) != -1;
    EXPECT_EQ(mapped, static_cast<int>(std::size(listed))) << "no id outside the table has a type";
    for (int id : { 0, 357, 679, 389, 1184, 1178, -708, INT32_MIN, INT32_MAX })
        EXPECT_EQ(getEventType(id), -1) << id;
}

}  // namespace
