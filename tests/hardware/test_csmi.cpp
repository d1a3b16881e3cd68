/*
 * Checks the byte layout of the control requests sent to a SAS controller node, and what callers
 * get back. The query functions run against a fake device that records their blocks, and the
 * expected bytes are built from header() plus a payload. Returned blocks belong to the caller, so
 * the tests hold them in Owned. Controller numbers are sent relative to the first one a query has
 * seen, which is state that outlives a single test.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <cerrno>

#include "hardware/ScsiTransport.h"
#include "tests/hardware/ReplyBytes.h"
#include "tests/support/FakeScsiDevice.h"

namespace {

using tyx::test::Bytes;
using tyx::test::FakeScsiDevice;
using tyx::test::Owned;

const char* node = "/dev/fictsas0";

// The little-endian header: controller number, request length, return
// code 0, time-out 60 s, direction 0 and two reserved bytes.
Bytes header(uint32_t controller, uint32_t length)
{
    Bytes h(20, 0);
    // Low byte first: a length of 24488 (5FA8h) becomes A8 5F 00 00 at offset 4.
    for (int i = 0; i < 4; ++i) {
        h[i] = static_cast<uint8_t>(controller >> (8 * i));
        h[4 + i] = static_cast<uint8_t>(length >> (8 * i));
    }
    h[12] = 60;
    return h;
}

// The first count bytes of a recorded block; count must not exceed the block's size.
Bytes sent(const tyx::test::ControlCall& call, size_t count)
{
    return Bytes(call.block.begin(), call.block.begin() + count);
}

// Each query keeps its own base, so each is used in one test only.
TEST(Csmi, LocationRequestsCountControllersFromTheFirstSeen)
{
    FakeScsiDevice device;
    device.addNode(node);
    // The first call makes 3 the base and is sent as 0, so controller 5 goes out as 2. The
    // argument 0x101 keeps just its low byte, 0x01.
    Owned<unsigned char> first(SasGetLocation(3, node, 0x101, 2, 3, 4));
    Owned<unsigned char> later(SasGetLocation(5, node, 1, 2, 3, 4));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(later, nullptr);
    // 20 header bytes plus the 24488 announced in the length field. The usable size may exceed
    // what was requested, hence >=.
    EXPECT_GE(malloc_usable_size(first.get()), 24508u);
    auto calls = device.controlCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].code, 0xCC770025u);
    EXPECT_EQ(
        sent(calls[0], 28), tyx::test::join({ header(0, 24488), { 0x01, 0x02, 0x03, 0x04, 0, 0, 96, 0 } }));
    EXPECT_EQ(sent(calls[1], 20), header(2, 24488));
    EXPECT_EQ(device.openFlags(), (std::vector<int> { O_RDONLY, O_RDONLY }));
    EXPECT_EQ(device.closes(), 2);
}

TEST(Csmi, ScsiAddressTakesUpToEightHexadecimalPairs)
{
    FakeScsiDevice device;
    device.addNode(node);
    // The temporary frees each result at once, since the test looks at the requests alone.
    for (const char* address : std::initializer_list<const char*> { "5000c500a1b2c3d4", "5000c5", nullptr })
        Owned<unsigned char>(SasGetScsiAddress(7, node, address));
    auto calls = device.controlCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].code, 0xCC770021u);
    EXPECT_EQ(sent(calls[0], 28),
        tyx::test::join({ header(0, 20), { 0x50, 0x00, 0xC5, 0x00, 0xA1, 0xB2, 0xC3, 0xD4 } }));
    // Three pairs fill three bytes and the rest stay zero; a null address gives eight zeros.
    EXPECT_EQ(sent(calls[1], 28), tyx::test::join({ header(0, 20), { 0x50, 0x00, 0xC5, 0, 0, 0, 0, 0 } }));
    EXPECT_EQ(sent(calls[2], 28), tyx::test::join({ header(0, 20), Bytes(8, 0) }));
}

TEST(Csmi, ConfigAndConnectorRequestsAndTheirFailures)
{
    FakeScsiDevice device;
    device.addNode(node);
    Owned<unsigned char> config(SasGetHbaConfig(1, node));
    Owned<unsigned char> connector(SasGetHbaConnector(2, node));
    ASSERT_NE(config, nullptr);
    ASSERT_NE(connector, nullptr);
    // The block is far larger than the 20 + 180 bytes that the request announces.
    EXPECT_GE(malloc_usable_size(config.get()), 16384u);
    auto calls = device.controlCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].code, 0xCC770002u);
    EXPECT_EQ(sent(calls[0], 20), header(0, 180));
    EXPECT_EQ(calls[1].code, 0xCC770024u);
    EXPECT_EQ(sent(calls[1], 20), header(0, 1152));

    // A rejected request returns null but still closes the node, making three closes. A node that
    // cannot be opened adds neither a request nor a close, so both counts stay at three.
    device.answerControl(node, -1, EINVAL);
    EXPECT_EQ(SasGetHbaConfig(1, node), nullptr);
    EXPECT_EQ(device.closes(), 3);
    EXPECT_EQ(SasGetHbaConnector(2, "/dev/missing"), nullptr);
    EXPECT_EQ(device.controlCalls().size(), 3u);
    EXPECT_EQ(device.closes(), 3);
}

}  // namespace
