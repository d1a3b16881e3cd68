#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channel/TYXServer.h"
#include "cli/StopSignals.h"
#include "cli/tyxCli.h"
#include "tests/channel/ChannelFixture.h"
#include "tests/channel/OpenDescriptors.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Waiting.h"

namespace {

using namespace std::chrono_literals;

// Exactly 16 characters, the one length the tool accepts for a location.
const std::string location = "0123456789ABCDEF";
// The members the pre-check wants besides "ID", without braces, so that eventWithId() can put the
// id and extra members behind them.
const std::string members
    = R"("EventTime":"t","HostName":"h","IPv4Addresses":[],"OSType":104,"OSVersion":"","Source":"X")";

// The id goes in as raw JSON text, so a case can pass a quoted string or 1.5. Whatever is passed
// as more has to begin with its own comma.
std::string eventWithId(const std::string& id, const std::string& more = "")
{
    return "{" + members + R"(,"ID":)" + id + more + "}";
}

// Stands in for the daemon's server on its FIFO: records each request and
// answers it with the scripted status (or not at all).
class FakeServer {
public:
    struct Request {
        uint16_t code;
        int pid;
        std::string text;
    };

    FakeServer()
    {
        std::string path = tyx::channel::daemonFifoPath();
        EXPECT_TRUE(tyxCreatePipe(path.c_str()));
        // Opened for both reading and writing, so that the open does not wait for a tool and the
        // FIFO does not report a hang-up whenever a tool closes its end.
        fifo = open(path.c_str(), O_RDWR | O_NONBLOCK);
        EXPECT_EQ(pipe(stop), 0);
        // Started last: the thread uses the FIFO and the stop pipe as soon as it runs.
        thread = std::thread([this] { serve(); });
    }
    ~FakeServer()
    {
        // The byte wakes the thread from its endless poll. It has to be joined before the
        // descriptors it polls are closed.
        EXPECT_EQ(write(stop[1], "S", 1), 1);
        thread.join();
        close(stop[0]);
        close(stop[1]);
        close(fifo);
        unlink(tyx::channel::daemonFifoPath().c_str());
    }
    // Takes effect for requests that the thread picks up afterwards; a negative value makes it
    // stay silent.
    void answer(int value)
    {
        std::lock_guard lock(mutex);
        status = value;
    }
    std::vector<Request> requests() const
    {
        // Returns a copy made under the lock, because the thread may be appending at the same
        // time.
        std::lock_guard lock(mutex);
        return seen;
    }

private:
    void serve()
    {
        for (;;) {
            pollfd waits[2] = { { fifo, POLLIN, 0 }, { stop[0], POLLIN, 0 } };
            poll(waits, 2, -1);
            // Looked at before the FIFO, so a stop wins over requests still waiting.
            if (waits[1].revents != 0)
                return;
            _TYX_MESSAGE_PACKET packet {};
            // Anything other than a whole packet is dropped unrecorded, including a failed read
            // when there is nothing to take.
            if (read(fifo, &packet, sizeof packet) != static_cast<ssize_t>(sizeof packet))
                continue;
            int answer;
            {
                std::lock_guard lock(mutex);
                // Recorded before the answer goes out, so a test whose tool has returned with an
                // answer is sure to find the request.
                seen.push_back({ packet.header.messageCode, packet.clientPID,
                    std::string(tyx::channel::payloadText(packet)) });
                answer = status;
            }
            // Sent after the lock is released, so that a slow reply does not hold up requests() or
            // answer().
            if (answer >= 0)
                sendResponseToClient(packet.clientPID, answer);
        }
    }

