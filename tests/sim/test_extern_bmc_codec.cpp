/*
 * Checks the byte format spoken between QEMU and the simulated RMC, without any socket. Bodies are
 * escaped and ended by the encoder, and the decoder turns a stream back into frames, which are
 * then parsed as requests or described as control commands. Expected bytes are mostly written out
 * by hand, so encoder and decoder cannot agree on a shared mistake. Spoiled input is always
 * followed by a good request, to show that the decoder finds the next frame again.
 */
#include <gtest/gtest.h>

#include "sim/rmc/ExternBmcCodec.h"

namespace {

using tyx::sim::ExternDecoder;
using tyx::sim::ExternFrame;
using tyx::sim::ExternRequest;
using tyx::sim::IpmiReply;
using Bytes = std::vector<std::uint8_t>;

// Feeds everything at once to a new decoder. Bytes after the last end marker yield no frame and
// are lost with the decoder.
std::vector<ExternFrame> decode(const Bytes& stream)
{
    ExternDecoder decoder;
    std::vector<ExternFrame> frames;
    decoder.feed(stream, frames);
    return frames;
}

// Get Device ID as QEMU forwards it: msgid 5, netfn 0x06 lun 0, cmd 0x01.
const Bytes getDeviceId { 0x05, 0x18, 0x01, 0xE2, 0xA0 };

TEST(ExternBmcCodec, EscapesTheThreeSpecialBytesAndEndsTheFrame)
{
    // 0xA0, 0xA1 and 0xAA travel as 0xAA followed by the byte with 0x10 added. 0xB0 and 0xBA are
    // here because they look like such second halves, yet must pass unchanged when no 0xAA
    // precedes them.
    Bytes body { 0x01, 0xA0, 0xA1, 0xAA, 0xB0, 0xBA };
    EXPECT_EQ(tyx::sim::encodeExternFrame(body, false),
        (Bytes { 0x01, 0xAA, 0xB0, 0xAA, 0xB1, 0xAA, 0xBA, 0xB0, 0xBA, 0xA0 }));
    // The second argument selects the end marker: 0xA1 for a control frame, 0xA0 for a message.
    EXPECT_EQ(tyx::sim::encodeExternFrame(Bytes { 0xFF, 0x01 }, true), (Bytes { 0xFF, 0x01, 0xA1 }));

    // Every byte value survives the way there and back.
    Bytes all;
    // The counter is wider than a byte, since an 8-bit one would wrap before reaching 256 and the
    // loop would not end.
    for (unsigned b = 0; b < 256; ++b)
        all.push_back(static_cast<std::uint8_t>(b));
    auto frames = decode(tyx::sim::encodeExternFrame(all, false));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes, all);
    EXPECT_FALSE(frames[0].control);
}

TEST(ExternBmcCodec, ChecksumMakesTheSumZero)
{
    // 0x05 + 0x18 + 0x01 is 0x1E, and 0xE2 brings it to 0x100, whose low byte is 0. In the last
    // case the sum 0x201 keeps only 0x01, so 0xFF completes it.
    EXPECT_EQ(tyx::sim::externChecksum(Bytes { 0x05, 0x18, 0x01 }), 0xE2);
    EXPECT_EQ(tyx::sim::externChecksum(Bytes {}), 0x00);
    EXPECT_EQ(tyx::sim::externChecksum(Bytes { 0xFF, 0xFF, 0x03 }), 0xFF);
}

TEST(ExternBmcCodec, SplitsAStreamInAnyPiecesIntoFramesInOrder)
{
    // What QEMU sends on connecting, then a request with escaped data bytes.
    Bytes data { 0xA0, 0x00, 0xAA };
    // The second byte holds the netfn in its upper six bits and the lun in the lower two: 0x3A and
    // 1 give 0xE9.
    Bytes body { 0x09, 0x3A << 2 | 1, 0x80 };
    body.insert(body.end(), data.begin(), data.end());
    body.push_back(tyx::sim::externChecksum(body));
    Bytes stream { 0xFF, 0x01, 0xA1, 0x08, 0x3F, 0xA1 };
    auto message = tyx::sim::encodeExternFrame(body, false);
    stream.insert(stream.end(), message.begin(), message.end());
    stream.insert(stream.end(), getDeviceId.begin(), getDeviceId.end());

    // Pieces of one byte cut every escape pair in two, so the decoder has to remember a pending
    // 0xAA between calls. The last size passes the whole stream in one call.
    for (std::size_t piece : { std::size_t { 1 }, std::size_t { 2 }, std::size_t { 5 }, stream.size() }) {
        SCOPED_TRACE(piece);
        ExternDecoder decoder;
        std::vector<ExternFrame> frames;
        for (std::size_t at = 0; at < stream.size(); at += piece)
            decoder.feed(std::span(stream).subspan(at, std::min(piece, stream.size() - at)), frames);
        EXPECT_FALSE(decoder.partial());
        // Two control frames and two messages, in the order they were sent.
        ASSERT_EQ(frames.size(), 4u);
        EXPECT_TRUE(frames[0].control);
        EXPECT_EQ(tyx::sim::describeExternControl(frames[0]), "version 1");
        EXPECT_EQ(tyx::sim::describeExternControl(frames[1]), "capabilities 0x3f");

        std::string error;
        auto request = tyx::sim::parseExternRequest(frames[2], error);
        ASSERT_TRUE(request) << error;
        EXPECT_EQ(request->msgid, 0x09);
        EXPECT_EQ(request->netfn, 0x3A);
        EXPECT_EQ(request->lun, 1);
        EXPECT_EQ(request->cmd, 0x80);
        EXPECT_EQ(request->data, data);

        request = tyx::sim::parseExternRequest(frames[3], error);
        ASSERT_TRUE(request) << error;
        EXPECT_EQ(request->netfn, 0x06);
        EXPECT_EQ(request->cmd, 0x01);
        EXPECT_TRUE(request->data.empty());
    }

    ExternDecoder decoder;
    std::vector<ExternFrame> frames;
    // Stops right after an escape byte, so there is neither a frame nor an end, and partial has to
    // say so.
    decoder.feed(Bytes { 0x05, 0xAA }, frames);
    EXPECT_TRUE(frames.empty());
    EXPECT_TRUE(decoder.partial());
}

