// A caller built to the channel's two-argument interface, as such a caller
// declares it: without the channel's header, whose waiting form would take
// the call otherwise.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "channel/tyxMessagePacket.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

// Declared by hand, so the test program links only while both functions exist with exactly these
// parameters; a third parameter with a default value in the channel's header wouldn't do.
bool tyxCreatePipe(const char* path);
bool tyxWritePipe(const char* path, _TYX_MESSAGE_PACKET* packet);

namespace {

using Clock = std::chrono::steady_clock;

TEST(PipeInterface, TheTwoArgumentWriteTriesOnceAndWritesOnlyAFifoOfOurs)
{
    tyx::test::LogCapture log;
    tyx::test::TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_TRUE(tyxCreatePipe(fifo.c_str()));
    // Needs no initial value: buildRequest writes all 4096 bytes.
    _TYX_MESSAGE_PACKET sent;
    tyx::channel::buildRequest(sent, tyx::channel::testEventCode, 4711, "708");

    Clock::time_point start = Clock::now();
    EXPECT_FALSE(tyxWritePipe(fifo.c_str(), &sent)) << "no reader";
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << "one try at the open";

    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // The same call as above now succeeds, so the missing reader was the only reason for the
    // failure.
    ASSERT_TRUE(tyxWritePipe(fifo.c_str(), &sent));
    _TYX_MESSAGE_PACKET received {};
    ASSERT_EQ(read(reader, &received, sizeof received), 4096);
    EXPECT_EQ(std::memcmp(&sent, &received, sizeof sent), 0);

    const std::string link = dir.file("link");
    ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
    EXPECT_FALSE(tyxWritePipe(link.c_str(), &sent)) << "a link is not followed";
    char byte;
    // The reader is still open, so a followed link would have delivered a packet; 0 or -1 means
    // the FIFO is empty.
    EXPECT_LE(read(reader, &byte, 1), 0) << "nothing reached the FIFO behind the link";
    close(reader);

    if (geteuid() != 0)
        GTEST_SKIP() << "a FIFO of another user needs root to make";
    ASSERT_EQ(chown(fifo.c_str(), 1, 1), 0);
    // Opened as root after the change of owner, so a reader is there and only the owner can be the
    // reason to refuse.
    reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(tyxWritePipe(fifo.c_str(), &sent)) << "a FIFO of another user";
    EXPECT_LE(read(reader, &byte, 1), 0);
    close(reader);
}

}  // namespace