    // Guards seen and status, which the test's thread and the serving thread share.
    mutable std::mutex mutex;
    std::vector<Request> seen;
    int status = 0;  // negative: no answer
    int fifo = -1;
    int stop[2] = { -1, -1 };
    std::thread thread;
};

// The daemon's FIFO with a reader that answers nothing by itself: the test
// takes the requests, fills the FIFO or lets it go as a dying daemon does.
class SilentDaemon {
public:
    SilentDaemon()
    {
        EXPECT_TRUE(tyxCreatePipe(path.c_str()));
        // Holding both ends keeps the FIFO open without any tool, and non-blocking mode lets
        // fill() and take() notice a full or empty FIFO instead of hanging.
        fifo = open(path.c_str(), O_RDWR | O_NONBLOCK);
        EXPECT_GE(fifo, 0);
    }
    ~SilentDaemon()
    {
        // Harmless after an earlier go(), which leaves the descriptor at -1.
        go();
        unlink(path.c_str());
    }
    // Packets of no tool until the FIFO has no room; the bytes queued.
    int fill()
    {
        // Zeroed, so the client process id is 0, the mark by which take() tells filler from a
        // tool's request.
        _TYX_MESSAGE_PACKET packet {};
        // Ends at the first write that does not go in whole, which for a full FIFO is the
        // non-blocking failure.
        while (write(fifo, &packet, sizeof packet) == static_cast<ssize_t>(sizeof packet)) { }
        return queued();
    }
    int queued() const
    {
        // Stays -1 if the query fails, so an error cannot pass for an empty FIFO.
        int bytes = -1;
        ioctl(fifo, FIONREAD, &bytes);
        return bytes;
    }
    // The next packet that a tool (a non-zero process id) sent, within moments.
    bool take(_TYX_MESSAGE_PACKET& packet)
    {
        // Each try reads one packet and throws filler away. On a full FIFO this also makes the
        // room a waiting tool needs, so taking its request drains the packets queued ahead of it.
        return tyx::test::eventually([&] {
            return read(fifo, &packet, sizeof packet) == static_cast<ssize_t>(sizeof packet)
                && packet.clientPID != 0;
        });
    }
    // The daemon ends: nothing reads its FIFO any more.
    void go()
    {
        // Closes the test's single descriptor. Once it is gone the FIFO has no reader, which is
        // what the tool has to notice.
        if (fifo >= 0)
            close(fifo);
        fifo = -1;
    }

    const std::string path = tyx::channel::daemonFifoPath();
    int fifo = -1;
};

struct Outcome {
    int status;
    std::string output;
};

// The tool as a process of its own beside daemon, as the program runs it:
// the stop-signal handlers, then the tool, in the test's FIFO folder. Its
// process id.
pid_t toolProcess(SilentDaemon& daemon, std::vector<std::string> words)
{
    // The parent returns here with the child's id, or with -1 if the fork failed, which callers
    // rule out before using it.
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    // The daemon's end is the test's alone: it must go when the test lets it go.
    close(daemon.fifo);
    // As a fresh process at a terminal has them, whatever the test runner's.
    for (int signal : { SIGINT, SIGTERM, SIGHUP })
        std::signal(signal, SIG_DFL);
    // A blocked signal stays blocked across a fork, so the mask is emptied for the stop signals to
    // arrive.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    removeReplyFifoOnStopSignals();
    words.insert(words.begin(), "tyxCli");
    std::vector<char*> argv;
    // The pointers refer into words, which must not change from here on.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // Leaves without running destructors: the child's copy of the daemon object would otherwise
    // remove the FIFO that the test still uses. The tool's output is thrown away, so tests of this
    // process judge by status and files.
    _exit(tyxCliMain(static_cast<int>(words.size()), argv.data(), std::fopen("/dev/null", "w")));
}

class Cli : public tyx::test::ChannelFixture {
protected:
    // Runs the tool within the test process and collects what it prints. The arguments are copied
    // because argv needs writable strings, and the list ends with a null pointer that the count
    // leaves out, as for a real main().
    Outcome cli(const std::vector<std::string>& args)
    {
        std::vector<std::string> words { "tyxCli" };
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        char* buffer = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&buffer, &size);
        int status = tyxCliMain(static_cast<int>(words.size()), argv.data(), out);
        // The buffer and its size are final only once the stream is closed, so the text is copied
        // after this and the buffer freed last.
        std::fclose(out);
        Outcome run { status, std::string(buffer, size) };
        std::free(buffer);
        return run;
    }
    // The tool runs in this process, so its reply FIFO carries the test's own process id.
    std::string replyFifo() const { return tyx::channel::replyFifoPath(getpid()); }
};

// One run of the tool under a given CliMode, with the exact text it has to print.
struct OptionCase {
    const char* mode;
    std::vector<std::string> args;
    const char* output;
};

