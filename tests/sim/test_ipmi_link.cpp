// The real device path end to end: tyx-ipmi-client opens /dev/ipmi0 and runs
// the driver's ioctls and poll with the stand-in preloaded, against a
// tyx-rmc-sim on a socket of the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "tests/support/ChildProcess.h"
#include "tests/support/RmcSimulator.h"

namespace {

using tyx::test::Child;
using tyx::test::readAll;
using tyx::test::readFile;
using tyx::test::readLine;
using tyx::test::spawn;
using tyx::test::waitFor;

std::vector<std::string> baseEnvironment()
{
    return tyx::test::environmentWithout({ "LD_PRELOAD", "TYX_RMC_SIM_SOCKET" });
}

struct Result {
    // The raw status from waitFor, not an exit code: 0 is a normal exit with code 0, and other
    // values need the WIFEXITED or WIFSIGNALED macros.
    int status = -1;
    std::string out;
    std::string err;
};

// Builds text of exactly the given length. The frame takes 11 characters, so 33 gives 22 letters,
// each chosen by its position (the first is at 9, a J), which makes lost or swapped bytes show.
// Below 11 the loop adds nothing and the tail of the bare frame is kept: 10 drops the opening
// brace and 0 gives an empty string.
std::string payload(std::size_t length)
{
    std::string text = "{\"Text\":\"";
    while (text.size() + 2 < length)
        text.push_back(static_cast<char>('A' + text.size() % 26));
    text += "\"}";
    return text.substr(text.size() > length ? text.size() - length : 0);
}

class IpmiLink : public ::testing::Test {
protected:
    void TearDown() override
    {
        // A test that has stopped the simulator itself is left alone here; for the others a clean
        // exit is part of the test.
        if (sim_.running()) {
            EXPECT_EQ(sim_.stop(), 0);
        }
    }

    // Starts tyx-rmc-sim, with a script of control lines when one is given.
    void start(const std::string& script = "") { ASSERT_TRUE(sim_.start(script)) << sim_.errors(); }

    int stopSimulator() { return sim_.stop(); }

    // The environment of a process with the stand-in preloaded.
    std::vector<std::string> preloaded(const std::string& socketPath)
    {
        auto env = baseEnvironment();
        // The stand-in comes before the ASan runtime in the load order.
        std::erase_if(env, [](const std::string& e) { return e.rfind("ASAN_OPTIONS=", 0) == 0; });
        // The inherited entry was erased above, so its options are joined into one new entry:
        // "a=1" becomes "a=1:verify_asan_link_order=0". A second ASAN_OPTIONS entry would leave it
        // open which one the runtime reads.
        const char* given = std::getenv("ASAN_OPTIONS");
        env.push_back(std::string("ASAN_OPTIONS=") + (given ? std::string(given) + ":" : "")
            + "verify_asan_link_order=0");
        env.push_back(std::string("LD_PRELOAD=") + TYX_IPMI_PRELOAD);
        env.push_back("TYX_RMC_SIM_SOCKET=" + socketPath);
        return env;
    }

    // Runs tyx-ipmi-client to its end and collects what it printed. An empty socketPath means the
    // socket of this test's simulator.
    Result client(std::vector<std::string> args, const std::string& socketPath = "")
    {
        args.insert(args.begin(), TYX_IPMI_CLIENT);
        Child child
            = spawn(args, preloaded(socketPath.empty() ? socket() : socketPath), sim_.file("client.err"));
        Result result;
        // Output is read to its end before the wait: a child blocked on a full pipe would never
        // exit. Errors go to a file, so there is no second pipe to drain.
        result.out = readAll(child.out);
        close(child.out);
        result.status = waitFor(child.pid);
        result.err = readFile(sim_.file("client.err"));
        return result;
    }

    void control(const std::string& line)
    {
        EXPECT_TRUE(sim_.control(line)) << line << ": " << sim_.errors();
    }

    std::string socket() const { return sim_.socket(); }
    std::string received(const std::string& file) const { return sim_.received(file); }