TEST(ExternBmcCodec, RefusesSpoiledFramesAndGoesOnWithTheNext)
{
    Bytes tooLong(700, 0x11);
    tooLong.push_back(0xA0);
    // Each stream has one defect. The short frame even has a correct checksum (0x05 + 0x18 + 0xE3
    // is 0x100), so only its length can be refused, and the control case is a valid request with
    // the wrong end marker.
    struct Case {
        const char* what;
        Bytes stream;
        std::string error;
    } cases[] = {
        { "checksum", { 0x05, 0x18, 0x01, 0xE3, 0xA0 }, "checksum 0xe3, expected 0xe2" },
        { "short", { 0x05, 0x18, 0xE3, 0xA0 }, "frame of 3 bytes" },
        { "empty", { 0xA0 }, "frame of 0 bytes" },
        { "escape at the end", { 0x05, 0x18, 0x01, 0xE2, 0xAA, 0xA0 },
            "escape byte before the end of the frame" },
        { "overflow", tooLong, "frame longer than 512 bytes" },
        { "control", { 0x05, 0x18, 0x01, 0xE2, 0xA1 }, "control frame" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes stream = c.stream;
        stream.insert(stream.end(), getDeviceId.begin(), getDeviceId.end());
        auto frames = decode(stream);
        // A spoiled frame is still handed out, in its place before the good one; it is
        // parseExternRequest that turns it down with the reason.
        ASSERT_EQ(frames.size(), 2u);
        std::string error;
        EXPECT_FALSE(tyx::sim::parseExternRequest(frames[0], error));
        EXPECT_EQ(error, c.error);
        error.clear();
        EXPECT_TRUE(tyx::sim::parseExternRequest(frames[1], error)) << error;
    }
}

TEST(ExternBmcCodec, ResponseAnswersTheRequestWithCompletionCodeDataAndChecksum)
{
    ExternRequest request { 0x07, 0x06, 2, 0x01, {} };
    IpmiReply reply { 0x00, { 0x20, 0xA1, 0x01 }, 0 };
    auto stream = tyx::sim::encodeExternResponse(request, reply);
    // netfn 0x07 lun 2 is 0x1E; the data byte 0xA1 goes escaped.
    EXPECT_EQ(stream, (Bytes { 0x07, 0x1E, 0x01, 0x00, 0x20, 0xAA, 0xB1, 0x01, 0x18, 0xA0 }));
    // A checksum of 0xA0 goes escaped too.
    EXPECT_EQ(tyx::sim::encodeExternResponse({ 0x01, 0x06, 0, 0x01, {} }, { 0x00, { 0x41 }, 0 }),
        (Bytes { 0x01, 0x1C, 0x01, 0x00, 0x41, 0xAA, 0xB1, 0xA0 }));

    // An "invalid command" answer to an even netfn; data past the limit is cut.
    request = { 0xA0, 0x3A, 0, 0x81, {} };
    // 400 bytes are more than a reply may carry, so the encoder has to cut them.
    reply = { 0xC1, Bytes(400, 0x41), 0 };
    auto frames = decode(tyx::sim::encodeExternResponse(request, reply));
    ASSERT_EQ(frames.size(), 1u);
    const auto& bytes = frames[0].bytes;
    // Four bytes come before the data (msgid, netfn with lun, command, completion code) and the
    // checksum follows it.
    ASSERT_EQ(bytes.size(), 4 + tyx::sim::maxReplyData + 1);
    EXPECT_EQ(bytes[0], 0xA0);
    EXPECT_EQ(bytes[1], 0x3B << 2);
    EXPECT_EQ(bytes[2], 0x81);
    EXPECT_EQ(bytes[3], 0xC1);
    // The checksum has to cover the data as cut, not the 400 bytes that were passed in.
    EXPECT_EQ(tyx::sim::externChecksum(std::span(bytes).first(bytes.size() - 1)), bytes.back());
}

TEST(ExternBmcCodec, DescribesOtherControlCommandsByTheirBytes)
{
    // 0x04 is neither the version nor the capabilities command, so the text falls back to the raw
    // bytes, and to "(none)" for an empty frame.
    EXPECT_EQ(tyx::sim::describeExternControl({ true, { 0x04 }, false, false }), "bytes 0x04");
    EXPECT_EQ(tyx::sim::describeExternControl({ true, {}, false, false }), "bytes (none)");
}

}  // namespace