TEST_F(Cli, UsageErrorsPrintTheirTextSendNothingAndExitZero)
{
    // 33 digits are one more than an id may have. Below, substr(3) leaves 30 of them behind "385",
    // which makes 33 characters again.
    const std::string thirtyThree(33, '1');
    const OptionCase cases[] = {
        { "test", {}, "tyxCli [-t|--test-event eventid] [-h]\n" },
        { "test", { "-h" }, "tyxCli [-t|--test-event eventid] [-h]\n" },
        { "test", { "-v" }, " option v is invalid: ignored\n" },
        { "test", { "-p", eventWithId("538") }, " option p is invalid: ignored\n" },
        { "test", { "--json-packet", "{}" }, " option --json-packet is invalid: ignored\n" },
        { "test", { "--json-file=x" }, " option --json-file is invalid: ignored\n" },
        { "test", { "-t" }, " option t requires an argument\n" },
        { "test", { "--test-event" }, " option t requires an argument\n" },
        { "test", { "-t", "356" }, "Please provide valid EVENTID to tyxCli.\n" },
        { "inject", {},
            "tyxCli [-t|--test-event eventid] [-l|--physical-location physicallocation] "
            "[-p|--json-packet jsonpacket] [-f|--json-file jsonfilename] [-h]\n" },
        { "inject", { "-h" },
            "tyxCli [-t|--test-event eventid] [-l|--physical-location  physicallocation] "
            "[-p|--json-packet jsonpacket] [-f|--json-file jsonfilename] [-h]\n" },
        { "inject", { "-l", location, "-t", "385" }, "tyxCli: option '-l' should follow option '-t'.\n" },
        { "inject", { "-t", "385", "-l", "SHORT" },
            "tyxCli: invalid Physical Location. \ntyxCli: Physical Location should be 16 chars. \n" },
        { "inject", { "-t", "385", "-l", std::string(15, 'A') },
            "tyxCli: invalid Physical Location. \ntyxCli: Physical Location should be 16 chars. \n" },
        { "inject", { "-t", "385", "-l", std::string(17, 'A') },
            "tyxCli: invalid Physical Location. \ntyxCli: Physical Location should be 16 chars. \n" },
        { "inject", { "-t", "999" }, "tyxCli: Please enter valid eventID.\n" },
        { "inject", { "-t", "abc" }, "tyxCli: Please enter valid eventID.\n" },
        { "inject", { "-l" }, " option l requires an argument\n" },
        { "inject", { "-x" }, " option x is invalid: ignored\n" },
        // Ids that do not fit are refused, never cut.
        { "inject", { "-t", "385" + std::string(47, '0') }, "tyxCli: Please enter valid eventID.\n" },
        { "inject", { "-t", "385" + thirtyThree.substr(3), "-l", location },
            "tyxCli: Please enter valid eventID.\n" },
    };
    // Present although nothing should arrive: a request sent by mistake would be recorded and fail
    // the check at the end.
    FakeServer server;
    for (const OptionCase& c : cases) {
        configure(std::string(R"({"LoggingLevel":"Info","CliMode":")") + c.mode + R"("})");
        Outcome run = cli(c.args);
        std::string what = std::string(c.mode) + ": " + (c.args.empty() ? "no arguments" : c.args[0]);
        EXPECT_EQ(run.output, c.output) << what;
        EXPECT_EQ(run.status, 0) << what;
        // A usage error must not leave a reply FIFO behind either.
        EXPECT_FALSE(exists(replyFifo())) << what;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Cli, TheModeIsReadIgnoringCase)
{
    struct Case {
        const char* mode;
        bool inject;
    } cases[] = { { "INJECT", true }, { "Inject", true }, { "TEST", false }, { "bogus", false },
        { nullptr, false } };
    for (const Case& c : cases) {
        // A null mode leaves the key out entirely, which has to behave like test mode, as an
        // unknown word does.
        configure(c.mode ? std::string(R"({"CliMode":")") + c.mode + R"(","LoggingLevel":"Info"})" : "{}");
        // 385 is accepted in inject mode but refused in test mode, so the message shows which mode
        // was chosen: a refused id, or a failed send because no daemon exists.
        Outcome run = cli({ "-t", "385" });
        if (c.inject)
            EXPECT_EQ(run.output, "TYX CLI failed. Please check log for details.\n")
                << c.mode << ": no daemon";
        else
            EXPECT_EQ(run.output, "Please provide valid EVENTID to tyxCli.\n")
                << (c.mode ? c.mode : "missing");
        // 708 is allowed in both modes: it goes out and finds no daemon.
        EXPECT_EQ(cli({ "-t", "708" }).output, "TYX CLI failed. Please check log for details.\n")
            << (c.mode ? c.mode : "missing");
    }
}

TEST_F(Cli, TestEventRequestsCarryTheIdAndLocation)
{
    FakeServer server;
    // In the case with two -t options the second one discards the location given before it, so the
    // text is just "385".
    struct Case {
        std::vector<std::string> args;
        const char* text;
    } cases[] = {
        { { "-t", "708" }, "708" },
        { { "--test-event=708" }, "708" },
        { { "-t", "385", "-l", location }, "385 0123456789ABCDEF" },
        { { "--test-event", "385", "--physical-location", location }, "385 0123456789ABCDEF" },
        { { "-t", "385", "-l", location, "-t", "385" }, "385" },
        // The longest that fits: 32 characters of id, a blank and 16.
        { { "-t", std::string(29, '0') + "385", "-l", location },
            "00000000000000000000000000000385 0123456789ABCDEF" },
    };
    for (const auto& c : cases) {
        Outcome run = cli(c.args);
        EXPECT_EQ(run.output, "tyxCli: Test Event sent to RMC. Please check logs for details.\n") << c.text;
        EXPECT_EQ(run.status, 0) << c.text;
        // Requests gather over the loop, so the newest belongs to this case. It is already
        // recorded, since the tool has its answer.
        auto requests = server.requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().code, tyx::channel::testEventCode);
        EXPECT_EQ(requests.back().pid, getpid());
        EXPECT_EQ(requests.back().text, c.text);
        EXPECT_FALSE(exists(replyFifo())) << "removed after the exchange";
    }
}

TEST_F(Cli, TheAnswerIsPrintedAndOnlySentEndsWithZero)
{
    FakeServer server;
    // 7 is a status the tool has no text for: it prints nothing but still exits with 1.
    struct Case {
        int status;
        const char* output;
        int exit;
    } cases[] = {
        { 0, "tyxCli: Test Event sent to RMC. Please check logs for details.\n", 0 },
        { 1, "tyxCli: Test Event couldn't be sent to RMC. Please check logs for details.\n", 1 },
        { 2, "tyxCli: Test Event not sent to RMC due to missing json properties.\n", 1 },
        { 7, "", 1 },
    };
    for (const Case& c : cases) {
        server.answer(c.status);
        // A test event and a JSON packet must report the same status with the same words.
        for (const auto& args : { std::vector<std::string> { "-t", "708" }, { "-p", eventWithId("538") } }) {
            Outcome run = cli(args);
            EXPECT_EQ(run.output, c.output) << c.status << " " << args[0];
            EXPECT_EQ(run.status, c.exit) << c.status << " " << args[0];
        }
    }
}

TEST_F(Cli, SeveralRequestsInOneRun)
{
    FakeServer server;
    // The order on the command line differs on purpose from the expected order of sending, so that
    // a -t sent at once would show up.
    Outcome run = cli({ "-p", eventWithId("538"), "-t", "708", "-p", eventWithId("539") });
    EXPECT_EQ(run.status, 0);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].code, tyx::channel::jsonPacketCode);
    EXPECT_EQ(requests[1].code, tyx::channel::jsonPacketCode) << "-p is sent at once, -t at the end";
    EXPECT_EQ(requests[2].code, tyx::channel::testEventCode);
}