    // GoogleTest makes a new fixture object for each test, so each has a simulator of its own and
    // its command numbers start at 0001.
    tyx::test::RmcSimulator sim_ { TYX_RMC_SIM };
};

TEST_F(IpmiLink, PayloadsArriveByteExactThroughTheChunkedTransfer)
{
    start();
    // The counts fit 32 payload bytes in the first packet and 57 in each later one. So 32 still
    // fits one packet and 33 needs two, 89 (32 + 57) and 146 (32 + 2 * 57) fill their last packet,
    // and 1000 leaves 968 bytes for 17 more, 18 in all.
    struct Case {
        std::size_t length;
        const char* name;
        unsigned packets;
    } cases[] = { { 0, "MPEventGen", 1 }, { 32, "MPEventGen", 1 }, { 33, "WriteInventory", 2 },
        { 89, "MPEventGen", 2 }, { 146, "WriteInventory", 3 }, { 1000, "WriteInventory", 18 } };
    std::string index;
    unsigned number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::string text = payload(c.length);
        ASSERT_EQ(text.size(), c.length);
        auto result = client({ "transfer", c.name, sim_.write("payload", text) });
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "delivered packets=" + std::to_string(c.packets) + " status=0x00\n");
        char file[64];
        // One number runs across both command names: 0001-MPEventGen, 0002-MPEventGen,
        // 0003-WriteInventory. Its first four characters also start the line expected in
        // commands.log.
        std::snprintf(file, sizeof file, "%04u-%s", ++number, c.name);
        EXPECT_EQ(received(file), text);
        index += std::string(file, 4) + " " + c.name + " " + std::to_string(c.length) + "\n";
    }
    EXPECT_EQ(received("commands.log"), index);
    EXPECT_EQ(received("violations.log"), "");
}

TEST_F(IpmiLink, StandInImitatesTheDriver)
{
    start();
    auto result = client({ "checks" });
    EXPECT_EQ(result.status, 0) << result.err;
    // The order of the receive lines matters. A receive with a short address leaves the message
    // queued, so the next one still gets its 16 bytes; the truncated receive uses its message up,
    // so the one after it finds nothing.
    EXPECT_EQ(result.out, R"(open64 ok
openat ok
openat64 ok
__open_2 ok
__open64_2 ok
__openat_2 ok
__openat64_2 ok
cloexec ok
send-addr-type EINVAL
send-channel EINVAL
send-addr-len EINVAL
send-data-len EMSGSIZE
send-data-without-len EINVAL
receive-empty EAGAIN
receive-short-address EINVAL
receive-kept ok len=16
receive-truncated EMSGSIZE len=4
receive-consumed EAGAIN
other-ioctl ENOTTY
passthrough ok queued=3
)");
}

TEST_F(IpmiLink, DelayedRepliesGiveEagainAndHoldBackNoOtherConnection)
{
    start();
    control("fault doorbell delay=500");
    EXPECT_EQ(client({ "early", "0x3a", "0x81" }).out, "first EAGAIN\nthen cc=0x00 len=2 data=00\n");
    // A fault serves one exchange, so the delay has to be set again for the second run. There the
    // doorbell poll is the slow request, and the other one gets its device data without waiting
    // for it.
    control("fault doorbell delay=500");
    EXPECT_EQ(client({ "parallel" }).out,
        "first second\nslow cc=0x00 len=2 data=00\nfast cc=0x00 len=16 "
        "data=200101000200000000545900000000\n");
}

