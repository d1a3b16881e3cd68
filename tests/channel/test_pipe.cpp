/*
 * Tests the FIFO layer below the server: creating a FIFO, sending one packet through it and
 * reading it back, with real FIFOs in a temporary folder. Reads that need a writer, and writes
 * expected to block, run on a second thread while the test works the other end. Time limits come
 * from shared wait settings, which Pipes sets before a test and clears after it. The tests also
 * fix what is refused: links, regular files, FIFOs of another owner and incomplete packets.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <string>

#include "channel/internal/ChannelSeam.h"
#include "channel/tyxPipeChannel.h"
#include "tests/channel/OpenDescriptors.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waiting.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Uses lstat, so a link is reported as a link and not as what it points to. A missing path fails
// the test and gives 0, which is no FIFO.
mode_t modeOf(const std::string& path)
{
    struct stat status { };
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode;
}

_TYX_MESSAGE_PACKET requestPacket(const std::string& text)
{
    _TYX_MESSAGE_PACKET packet;
    tyx::channel::buildRequest(packet, tyx::channel::testEventCode, 4711, text);
    return packet;
}

class Pipes : public ::testing::Test {
protected:
    void SetUp() override { tyx::channel::setPipeWaitsForTest(0ms, 2s); }
    // The waits are shared by the whole program and would outlive the fixture; FifoPaths below
    // expects 5 s and 300 s.
    void TearDown() override { tyx::channel::setPipeWaitsForTest(0ms, 0ms); }

    // tyxReadPipe on a thread of its own, started before the writer comes.
    std::future<std::pair<bool, _TYX_MESSAGE_PACKET>> readLater(const std::string& path)
    {
        // The path is copied into the thread. The future of std::async waits in its destructor, so
        // the thread can't outlive the test; the 2 s read wait bounds that.
        auto reading = std::async(std::launch::async, [path] {
            _TYX_MESSAGE_PACKET packet {};
            bool read = tyxReadPipe(path.c_str(), &packet);
            return std::make_pair(read, packet);
        });
        return reading;
    }

    tyx::test::LogCapture log { "Info", true };
    tyx::test::TempDir dir;
    // Needs dir, so it must stay declared after it.
    std::string fifo = dir.file("fifo");
};

TEST_F(Pipes, CreatedFifosAreMode0600WhateverTheUmask)
{
    // With 0777 the umask takes every permission bit from a new FIFO, so 0600 can't come from the
    // mode given at creation alone.
    for (mode_t mask : { 0000, 0022, 0777 }) {
        mode_t previous = umask(mask);
        bool made = tyxCreatePipe(fifo.c_str());
        // Put back before the assertion, which would otherwise leave the whole process with the
        // test's umask.
        umask(previous);
        ASSERT_TRUE(made) << "umask " << std::oct << mask;
        EXPECT_TRUE(S_ISFIFO(modeOf(fifo)));
        EXPECT_EQ(modeOf(fifo) & 07777, 0600u) << "umask " << std::oct << mask;
        unlink(fifo.c_str());
    }
    EXPECT_TRUE(log.contains("TYX_MSGINFRA: Creation of Pipe " + fifo + " is successfull."));
}

TEST_F(Pipes, CreatingOverAnExistingPathFails)
{
    ASSERT_TRUE(tyxCreatePipe(fifo.c_str()));
    EXPECT_FALSE(tyxCreatePipe(fifo.c_str()));
    EXPECT_TRUE(log.hasLine("[DEBUG]", "TYX_MSGINFRA: Creation of Pipe " + fifo + " failed.\n"));
}

TEST_F(Pipes, APacketCrossesWhole)
{
    ASSERT_TRUE(tyxCreatePipe(fifo.c_str()));
    auto reading = readLater(fifo);
    _TYX_MESSAGE_PACKET sent = requestPacket("708");
    // The reader's thread may not have opened the FIFO yet, and tyxWritePipe would try only once.
    ASSERT_TRUE(tyx::channel::writePipe(fifo.c_str(), &sent, 2s)) << "waits for the reader to come";
    auto [read, received] = reading.get();
    ASSERT_TRUE(read);
    EXPECT_EQ(std::memcmp(&sent, &received, sizeof sent), 0);
    EXPECT_TRUE(log.contains("TYX_MSGINFRA: 4096 bytes written on pipe =" + fifo));
}

TEST_F(Pipes, AWriterWithoutAReaderGivesUpWithinItsWait)
{
    ASSERT_TRUE(tyxCreatePipe(fifo.c_str()));
    _TYX_MESSAGE_PACKET packet = requestPacket("708");
    Clock::time_point start = Clock::now();
    EXPECT_FALSE(tyxWritePipe(fifo.c_str(), &packet));
    EXPECT_LT(Clock::now() - start, 1s) << "no wait asked for: one try";
    start = Clock::now();
    EXPECT_FALSE(tyx::channel::writePipe(fifo.c_str(), &packet, 300ms));
    EXPECT_GE(Clock::now() - start, 300ms);
    EXPECT_TRUE(log.contains("tyxWritePipe: Open of " + fifo + " failed while writing."));
}

TEST_F(Pipes, AWriteToAFullFifoWaitsForRoom)
{
    // The daemon's FIFO holds a few packets while the server is busy: one
    // more is written once it has read one, not refused.
    ASSERT_TRUE(tyxCreatePipe(fifo.c_str()));
    // O_NONBLOCK lets the reading end open without a writer; held open, it lets each write below
    // find a reader.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    int capacity = fcntl(reader, F_GETPIPE_SZ);
    ASSERT_GE(capacity, 4096);
    _TYX_MESSAGE_PACKET packet = requestPacket("708");
    // With a capacity of 65536 bytes, 65536 / 4096 = 16 packets fill the FIFO exactly.
    for (int i = 0; i < capacity / 4096; ++i)
        ASSERT_TRUE(tyxWritePipe(fifo.c_str(), &packet)) << "packet " << i;
    auto writing = std::async(std::launch::async, [&] { return tyxWritePipe(fifo.c_str(), &packet); });
    EXPECT_EQ(writing.wait_for(200ms), std::future_status::timeout) << "a full FIFO is no failure";
    _TYX_MESSAGE_PACKET received {};
    EXPECT_EQ(read(reader, &received, sizeof received), 4096);
    EXPECT_TRUE(writing.get());
    close(reader);
}

TEST_F(Pipes, TheirDescriptorsCloseOnExec)
{
    // A command the daemon runs must not inherit a FIFO: it would keep a
    // tool's reply FIFO or the daemon's open after we let go of it.
    ASSERT_TRUE(tyxCreatePipe(fifo.c_str()));
    auto reading = readLater(fifo);
    ASSERT_TRUE(tyx::test::eventually([this] { return tyx::test::descriptorsOn(fifo).size() == 1; }));
    EXPECT_TRUE(tyx::test::closesOnExec(tyx::test::descriptorsOn(fifo)[0])) << "tyxReadPipe's, while it waits";
    int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    _TYX_MESSAGE_PACKET packet = requestPacket("708");
    ASSERT_EQ(write(writer, &packet, sizeof packet), 4096);
    EXPECT_TRUE(reading.get().first);

    // tyxWritePipe's, while it waits for room in a full FIFO.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // The writer doesn't block, so the loop ends with the first write that finds no room.
    while (write(writer, &packet, sizeof packet) == 4096) { }
    auto writing = std::async(std::launch::async, [&] { return tyxWritePipe(fifo.c_str(), &packet); });
    // Three are the test's reader and writer and the one of tyxWritePipe; tyxReadPipe must have
    // closed its own by now. A failure doesn't return here, since the packet that unblocks the
    // writing thread is read further down.
    EXPECT_TRUE(tyx::test::eventually([this] { return tyx::test::descriptorsOn(fifo).size() == 3; }));
    for (int fd : tyx::test::descriptorsOn(fifo)) {
        // The test's own two were opened without O_CLOEXEC and would fail the check.
        if (fd != reader && fd != writer) {
            EXPECT_TRUE(tyx::test::closesOnExec(fd)) << "tyxWritePipe's";
        }
    }
    close(writer);
    _TYX_MESSAGE_PACKET received {};
    EXPECT_EQ(read(reader, &received, sizeof received), 4096);
    EXPECT_TRUE(writing.get());
    close(reader);
}

TEST_F(Pipes, OnlyAFifoOfOurOwnIsWrittenOrRead)
{
    _TYX_MESSAGE_PACKET packet = requestPacket("708");
    // A missing path is not made; a regular file is opened but left as it is.
    EXPECT_FALSE(tyx::channel::writePipe(fifo.c_str(), &packet, 100ms));
    EXPECT_EQ(access(fifo.c_str(), F_OK), -1);
    std::string file = dir.write("file", "keep");
    EXPECT_FALSE(tyxWritePipe(file.c_str(), &packet));
    EXPECT_EQ(tyx::test::readFile(file), "keep");
    _TYX_MESSAGE_PACKET received {};
    EXPECT_FALSE(tyxReadPipe(file.c_str(), &received));

    // A link is never followed, not even to a FIFO with a reader.
    ASSERT_TRUE(tyxCreatePipe(fifo.c_str()));
    std::string link = dir.file("link");
    ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
    // With a reader present, a write that followed the link would succeed, so the refusal is due
    // to the link.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(tyxWritePipe(link.c_str(), &packet));
    EXPECT_FALSE(tyxReadPipe(link.c_str(), &received));
    char byte;
    // 0 means no writer has the FIFO open, -1 that it is empty while one does; a byte would give
    // 1.
    EXPECT_LE(read(reader, &byte, 1), 0) << "nothing reached the FIFO behind the link";
    close(reader);

    if (geteuid() != 0)
        GTEST_SKIP() << "a FIFO of another user needs root to make";
    std::string foreign = dir.file("foreign");
    ASSERT_TRUE(tyxCreatePipe(foreign.c_str()));
    ASSERT_EQ(chown(foreign.c_str(), 1, 1), 0);
    // Again a reader, so that the owner is the only reason left to refuse the write.
    reader = open(foreign.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_FALSE(tyxWritePipe(foreign.c_str(), &packet));
    EXPECT_FALSE(tyxReadPipe(foreign.c_str(), &received));
    close(reader);
}

TEST_F(Pipes, AShortOrMissingPacketIsNoPacket)
{
    ASSERT_TRUE(tyxCreatePipe(fifo.c_str()));
    struct Case {
        const char* what;
        size_t bytes;  // written before the writer closes
    } cases[] = { { "5 bytes", 5 }, { "nothing", 0 } };
    for (const Case& c : cases) {
        auto reading = readLater(fifo);
        int writer = open(fifo.c_str(), O_WRONLY);  // waits for the reader
        ASSERT_GE(writer, 0);
        Clock::time_point start = Clock::now();
        ASSERT_EQ(write(writer, "12345", c.bytes), static_cast<ssize_t>(c.bytes));
        close(writer);
        EXPECT_FALSE(reading.get().first) << c.what;
        // Well below the 2 s read wait, so a timeout can't pass for the early end.
        EXPECT_LT(Clock::now() - start, 1s) << c.what << ": the writer's close ends the wait";
    }
}

TEST_F(Pipes, AReaderWaitsNoLongerThanItsBound)
{
    tyx::channel::setPipeWaitsForTest(0ms, 300ms);
    ASSERT_TRUE(tyxCreatePipe(fifo.c_str()));
    _TYX_MESSAGE_PACKET packet {};
    Clock::time_point start = Clock::now();
    // No writer ever opens the FIFO, so the bound has to cover the wait for one as well.
    EXPECT_FALSE(tyxReadPipe(fifo.c_str(), &packet));
    EXPECT_GE(Clock::now() - start, 300ms);
    EXPECT_TRUE(log.contains("tyxReadPipe: no packet on " + fifo + " within 300 ms."));
}

TEST_F(Pipes, AReaderThatWentFailsTheWriteWithoutASignal)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    char byte = 'S';
    // With SIGPIPE at its default action, a raised signal would end the test program.
    ASSERT_EQ(signal(SIGPIPE, SIG_DFL), SIG_DFL);
    errno = 0;
    EXPECT_EQ(tyx::channel::writeWithoutSigpipe(ends[1], &byte, 1), -1);
    EXPECT_EQ(errno, EPIPE);
    // A SIGPIPE that was blocked but left pending would be delivered as soon as the mask is put
    // back.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "the raised signal was taken back";
    sigset_t mask;
    // With a null set the mask is only read, not changed.
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_EQ(sigismember(&mask, SIGPIPE), 0) << "the thread's mask is as it was";
    close(ends[1]);
}

// Uses no fixture, so the waits seen are those in force without a test's setting; the folder set
// here is cleared again for the tests that follow.
TEST(FifoPaths, FixedUnlessATestFolderIsSet)
{
    EXPECT_EQ(tyx::channel::daemonFifoPath(), "/var/run/korvtyx");
    EXPECT_EQ(tyx::channel::replyFifoPath(4711), "/var/run/korvtyxcli4711");
    EXPECT_EQ(tyx::channel::replyOpenWait(), 5s);
    EXPECT_EQ(tyx::channel::replyReadWait(), 300s);
    tyx::channel::setFifoFolderForTest("/tmp/x");
    EXPECT_EQ(tyx::channel::daemonFifoPath(), "/tmp/x/korvtyx");
    EXPECT_EQ(tyx::channel::replyFifoPrefix(), "/tmp/x/korvtyxcli");
    tyx::channel::setFifoFolderForTest("");
    EXPECT_EQ(tyx::channel::replyFifoPrefix(), "/var/run/korvtyxcli");
}

}  // namespace