TEST_F(Cli, ThePreCheckOfJsonEvents)
{
    const std::string invalid
        = "tyxCli: Unable to send TEST EVENT due to invalid format of json string.\nError: ";
    const std::string incomplete = "tyxCli: Unable to send TEST EVENT as json string is incomplete.\n";
    const std::string noLocation
        = "tyxCli: Unable to send TEST EVENT as json string is incomplete.PhysicalLocation is missing.\n";
    // Ids 385 and 678 need a "PhysicalLocation" while 538 does not. 4294967681 is 2^32 + 385, so
    // it falls under the rule for 385 and is refused as well.
    struct Case {
        std::string json;
        bool valid;
        std::string output;  // its beginning
    } cases[] = {
        { eventWithId("538"), true, "" },
        { eventWithId("999"), true, "" },
        { eventWithId("708"), true, "" },
        { eventWithId("385", R"(,"PhysicalLocation":"X")"), true, "" },
        { eventWithId("385"), false, noLocation },
        { eventWithId("678"), false, noLocation },
        { eventWithId("4294967681"), false, noLocation },  // the low 32 bits: 385
        { R"({"HostName":"h","ID":538,"IPv4Addresses":[],"OSType":104,"OSVersion":"","Source":"X"})", false,
            incomplete },
        { R"({"EventTime":"t","HostName":"h","ID":538,"IPv4Addresses":[],"OSType":104,"OSVersion":""})",
            false, incomplete },
        { eventWithId(R"("abc")"), false, invalid + "\"ID\" is not a non-negative integer.\n" },
        { eventWithId("-1"), false, invalid },
        { eventWithId("1.5"), false, invalid },
        { "[1,2]", false, invalid + "\n" },
        { R"({"ID":538})", false, invalid + "\n" },
        { R"({"ID":538,)", false, invalid + "* Line 1" },
        { std::string(2000, '[') + std::string(2000, ']'), false, invalid + "Exceeded stackLimit" },
    };
    for (const Case& c : cases) {
        char* buffer = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&buffer, &size);
        bool valid = validateTestEventJson(c.json, out);
        std::fclose(out);
        std::string output(buffer, size);
        std::free(buffer);
        EXPECT_EQ(valid, c.valid) << c.json.substr(0, 60);
        // Compares just as many characters as the case gives, so the parser's own wording after
        // the known start does not matter.
        EXPECT_EQ(output.substr(0, c.output.size()), c.output) << c.json.substr(0, 60);
        // An empty expected beginning matches any output, so silence on valid events needs this
        // check of its own.
        if (c.valid) {
            EXPECT_TRUE(output.empty()) << c.json;
        }
    }
    EXPECT_TRUE(log.contains("TYX_CLI: Packet/file content is not validated for eventID."));
}

