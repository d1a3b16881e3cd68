/*
 * Drives IPMIUtils against the fixture's simulator: control() tells it how to answer or fail,
 * send() and poll() make the calls, and sim.received() gives back what arrived. Each send or poll
 * builds a connection of its own, so faults and doorbell texts have to live in the simulator
 * between calls. A received transfer shows up twice, as a numbered file and as a line in
 * commands.log. The captured log tells a reported failure from a silent one.
 */
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "daemon/IPMIUtils.h"
#include "tests/daemon/IpmiSimFixture.h"

namespace {

// A document of length bytes using every byte value but zero.
std::string document(size_t length)
{
    std::string text;
    // 7 and 255 share no factor, so the values 1 to 255 each come once before the pattern repeats:
    // i = 0 gives 1, i = 1 gives 8, i = 37 gives 1 + 259 % 255 = 5. A lost or shifted packet
    // therefore changes the text.
    for (size_t i = 0; i < length; ++i)
        text.push_back(static_cast<char>(1 + (i * 7) % 255));
    return text;
}

std::string numbered(unsigned number, const char* name)
{
    // Builds the simulator's file name for a transfer: 1 and MPEventGen give 0001-MPEventGen.
    char file[64];
    std::snprintf(file, sizeof file, "%04u-%s", number, name);
    return file;
}

class IpmiSimLink : public tyx::test::IpmiSimFixture {
protected:
    int send(const char* name, const std::string& payload)
    {
        ipmi::IPMIUtils caller;
        return caller.RMC_CLI_Cmd_Execution(name, payload);
    }

    bool poll()
    {
        ipmi::IPMIUtils connection;
        return connection.checkIPMIDBRequest();
    }
};

TEST_F(IpmiSimLink, DocumentsOfSeveralSizesArriveByteExact)
{
    const size_t sizes[] = { 0, 32, 33, 89, 146, 1000, 10000, 100000 };
    std::string index;
    unsigned number = 0;
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        // number still holds the count of earlier transfers here and goes up inside the received()
        // check below, so the first transfer is WriteInventory with number 0001.
        const char* name = number % 2 ? "MPEventGen" : "WriteInventory";
        const std::string text = document(size);
        ASSERT_EQ(send(name, text), 0) << log.text();
        EXPECT_EQ(sim.received(numbered(++number, name)), text);
        index += numbered(number, name).substr(0, 4) + " " + name + " " + std::to_string(size) + "\n";
    }
    EXPECT_EQ(sim.received("commands.log"), index);
    EXPECT_EQ(log.count("[ERROR]"), 0u) << log.text();
}

TEST_F(IpmiSimLink, RmcFaultsDecideTheOutcome)
{
    // A null error means the transfer has to succeed and log no error. Status 1 on packet 3 is
    // such a case, while status 3 and 8 end the transfer.
    struct Case {
        const char* fault;
        size_t length;
        int result;
        const char* error;
    } cases[] = {
        { "fault packet=1 status=3 exit=0x21", 146, 1,
            "Transfer Status is 0x3[Error in index] and Cmd Exit Status is 0x21" },
        { "fault packet=1 status=8", 1000, 1,
            "Transfer Status is 0x8[Request command length exceeded] and Cmd Exit Status is 0x0. Payload "
            "size:1000" },
        // The driver's timeout answer: only a completion code.
        { "fault packet=2 cc=0xc3", 146, 1, "Error occurred while executing RMC_CLI_Exec" },
        { "fault packet=1 len=1", 10, 1, "Error occurred while executing RMC_CLI_Exec" },
        { "fault packet=3 status=1", 146, 0, nullptr },
        { "fault packet=2 delay=200", 146, 0, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // Without this an error logged by an earlier case would fail the later ones that expect
        // none.
        log.clear();
        control(c.fault);
        EXPECT_EQ(send("MPEventGen", document(c.length)), c.result);
        if (c.error) {
            EXPECT_TRUE(log.contains(std::string("IPMI: ") + c.error + "\n")) << log.text();
        } else {
            EXPECT_EQ(log.count("[ERROR]"), 0u) << log.text();
        }
    }
    // The RMC took the one packet of the short-reply case, and the last two
    // transfers whole.
    EXPECT_EQ(sim.received("commands.log"), "0001 MPEventGen 10\n0002 MPEventGen 146\n0003 MPEventGen 146\n");
}

TEST_F(IpmiSimLink, DoorbellTextIsJudgedWithinItsReply)
{
    EXPECT_FALSE(poll());
    control("doorbell please WriteInventory");
    EXPECT_TRUE(poll());
    // The name is matched with its case, so this text asks for nothing.
    control("ring writeinventory");
    EXPECT_FALSE(poll());
    // 254 bytes with no zero byte, the name beyond them.
    control("ring " + std::string(254, 'x') + "WriteInventory");
    EXPECT_FALSE(poll());
    control("fault doorbell cc=0xc1");
    EXPECT_FALSE(poll());
    // True again with no new control line: the two ring texts and the fault each last for one
    // poll, while the doorbell text set first stays.
    EXPECT_TRUE(poll());
    EXPECT_EQ(log.count("[ERROR]"), 0u) << log.text();

    ipmi::_GET_DEVICE_ID id {};
    ASSERT_TRUE(ipmi::GetDeviceIdInfo(id));
    EXPECT_EQ(id.deviceId, 0x20);
}

TEST_F(IpmiSimLink, DescriptorsAboveFdSetSizeAreWaitedOn)
{
    // open() hands out the lowest free number, so the filler pushes the connections made below
    // past FD_SETSIZE, where an fd_set has no bit for them.
    std::vector<int> filler;
    for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0 && fd < FD_SETSIZE + 50;
         fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC))
        filler.push_back(fd);
    ASSERT_GE(filler.size(), 1u);
    control("doorbell WriteInventory");
    const std::string text = document(1000);
    EXPECT_EQ(send("WriteInventory", text), 0);
    EXPECT_TRUE(poll());
    for (int fd : filler)
        ::close(fd);
    EXPECT_EQ(sim.received(numbered(1, "WriteInventory")), text);
}

// Global because a signal handler can capture nothing, and atomic because it changes in the middle
// of other code.
std::atomic<int> signalsCaught { 0 };

void countSignal(int)
{
    signalsCaught.fetch_add(1);
}

TEST_F(IpmiSimLink, SignalsWhileWaitingForAReplyDoNotAbortTheTransfer)
{
    // As the daemon installs its handlers: without SA_RESTART.
    struct sigaction action { };
    // sa_flags stays zero from the braces, so an interrupted wait comes back with EINTR.
    action.sa_handler = countSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction previous { };
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    control("fault packet=2 delay=300");

    std::atomic<bool> done { false };
    // Taken on the thread that calls send(), so the signals hit the waiting transfer and not the
    // interrupter.
    pthread_t sender = pthread_self();
    std::thread interrupter([&] {
        while (!done.load()) {
            pthread_kill(sender, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const std::string text = document(146);
    int result = send("MPEventGen", text);
    // The interrupter has to be joined before the old handler returns; a late SIGUSR1 under the
    // default action would end the process.
    done.store(true);
    interrupter.join();
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_EQ(result, 0) << log.text();
    // A 300 ms delay with a signal about every 20 ms gives some 15; asking for more than 3 leaves
    // room for a slow machine.
    EXPECT_GT(signalsCaught.load(), 3);
    EXPECT_EQ(sim.received(numbered(1, "MPEventGen")), text);
}

}  // namespace