TEST_F(IpmiLink, InjectedFaultsReachTheClient)
{
    start();
    // The cases share one simulator and run in order. The second one's fault names WriteInventory,
    // so the MPEventGen transfer passes it by, and it waits for the third case, which sets no
    // fault of its own. In the results len counts the completion code too: a reply cut to one data
    // byte shows as len=2.
    struct Case {
        const char* fault;
        const char* name;
        std::size_t length;
        const char* seen;
    } cases[] = {
        { "fault packet=2 status=3 exit=0x21", "WriteInventory", 146,
            "stopped packet=2 status=0x03 exit=0x21\n" },
        { "fault packet=1 command=WriteInventory status=8", "MPEventGen", 10,
            "delivered packets=1 status=0x00\n" },
        { "", "WriteInventory", 1000, "stopped packet=1 status=0x08 exit=0x00\n" },
        { "fault packet=1 cc=0xc1", "MPEventGen", 10, "bad-reply packet=1 cc=0xc1 len=1\n" },
        { "fault packet=2 len=1", "MPEventGen", 40, "bad-reply packet=2 cc=0x00 len=2\n" },
        { "fault packet=3 status=1", "MPEventGen", 146, "delivered packets=3 status=0x01\n" },
        { "fault packet=1 delay=200", "MPEventGen", 10, "delivered packets=1 status=0x00\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        if (*c.fault)
            control(c.fault);
        EXPECT_EQ(client({ "transfer", c.name, sim_.write("payload", payload(c.length)) }).out, c.seen);
    }
    // An error status refuses the transfer; the other faults spoil only the
    // reply to a packet the RMC has taken.
    EXPECT_EQ(received("commands.log"),
        "0001 MPEventGen 10\n0002 MPEventGen 10\n0003 MPEventGen 40\n"
        "0004 MPEventGen 146\n0005 MPEventGen 10\n");
}

TEST_F(IpmiLink, DoorbellAnswersTheTextItIsTold)
{
    start("# doorbell set before the first poll\ndoorbell please WriteInventory\n");
    // The text has 21 characters; its zero byte makes 22 data bytes and the completion code 23.
    EXPECT_EQ(client({ "exchange", "0x3a", "0x81" }).out,
        "cc=0x00 len=23 data=706c65617365205772697465496e76656e746f727900\n");
    // A ring without text answers a lone zero byte, and for one poll it goes ahead of the doorbell
    // text set by the script.
    control("ring");
    EXPECT_EQ(client({ "exchange", "0x3a", "0x81" }).out, "cc=0x00 len=2 data=00\n");
    // A text that fills the reply comes without its zero byte.
    control("ring " + std::string(300, 'x'));
    std::string filled;
    // Of the 300 characters 254 are sent, which with the completion code make 255.
    for (int i = 0; i < 254; ++i)
        filled += "78";
    EXPECT_EQ(client({ "exchange", "0x3a", "0x81" }).out, "cc=0x00 len=255 data=" + filled + "\n");
    EXPECT_EQ(
        client({ "exchange", "0x06", "0x01" }).out, "cc=0x00 len=16 data=200101000200000000545900000000\n");
    EXPECT_EQ(client({ "exchange", "0x3a", "0x82" }).out, "cc=0xc1 len=1 data=\n");

    // A second tyx-rmc-sim process sends the line to the running one. The refusal must come back
    // to the sender, as its error text and exit code 1.
    Child refused = spawn({ TYX_RMC_SIM, "--socket", socket(), "--send", "fault packet=1" },
        baseEnvironment(), sim_.file("control.err"));
    close(refused.out);
    int status = waitFor(refused.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_EQ(readFile(sim_.file("control.err")),
        "tyx-rmc-sim: fault packet=1: error: a fault needs status, exit, cc, len or delay\n");
}

TEST_F(IpmiLink, SimulatorGoneGivesHangUpAndEio)
{
    start();
    Child child = spawn({ TYX_IPMI_CLIENT, "hangup" }, preloaded(socket()), sim_.file("client.err"), true);
    // The client prints "open" once it has the device and then waits for a line on its input.
    // Stopping the simulator between the two makes sure that poll, receive and send all run after
    // it has gone.
    ASSERT_EQ(readLine(child.out), "open");
    EXPECT_EQ(stopSimulator(), 0);
    EXPECT_EQ(write(child.in, "\n", 1), 1);
    close(child.in);
    EXPECT_EQ(readAll(child.out), "poll hup\nreceive EIO\nsend EIO\n");
    close(child.out);
    EXPECT_EQ(waitFor(child.pid), 0);
}

TEST_F(IpmiLink, UnreachableSimulatorEndsTheProcessAtOpen)
{
    // No simulator is started, and nothing listens on this path. The process ends by SIGABRT, so
    // the raw status is tested for a signal, and its standard output stays empty.
    auto result = client({ "exchange", "0x06", "0x01" }, sim_.file("nobody.sock"));
    EXPECT_TRUE(WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGABRT) << result.status;
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("tyx IPMI stand-in: cannot reach the simulated RMC at "
                  + sim_.file("nobody.sock") + ": No such file or directory"),
        std::string::npos)
        << result.err;
}

}  // namespace