TEST_F(Cli, PacketsAndFilesUpTo4078BytesAreSent)
{
    FakeServer server;
    // An event of exactly size bytes.
    auto sized = [](size_t size) {
        // The event with an empty "Pad" measures the fixed part; the padding makes up the rest, so
        // the total is exactly size. A size below the fixed part would make the subtraction wrap
        // around.
        std::string base = eventWithId("538", R"(,"Pad":"")");
        return eventWithId("538", R"(,"Pad":")" + std::string(size - base.size(), 'x') + "\"");
    };
    const std::string fitting = sized(4078);
    const std::string tooBig = sized(4079);
    ASSERT_EQ(fitting.size(), 4078u);

    Outcome run = cli({ "-p", fitting });
    EXPECT_EQ(run.status, 0) << run.output;
    // One byte over the limit, so an off-by-one in the check shows here.
    run = cli({ "-p", tooBig });
    EXPECT_EQ(run.output,
        "tyxCli: Json Packet is too big to process.\nTYX CLI failed. Please check log for details.\n");
    EXPECT_EQ(run.status, 1);

    run = cli({ "-f", dir.write("fitting.json", fitting) });
    EXPECT_EQ(run.status, 0) << run.output;
    // /dev/zero has no end and reports no useful size, so the tool has to stop by counting what it
    // reads.
    for (const std::string& big : { dir.write("big.json", tooBig), std::string("/dev/zero") }) {
        run = cli({ "--json-file", big });
        EXPECT_EQ(run.output,
            "tyxCli: Json File is too big to process.\nTYX CLI failed. Please check log for details.\n");
        EXPECT_EQ(run.status, 1);
    }
    run = cli({ "-f", dir.file("missing.json") });
    EXPECT_EQ(run.output,
        "tyxCli: Open of JSON input File " + dir.file("missing.json")
            + " failed.\nTYX CLI failed. Please check log for details.\n");
    EXPECT_EQ(run.status, 1);
    run = cli({ "-f", dir.write("short.json", R"({"ID":538})") });
    // A search from the end that may match only at position 0: the output must start with this
    // text.
    EXPECT_EQ(run.output.rfind("tyxCli: Unable to send TEST EVENT due to invalid format", 0), 0u)
        << run.output;
    EXPECT_EQ(run.status, 1) << "refused by the pre-check";

    auto requests = server.requests();
    // Two fitting events went out; the five refused runs must not have reached the server.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].code, tyx::channel::jsonPacketCode);
    EXPECT_EQ(requests[0].text, fitting);
    EXPECT_EQ(requests[1].code, tyx::channel::jsonFileCode);
    // The request carries the file's content, not its name; the code alone tells the two kinds
    // apart.
    EXPECT_EQ(requests[1].text, fitting);
}

