/*
 * Runs the real server thread against FIFOs in a temporary folder and captures what it sends to
 * the RMC. A test plays the tool: it makes the reply FIFO named after a process id, writes one
 * 4096-byte request to the daemon's FIFO and reads the status from the reply FIFO, in that order.
 * Holding the captured RMC stops the server in the middle of a request, which lets tests line up
 * bytes or a stop behind it. Other tests cover how the daemon's FIFO is made, taken over and
 * removed, and starts and stops that fail or come early.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "channel/TYXServer.h"
#include "tests/channel/ChannelFixture.h"
#include "tests/channel/OpenDescriptors.h"
#include "tests/support/Waiting.h"

namespace {

using namespace std::chrono_literals;
using tyx::channel::jsonFileCode;
using tyx::channel::jsonPacketCode;
using tyx::channel::testEventCode;

constexpr const char* event538 = R"({"EventTime":"t","HostName":"h","ID":538,"Source":"X"})";

// Check answered before status: awaitReply decodes its zeroed packet even when no reply came,
// which can read as status 0.
struct Reply {
    bool answered = false;
    int status = -1;
};

class Server : public tyx::test::ChannelFixture {
protected:
    void TearDown() override
    {
        // Stop first: the base class then resets the FIFO folder and the configuration under a
        // server that still runs. Tests that call TYXServer directly leave running false and stop
        // it themselves.
        if (running)
            TYXServer::stopTYXServer();
        ChannelFixture::TearDown();
    }

    // Starts the server and waits until it reads its FIFO.
    void start()
    {
        TYXServer::initializeTYXServer();
        // Set before the wait, so TearDown stops the server even when the assertion fails.
        running = true;
        // The log keeps the text of an earlier start, so a second start in one test needs
        // log.clear() before it.
        ASSERT_TRUE(tyx::test::eventually([this] { return log.contains("fd in read="); })) << log.text();
    }
    void stop()
    {
        TYXServer::stopTYXServer();
        running = false;
    }

    // Makes the reply FIFO of pid, as the tool does.
    std::string replyFifo(int pid)
    {
        std::string path = tyx::channel::replyFifoPath(pid);
        // tyxCreatePipe fails on an existing path, so a leftover of the same process id goes
        // first.
        unlink(path.c_str());
        EXPECT_TRUE(tyxCreatePipe(path.c_str()));
        return path;
    }
    void send(uint16_t code, const std::string& text, int pid)
    {
        _TYX_MESSAGE_PACKET request;
        ASSERT_TRUE(tyx::channel::buildRequest(request, code, pid, text));
        // Tries the open once, so the server must be reading already.
        ASSERT_TRUE(tyxWritePipe(daemonFifo().c_str(), &request));
    }
    Reply awaitReply(const std::string& path)
    {
        _TYX_MESSAGE_PACKET answer {};
        Reply reply;
        reply.answered = tyxReadPipe(path.c_str(), &answer);
        reply.status = tyx::channel::replyStatus(answer);
        unlink(path.c_str());
        return reply;
    }
    // One exchange as a tool with process id pid makes it.
    Reply ask(uint16_t code, const std::string& text, int pid = 4711)
    {
        // The reply FIFO must be there before the request: the server gives up at once on a
        // missing one.
        std::string path = replyFifo(pid);
        send(code, text, pid);
        return awaitReply(path);
    }
    // Bytes written to the daemon's FIFO in one write, as any writer may.
    void writeRaw(const void* data, size_t size)
    {
        // Without O_NONBLOCK the open waits until the FIFO has a reader; up to 4096 bytes then
        // arrive in one piece on Linux.
        int fd = open(daemonFifo().c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, data, size), static_cast<ssize_t>(size));
        close(fd);
    }
    void writeRawRequest(uint16_t code, const std::string& text, int pid)
    {
        _TYX_MESSAGE_PACKET request;
        tyx::channel::buildRequest(request, code, pid, text);
        writeRaw(&request, sizeof request);
    }
    // What waits in the daemon's FIFO, in bytes.
    int queuedBytes()
    {
        // Without a reader this open fails instead of waiting, and the result stays -1, which
        // matches neither 0 nor a full packet.
        int fd = open(daemonFifo().c_str(), O_WRONLY | O_NONBLOCK);
        int queued = -1;
        ioctl(fd, FIONREAD, &queued);
        close(fd);
        return queued;
    }

    bool running = false;
};

TEST_F(Server, JsonEventsOfEveryNonTestCodeReachTheRmcStamped)
{
    start();
    for (uint16_t code : { jsonPacketCode, jsonFileCode, uint16_t(0), uint16_t(0x1FF) }) {
        rmc.answer(0);
        Reply reply = ask(code, R"({"B":1,"A":2})");
        EXPECT_TRUE(reply.answered) << code;
        EXPECT_EQ(reply.status, 0) << code;
    }
    auto sent = rmc.commands();
    ASSERT_EQ(sent.size(), 4u);
    for (const auto& command : sent) {
        EXPECT_EQ(command.name, "MPEventGen");
        // The document is parsed and written anew, which sorts its members by name: B, A comes out
        // as A, B, Source.
        EXPECT_EQ(command.payload, R"({"A":2,"B":1,"Source":"TYX-CLI"})");
    }
    EXPECT_TRUE(log.hasLine("[INFO]", std::string(R"(TYX_SERVER: {"B":1,"A":2})") + "\n"));
    EXPECT_TRUE(log.hasLine("[INFO]", std::string(R"(TYX_SERVER: {"A":2,"B":1,"Source":"TYX-CLI"})") + "\n"));
}

TEST_F(Server, TheReplyCarriesTheRmcsAnswerAndATestEventAlwaysZero)
{
    start();
    rmc.answer(1);
    Reply failed = ask(jsonPacketCode, event538);
    EXPECT_TRUE(failed.answered);
    EXPECT_EQ(failed.status, 1);
    // The host test event fails at the RMC too, yet it was handed over.
    Reply testEvent = ask(testEventCode, "356");
    EXPECT_TRUE(testEvent.answered);
    EXPECT_EQ(testEvent.status, 0);
    ASSERT_EQ(rmc.commands().size(), 2u);
    EXPECT_EQ(events().back()["ID"].asInt(), 356);
    EXPECT_EQ(events().back()["Source"].asString(), "TYX-CLI");
}

TEST_F(Server, OnlyJsonThatParsesIsSent)
{
    start();
    struct Case {
        std::string text;
        int status;
        const char* sent;  // null: nothing reaches the RMC
    } cases[] = {
        { R"({"a":1,)", 1, nullptr },
        { "", 1, nullptr },
        { std::string(2000, '[') + std::string(2000, ']'), 1, nullptr },
        { R"({"ID":538})", 0, R"({"ID":538})" },
        { "[1,2]", 0, "[1,2]" },
    };
    for (const Case& c : cases) {
        // Commands add up over the cases, so each case compares with the count before it.
        size_t before = rmc.commands().size();
        Reply reply = ask(jsonPacketCode, c.text);
        EXPECT_TRUE(reply.answered) << c.text.substr(0, 20);
        EXPECT_EQ(reply.status, c.status) << c.text.substr(0, 20);
        auto sent = rmc.payloads("MPEventGen");
        if (c.sent == nullptr) {
            EXPECT_EQ(sent.size(), before) << c.text.substr(0, 20);
        } else {
            // A one-member object and an array go out as they came, without the Source that the
            // two-member objects above get.
            ASSERT_EQ(sent.size(), before + 1) << c.text;
            EXPECT_EQ(sent.back(), c.sent);
        }
    }
    EXPECT_TRUE(log.contains("TYX_SERVER: Json packets are invalid"));
    // The 4000 brackets fit into the 4078 characters of a request, so it is the nesting that stops
    // them: jsoncpp throws at its depth limit, and the server must survive that and answer 1.
    EXPECT_TRUE(log.contains("Exceeded stackLimit"));
    EXPECT_TRUE(
        log.hasLine("[WARNING]", "TYX_SERVER: The JSON event does not parse; it is not sent to the RMC.\n"));
}

TEST_F(Server, AStrayWriteIsDroppedAndLaterPacketsStayInStep)
{
    start();
    writeRaw("708\n", 4);
    // Waits until the stray bytes are read; a packet written sooner could queue behind them and be
    // dropped as well.
    ASSERT_TRUE(tyx::test::eventually([this] { return queuedBytes() == 0; }));
    Reply reply = ask(jsonPacketCode, event538);
    EXPECT_TRUE(reply.answered);
    EXPECT_EQ(reply.status, 0);
    EXPECT_TRUE(log.hasLine(
        "[WARNING]", "TYX_SERVER: Dropped 4 bytes from the FIFO: a request is one packet of 4096 bytes.\n"));

    // A stray write ahead of a packet shifts it: both are dropped, and the
    // next packet is read whole.
    rmc.hold();
    std::string firstReply = replyFifo(1001);
    send(jsonPacketCode, R"({"ID":1,"A":1})", 1001);
    // The second command is this request's, after event538: the server now sits inside it and
    // reads nothing more.
    ASSERT_TRUE(rmc.waitFor(2));
    // Both writes queue while the server is held: 1 + 4096 = 4097 bytes. A read of 4096 would take
    // the stray byte and all but the last byte of the packet.
    writeRaw("x", 1);
    writeRawRequest(jsonPacketCode, R"({"ID":2,"A":2})", 1002);
    rmc.release();
    EXPECT_TRUE(awaitReply(firstReply).answered);
    // A packet written before the drain would go with it.
    ASSERT_TRUE(tyx::test::eventually([this] { return log.contains("Dropped 4097 bytes from the FIFO"); }));
    reply = ask(jsonPacketCode, R"({"ID":3,"A":3})", 1003);
    EXPECT_TRUE(reply.answered);
    EXPECT_EQ(reply.status, 0);
    auto sent = rmc.payloads("MPEventGen");
    // These are event538, ID 1 and ID 3; ID 2 was lost with the stray byte.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1], R"({"A":1,"ID":1,"Source":"TYX-CLI"})");
    EXPECT_EQ(sent[2], R"({"A":3,"ID":3,"Source":"TYX-CLI"})");
}

TEST_F(Server, NoReplyGoesToAPathThatIsNotTheToolsFifo)
{
    start();
    // No process id: nothing done at all.
    for (int pid : { 0, -5 })
        writeRawRequest(jsonPacketCode, event538, pid);
    // A link and a file at the reply path are never written; a FIFO without
    // a reader is given up after the wait; a missing one at once.
    std::string target = dir.write("target", "keep");
    // 5001 gets a link, 5002 a regular file, 5003 a FIFO nobody reads and 5004 nothing.
    ASSERT_EQ(symlink(target.c_str(), tyx::channel::replyFifoPath(5001).c_str()), 0);
    dir.write("korvtyxcli5002", "keep");
    replyFifo(5003);
    for (int pid : { 5001, 5002, 5003, 5004 })
        writeRawRequest(testEventCode, "356", pid);
    // Requests are served in the order written, so this answer shows that the six before it are
    // done. Its read wait of 10 s outlasts the 300 ms spent on 5003.
    Reply reply = ask(jsonPacketCode, event538);
    EXPECT_TRUE(reply.answered) << "the server went on to the next request";
    EXPECT_EQ(tyx::test::readFile(target), "keep");
    EXPECT_EQ(tyx::test::readFile(dir.file("korvtyxcli5002")), "keep");
    EXPECT_TRUE(log.hasLine("[WARNING]", "TYX_SERVER: Dropped a request with the client process id 0.\n"));
    EXPECT_TRUE(log.hasLine("[WARNING]", "TYX_SERVER: Dropped a request with the client process id -5.\n"));
    // 5002 is not in this list because a regular file can be opened; it is refused by its type
    // afterwards, with the message checked below.
    for (int pid : { 5001, 5003, 5004 })
        EXPECT_TRUE(log.contains(
            "tyxWritePipe: Open of " + tyx::channel::replyFifoPath(pid) + " failed while writing."))
            << pid;
    EXPECT_TRUE(log.contains("tyxWritePipe: " + dir.file("korvtyxcli5002") + " is not a FIFO of this user."));
    // Four host test events and the last packet; the pid-less ones not.
    EXPECT_EQ(rmc.commands().size(), 5u);
}

TEST_F(Server, AnotherReaderOnTheFifoCannotEndTheDaemon)
{
    start();
    std::atomic<bool> stealing { true };
    // Takes packets the server may just have been told about, so the server can find the FIFO
    // empty when it reads. It must go back to waiting rather than end.
    std::thread thief([this, &stealing] {
        int fd = open(daemonFifo().c_str(), O_RDONLY | O_NONBLOCK);
        char buffer[4096];
        while (stealing)
            if (read(fd, buffer, sizeof buffer) < 0)
                std::this_thread::yield();
        close(fd);
    });
    // Requests whose reply FIFO is missing, so the server answers at once.
    for (int i = 0; i < 200; ++i)
        writeRawRequest(jsonPacketCode, R"({"ID":1})", 6000 + i);
    ASSERT_TRUE(tyx::test::eventually([this] { return queuedBytes() == 0; }));
    stealing = false;
    // Joined before the last request, which the thief could take as well.
    thief.join();
    Reply reply = ask(jsonPacketCode, event538);
    EXPECT_TRUE(reply.answered);
    EXPECT_FALSE(log.contains("recv failed"));
}

TEST_F(Server, TwoToolsAtOnceEachGetTheirOwnReply)
{
    start();
    for (int round = 0; round < 10; ++round) {
        // Each process id has its own reply FIFO, and the two statuses differ, so swapped replies
        // would show.
        auto failing = std::async(std::launch::async, [this] { return ask(jsonPacketCode, "{", 7001); });
        auto passing = std::async(std::launch::async, [this] { return ask(jsonPacketCode, event538, 7002); });
        Reply failed = failing.get();
        Reply passed = passing.get();
        EXPECT_TRUE(failed.answered && passed.answered) << round;
        EXPECT_EQ(failed.status, 1) << round;
        EXPECT_EQ(passed.status, 0) << round;
    }
}

TEST_F(Server, AStopLetsTheWaitingRequestBeAnsweredFirst)
{
    start();
    rmc.hold();
    std::string firstReply = replyFifo(8001);
    send(jsonPacketCode, event538, 8001);
    ASSERT_TRUE(rmc.waitFor(1));
    auto waiting = std::async(std::launch::async, [this] { return ask(jsonPacketCode, event538, 8002); });
    // A whole packet in the FIFO shows that the second request came before the stop.
    ASSERT_TRUE(tyx::test::eventually([this] { return queuedBytes() == 4096; }));
    // On a thread of its own, since the stop waits for the server, which can't go on until
    // rmc.release().
    auto stopping = std::async(std::launch::async, [this] { stop(); });
    ASSERT_TRUE(tyx::test::eventually([this] { return log.contains("For TYX Server to stop"); }));
    rmc.release();
    EXPECT_TRUE(awaitReply(firstReply).answered);
    Reply second = waiting.get();
    EXPECT_TRUE(second.answered);
    EXPECT_EQ(second.status, 0);
    stopping.get();
    EXPECT_EQ(rmc.commands().size(), 2u);
    EXPECT_FALSE(exists(daemonFifo())) << "removed at the stop";
    EXPECT_TRUE(log.hasLine("[INFO]", "TYX_SERVER: Stopping TYX Server.\n"));
    EXPECT_TRUE(log.hasLine("[INFO]", "TYX_SERVER: Signalled for stop\n"));
}

TEST_F(Server, AnEarlyStopIsNotLost)
{
    TYXServer::initializeTYXServer();
    // No wait for the start, so the stop may come before the thread reads its FIFO; the signal has
    // to last until it looks.
    ASSERT_TRUE(tyx::test::stopsAtOnce([] { TYXServer::stopTYXServer(); }));
    EXPECT_FALSE(exists(daemonFifo()));
    EXPECT_FALSE(log.contains("Invalid file descriptor"));
}

TEST_F(Server, WithoutItsThreadTheStopOnlyLogs)
{
    tyx::setThreadStartFailure(
        [](tyx::ThreadFunction start, void*) { return start == startTestEventServer ? EAGAIN : 0; });
    TYXServer::initializeTYXServer();
    EXPECT_TRUE(log.hasLine("[DEBUG]", "TYX_SERVER: Unable to spawn a thread to handle event.\n"));
    TYXServer::stopTYXServer();
    EXPECT_TRUE(log.hasLine("[ERROR]", "TYX_SERVER: Invalid file descriptor\n"));
    EXPECT_TRUE(log.hasLine("[INFO]", "TYX_SERVER: Signalled for stop\n"));
    EXPECT_FALSE(exists(daemonFifo()));
}

TEST_F(Server, AServerWithoutItsFifoEndsAndStillStops)
{
    // The folder doesn't exist, so the FIFO can't be made and the thread ends by itself; the stop
    // must still return.
    tyx::channel::setFifoFolderForTest(dir.file("missing"));
    TYXServer::initializeTYXServer();
    ASSERT_TRUE(tyx::test::eventually([this] { return log.contains("Open of pipe"); }));
    EXPECT_TRUE(
        log.hasLine("[DEBUG]", "TYX_SERVER: Open of pipe " + dir.file("missing") + "/korvtyx failed.\n"));
    EXPECT_TRUE(tyx::test::stopsAtOnce([] { TYXServer::stopTYXServer(); }));
}

TEST_F(Server, TheFifoIsReusedOnlyWhenItIsAFifoOfOurs)
{
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> place;
        bool sameFile;  // else replaced, which the type shows
    } cases[] = {
        { "an earlier run's FIFO, mode 0666",
            [](const std::string& path) {
                mkfifo(path.c_str(), 0600);
                chmod(path.c_str(), 0666);
            },
            true },
        { "a regular file",
            [](const std::string& path) { close(open(path.c_str(), O_CREAT | O_WRONLY, 0644)); }, false },
        { "a link to a file",
            [target = dir.write("elsewhere", "keep")](
                const std::string& path) { symlink(target.c_str(), path.c_str()); },
            false },
    };
    for (const Case& c : cases) {
        const std::string path = daemonFifo();
        c.place(path);
        struct stat before { };
        lstat(path.c_str(), &before);
        start();
        struct stat after { };
        ASSERT_EQ(lstat(path.c_str(), &after), 0) << c.what;
        EXPECT_TRUE(S_ISFIFO(after.st_mode)) << c.what;
        EXPECT_EQ(after.st_mode & 07777, 0600u) << c.what;
        // Only checked for the FIFO that is kept: a new file may get the inode number just freed,
        // so a different number can't be asked for.
        if (c.sameFile) {
            EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
        }
        EXPECT_TRUE(ask(jsonPacketCode, event538).answered) << c.what;
        stop();
        EXPECT_FALSE(exists(path)) << c.what;
        // Otherwise the next start() would find this round's message and not wait.
        log.clear();
    }
    EXPECT_EQ(tyx::test::readFile(dir.file("elsewhere")), "keep");
}

TEST_F(Server, AFifoOfAnotherOwnerIsReplaced)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a FIFO of another user needs root to make";
    const std::string path = daemonFifo();
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    ASSERT_EQ(chown(path.c_str(), 1, 1), 0);
    // Held open, so what happens to it shows.
    int foreign = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(foreign, 0);
    start();
    struct stat old { };
    ASSERT_EQ(fstat(foreign, &old), 0);
    // The open descriptor keeps the old FIFO alive after its name is gone, so a link count of 0
    // shows the removal.
    EXPECT_EQ(old.st_nlink, 0u) << "replaced, not used again";
    close(foreign);
    struct stat now { };
    ASSERT_EQ(lstat(path.c_str(), &now), 0);
    EXPECT_TRUE(S_ISFIFO(now.st_mode));
    EXPECT_EQ(now.st_uid, geteuid());
    EXPECT_TRUE(ask(jsonPacketCode, event538).answered) << "the server serves";
}

TEST_F(Server, ItsDescriptorsCloseOnExec)
{
    // A command the daemon runs must not inherit the FIFO or the stop pipe.
    auto pipes = [] {
        // Finds unnamed pipes only; a FIFO opened by path shows its path.
        std::vector<int> found;
        for (const auto& [fd, name] : tyx::test::openDescriptors())
            if (name.rfind("pipe:", 0) == 0)
                found.push_back(fd);
        return found;
    };
    // The test program may hold pipes of its own, so only those new after the start count as the
    // server's.
    const std::vector<int> before = pipes();
    start();
    std::vector<int> fifo = tyx::test::descriptorsOn(daemonFifo());
    ASSERT_EQ(fifo.size(), 1u);
    EXPECT_TRUE(tyx::test::closesOnExec(fifo[0])) << "the FIFO";
    std::vector<int> stopPipe;
    for (int fd : pipes())
        if (std::find(before.begin(), before.end(), fd) == before.end())
            stopPipe.push_back(fd);
    ASSERT_EQ(stopPipe.size(), 2u);
    for (int fd : stopPipe)
        EXPECT_TRUE(tyx::test::closesOnExec(fd)) << "an end of the stop pipe";
}

TEST_F(Server, AFifoThatCannotBeReadEndsTheProcessWithStatusOne)
{
    // Runs the child as a fresh process that repeats this test up to the exit, so threads of this
    // one don't matter.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A directory can be opened but not read: read fails with EISDIR, an error that waiting can't
    // cure.
    int directory = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    EXPECT_EXIT(tyx::channel::serveOneRequest(directory), ::testing::ExitedWithCode(1), "");
    close(directory);
}

}  // namespace