TEST_F(Cli, WithoutADaemonTheToolFailsAtOnce)
{
    const std::string failed = "TYX CLI failed. Please check log for details.\n";
    Outcome run = cli({ "-t", "708" });
    EXPECT_EQ(run.output, failed) << "no FIFO";
    EXPECT_EQ(run.status, 1);
    // A FIFO left by a daemon that is gone: nobody reads it.
    ASSERT_TRUE(tyxCreatePipe(daemonFifo().c_str()));
    auto start = std::chrono::steady_clock::now();
    run = cli({ "-p", eventWithId("538") });
    // Far less than the normal wait for an answer, so the tool must have noticed that there is no
    // reader instead of waiting for its bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(run.output, failed) << "stale FIFO";
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(exists(replyFifo()));
    EXPECT_TRUE(log.contains("TYX_CLI: Write to " + daemonFifo() + " failed."));
    EXPECT_TRUE(log.hasLine("[ERROR]", "TYX_CLI: The daemon is gone: nothing reads its FIFO any more.\n"));
}

TEST_F(Cli, OnlyADaemonFifoOfOursIsWritten)
{
    const std::string path = daemonFifo();
    // Runs the tool and checks for the plain failure. The log is cleared at the end so that one
    // case's line cannot satisfy the next.
    auto expectFailed = [&](const char* what) {
        Outcome run = cli({ "-t", "708" });
        EXPECT_EQ(run.output, "TYX CLI failed. Please check log for details.\n") << what;
        EXPECT_EQ(run.status, 1) << what;
        EXPECT_TRUE(log.contains("TYX_CLI: Write to " + path + " failed.")) << what;
        log.clear();
    };
    auto nothingRead = [](int reader) {
        char byte;
        // Both an end of file (0) and nothing available (-1) count as nothing read.
        bool none = read(reader, &byte, 1) <= 0;
        close(reader);
        return none;
    };

    const std::string elsewhere = dir.file("elsewhere");
    ASSERT_TRUE(tyxCreatePipe(elsewhere.c_str()));
    // With a reader in place a write through the link would succeed, so the failure below must
    // come from refusing the link itself.
    int reader = open(elsewhere.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
    expectFailed("a link");
    EXPECT_TRUE(nothingRead(reader)) << "the FIFO behind the link got nothing";
    unlink(path.c_str());

    // The name is that of the daemon's FIFO, so the tool meets an ordinary file at that path and
    // must leave its content alone.
    dir.write("korvtyx", "keep");
    expectFailed("a regular file");
    EXPECT_EQ(tyx::test::readFile(path), "keep");
    unlink(path.c_str());

    // The link and the regular file have been checked by now; without root just the last part is
    // skipped.
    if (geteuid() != 0)
        GTEST_SKIP() << "a FIFO of another user needs root to make";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Readable and otherwise in order, so the owner is what is left for the tool to object to.
    ASSERT_EQ(chown(path.c_str(), 1, 1), 0);
    reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    expectFailed("a FIFO of another user");
    EXPECT_TRUE(nothingRead(reader)) << "the FIFO of another user got nothing";
    unlink(path.c_str());
}

TEST_F(Cli, TheWaitForTheAnswerIsBounded)
{
    tyx::channel::setPipeWaitsForTest(300ms, 300ms);
    FakeServer server;
    // The server takes the request but stays silent, so only the tool's own limit can end the run.
    server.answer(-1);
    Outcome run = cli({ "-t", "708" });
    EXPECT_EQ(run.output, "TYX CLI failed. Please check log for details.\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(Cli, ADaemonThatGoesMidRequestFailsTheToolAtOnce)
{
    const std::string failed = "TYX CLI failed. Please check log for details.\n";
    // The daemon goes in two different states: while the tool waits for its answer, and while it
    // waits for room in a full FIFO.
    for (bool full : { false, true }) {
        const char* what = full ? "waiting for room" : "waiting for the answer";
        SilentDaemon daemon;
        if (full)
            daemon.fill();
        // On a thread of its own, because the test has to play the daemon while the tool waits.
        auto run = std::async(std::launch::async, [this] { return cli({ "-t", "708" }); });
        _TYX_MESSAGE_PACKET request {};
        if (full) {
            // The tool's end of the FIFO beside the daemon's.
            EXPECT_TRUE(tyx::test::eventually(
                [&] { return tyx::test::descriptorsOn(daemon.path).size() == 2; })) << what;
        } else {
            // Once the request has been taken the tool is past its write and can only be waiting
            // for the answer.
            EXPECT_TRUE(daemon.take(request)) << what;
        }
        daemon.go();
        auto gone = std::chrono::steady_clock::now();
        EXPECT_EQ(run.wait_for(1s), std::future_status::ready) << what;
        Outcome outcome = run.get();
        EXPECT_LT(std::chrono::steady_clock::now() - gone, 1s) << what;
        EXPECT_EQ(outcome.output, failed) << what;
        EXPECT_EQ(outcome.status, 1) << what;
        EXPECT_TRUE(log.hasLine("[ERROR]", "TYX_CLI: The daemon is gone: nothing reads its FIFO any more.\n"))
            << what;
        EXPECT_FALSE(exists(replyFifo())) << what;
        log.clear();
    }
}

TEST_F(Cli, OneBoundCoversTheWaitForRoomAndForTheAnswer)
{
    // The second value is the bound that the tool's whole exchange gets here, 500 ms. The log
    // lines expected below still say 300 s, so their number does not follow this setting.
    tyx::channel::setPipeWaitsForTest(300ms, 500ms);
    const std::string failed = "TYX CLI failed. Please check log for details.\n";
    struct Case {
        const char* what;
        bool room;    // the daemon reads what waits
        bool late;    // only once most of the bound has passed
        bool answer;  // and answers the tool
        int status;
        const char* line;  // the error line, if any
    } cases[] = {
        { "room and an answer", true, false, true, 0, nullptr },
        { "no room", false, false, false, 1,
            "TYX_CLI: The daemon's FIFO had no room for the request within 300 s.\n" },
        { "room, no answer", true, false, false, 1,
            "TYX_CLI: The daemon did not answer the request within 300 s.\n" },
        { "late room, no answer", true, true, false, 1,
            "TYX_CLI: The daemon did not answer the request within 300 s.\n" },
    };
    for (const Case& c : cases) {
        SilentDaemon daemon;
        // Remembered so that the case without room can prove that not even part of a request went
        // in.
        const int filled = daemon.fill();
        auto start = std::chrono::steady_clock::now();
        auto run = std::async(std::launch::async, [this] { return cli({ "-t", "708" }); });
        EXPECT_TRUE(
            tyx::test::eventually([&] { return tyx::test::descriptorsOn(daemon.path).size() == 2; }))
            << c.what;
        _TYX_MESSAGE_PACKET request {};
        if (c.room) {
            if (c.late) {
                // The tool must still be waiting after 400 of its 500 ms; the room made after that
                // leaves about 100 ms for the answer.
                EXPECT_EQ(run.wait_for(400ms), std::future_status::timeout) << c.what << ": waits for room";
            }
            // Reads the filler first and then the request, which can be written once there is
            // room.
            ASSERT_TRUE(daemon.take(request)) << c.what;
            EXPECT_EQ(tyx::channel::payloadText(request), "708") << c.what << ": written whole";
            if (c.answer)
                sendResponseToClient(request.clientPID, 0);
        }
        // A tool left in its write would never end: the FIFO is emptied then.
        if (run.wait_for(2s) != std::future_status::ready) {
            ADD_FAILURE() << c.what << ": the tool is still waiting";
            while (daemon.take(request)) { }
        }
        Outcome outcome = run.get();
        auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(outcome.status, c.status) << c.what;
        if (c.line != nullptr) {
            EXPECT_EQ(outcome.output, failed) << c.what;
            EXPECT_TRUE(log.hasLine("[ERROR]", c.line)) << c.what;
            // Giving up early would be wrong too: without an answer the tool has to use the full
            // bound.
            EXPECT_GE(waited, 500ms) << c.what;
        }
        if (c.late) {
            // With a fresh 500 ms for the answer the late case would take about 400 + 500 = 900
            // ms, so 800 tells one shared bound from two.
            EXPECT_LT(waited, 800ms) << c.what << ": the wait for room counts against the bound";
        }
        if (!c.room) {
            EXPECT_EQ(daemon.queued(), filled) << "nothing of the request was written";
        }
        log.clear();
    }
}

TEST_F(Cli, AToolEndedByAStopSignalRemovesItsReplyFifo)
{
    SilentDaemon daemon;
    for (int signal : { SIGINT, SIGTERM, SIGHUP }) {
        const char* what = strsignal(signal);
        // A real process is needed, since the signal would end the test program if the tool ran
        // inside it.
        pid_t pid = toolProcess(daemon, { "-t", "708" });
        ASSERT_GT(pid, 0);
        const std::string reply = tyx::channel::replyFifoPath(pid);
        _TYX_MESSAGE_PACKET request {};
        // A request that arrived shows that the tool has passed its start-up, so its reply FIFO
        // must exist when the signal comes.
        EXPECT_TRUE(daemon.take(request)) << what << ": the tool waits for its answer";
        EXPECT_TRUE(exists(reply)) << what;
        kill(pid, signal);
        int status = tyx::test::waitFor(pid);
        // Cleaning up must not turn the signal into an ordinary exit: the parent still has to see
        // the process ended by that very signal.
        EXPECT_TRUE(WIFSIGNALED(status)) << what << ": status " << status;
        EXPECT_EQ(WTERMSIG(status), signal) << what;
        EXPECT_FALSE(exists(reply)) << what;
        // Clears up after a failed check; normally there is nothing left to remove.
        unlink(reply.c_str());
    }
}

TEST_F(Cli, AnAnswerThatCameBeforeTheDaemonWentIsRead)
{
    // A server that stops right after its last answer: the tool sees the
    // answer and the daemon's FIFO without a reader at once.
    SilentDaemon daemon;
    pid_t pid = toolProcess(daemon, { "-t", "708" });
    ASSERT_GT(pid, 0);
    _TYX_MESSAGE_PACKET request {};
    EXPECT_TRUE(daemon.take(request));
    // Held still while both happen.
    kill(pid, SIGSTOP);
    int status = 0;
    // Waits until the tool has really stopped. Otherwise it could read the answer before the
    // daemon goes, and the two events would not meet.
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    _TYX_MESSAGE_PACKET reply;
    tyx::channel::buildReply(reply, 0);
    EXPECT_TRUE(tyxWritePipe(tyx::channel::replyFifoPath(pid).c_str(), &reply));
    daemon.go();
    // The tool wakes to find both the answer and the lost reader, and must look for the answer
    // first.
    kill(pid, SIGCONT);
    status = tyx::test::waitFor(pid);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the answer was read";
}

TEST_F(Cli, ALeftoverReplyFifoIsReplacedAnythingElseIsNot)
{
    FakeServer server;
    // Left at the very path the tool will use, as after a run whose process id has come round
    // again.
    ASSERT_TRUE(tyxCreatePipe(replyFifo().c_str()));
    EXPECT_EQ(cli({ "-t", "708" }).status, 0);
    // A regular file now holds the reply FIFO's name. The tool must fail without sending, so the
    // server's count stays at the one request of the first run.
    dir.write("korvtyxcli" + std::to_string(getpid()), "keep");
    Outcome run = cli({ "-t", "708" });
    EXPECT_EQ(run.output, "TYX CLI failed. Please check log for details.\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(log.contains("TYX_CLI: " + tyx::channel::replyFifoPrefix() + " creation failed."));
    EXPECT_EQ(server.requests().size(), 1u);
    unlink(replyFifo().c_str());
}

TEST_F(Cli, TheRealServerAnswersTheTool)
{
    TYXServer::initializeTYXServer();
    // The tool fails at once when nobody reads the FIFO, so the server's first read has to be seen
    // in the log before the tool starts.
    ASSERT_TRUE(tyx::test::eventually([this] { return log.contains("fd in read="); }));
    Outcome packet = cli({ "-p", eventWithId("538") });
    rmc.answer(1);
    Outcome failing = cli({ "-p", eventWithId("539") });
    // Stopped before the checks, so that a failed ASSERT cannot leave the server running.
    TYXServer::stopTYXServer();
    EXPECT_EQ(packet.output, "tyxCli: Test Event sent to RMC. Please check logs for details.\n");
    EXPECT_EQ(failing.output, "tyxCli: Test Event couldn't be sent to RMC. Please check logs for details.\n");
    EXPECT_EQ(failing.status, 1);
    auto sent = rmc.payloads("MPEventGen");
    // Both events were handed over; the second run failed because of the RMC's answer, not for
    // lack of a transfer.
    ASSERT_EQ(sent.size(), 2u);
    // What the server sends is rewritten: the members are in name order and "Source" has changed
    // from X to TYX-CLI.
    EXPECT_EQ(sent[0],
        R"({"EventTime":"t","HostName":"h","ID":538,"IPv4Addresses":[],"OSType":104,"OSVersion":"","Source":"TYX-CLI"})");
}

}  // namespace
