/*
 * Checks how a named command and its payload travel to the RMC through a fake IPMI device, and how
 * the doorbell answer is read. RMC_CLI_Cmd_Execution moves the payload over a second connection,
 * packet by packet, with the echo bytes of one reply copied into the next packet, and reduces the
 * outcome to 0 or 1. RMC_CLI_Exec is also called directly on an open connection to see its raw
 * result and status outputs. Expected packets come from the separate CliSender encoder, while
 * scripted replies and failing device calls steer each transfer.
 */
#include <cerrno>
#include <chrono>
#include <thread>

#include "daemon/IPMIUtils.h"
#include "tests/daemon/IpmiFixture.h"
#include "tests/sim/CliSender.h"

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tyx::test::FakeIpmiDevice;
using tyx::test::IpmiReply;
using tyx::test::IpmiRequest;
using Call = FakeIpmiDevice::Call;
using Packet = std::vector<unsigned char>;

// The text runs from '!' to 'z' and repeats after 90 characters. That is not a multiple of the 57
// bytes a later packet carries, so a piece that is lost, doubled or swapped changes the result.
std::string payloadOf(size_t length)
{
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text += static_cast<char>('!' + i % 90);
    return text;
}

// The packets a transfer must carry when the RMC answers packet k (from 0)
// with the echo 0x12, 0x34 + k (the fake driver's default).
std::vector<Packet> expectedPackets(const std::string& name, const std::string& payload)
{
    tyx::test::CliSender sender(name, payload);
    std::vector<Packet> packets;
    for (unsigned k = 1; k <= sender.packets(); ++k) {
        // Here k counts from 1, and packet k echoes the reply to packet k - 1. Packet 2 thus
        // carries 0x12, 0x34 and packet 3 carries 0x12, 0x35.
        auto packet = sender.packet(k, { 0x12, static_cast<unsigned char>(0x34 + k - 2) });
        packets.emplace_back(packet.begin(), packet.end());
    }
    return packets;
}

std::vector<Packet> sentData(const std::vector<IpmiRequest>& requests)
{
    std::vector<Packet> data;
    for (const auto& request : requests)
        data.push_back(request.data);
    return data;
}

class RmcCli : public tyx::test::IpmiFixture {
protected:
    int send(const std::string& payload, const std::string& name = "WriteInventory")
    {
        // The caller holds a connection of its own in addition to the one the transfer opens, so a
        // single send involves two.
        ipmi::IPMIUtils caller;
        return caller.RMC_CLI_Cmd_Execution(name, payload);
    }

    // Answers packet k (from 0) with replies[k], or status 0 past the end.
    void answerPackets(std::vector<IpmiReply> replies)
    {
        // The counter lives inside the stored callback, so it runs on across requests and starts
        // again at 0 when a new script is installed.
        device.respond([replies, k = size_t(0)](const IpmiRequest&) mutable {
            IpmiReply reply = k < replies.size() ? replies[k] : IpmiReply { 0, { 0, 0, 1, 0 } };
            ++k;
            return reply;
        });
    }

    size_t errors() const { return log.count("[ERROR]"); }
};

// The first packet has room for 32 payload bytes and later ones for 57. So 89 bytes (32 + 57) fit
// in two packets, 146 fill three, and 1000 need 18, whose capacity is 32 + 17 * 57 = 1001. An
// empty payload still sends one packet.
TEST_F(RmcCli, PayloadsAreCutInto60BytePacketsWithTheEchoCopied)
{
    const std::pair<size_t, size_t> cases[]
        = { { 0, 1 }, { 32, 1 }, { 33, 2 }, { 89, 2 }, { 146, 3 }, { 1000, 18 } };
    for (const auto& [length, packets] : cases) {
        SCOPED_TRACE(length);
        // A new device for each length restarts the default echo at 0x34 and keeps the recorded
        // requests of one case apart from the next.
        tyx::test::FakeIpmiDevice fresh;
        tyx::test::FakeClock pauses(0);
        const std::string payload = payloadOf(length);
        EXPECT_EQ(send(payload), 0);
        auto expected = expectedPackets("WriteInventory", payload);
        EXPECT_EQ(expected.size(), packets);
        EXPECT_EQ(sentData(fresh.requests()), expected);
        for (const auto& request : fresh.requests()) {
            EXPECT_EQ(request.netfn, 0x3A);
            EXPECT_EQ(request.cmd, 0x80);
        }
        // A delivered command pauses once for 500 ms, however many packets it took.
        EXPECT_THAT(pauses.sleeps(), ElementsAre(500ms));
        EXPECT_THAT(fresh.violations(), IsEmpty());
    }
    EXPECT_EQ(errors(), 0u);
}

TEST_F(RmcCli, TransferRunsOnAConnectionOfItsOwnClosedAfterTheLockIsReleased)
{
    bool lockFreeAtClose = false;
    device.onClose([&](int) {
        // The lock is tried from another thread because a try by a thread that already holds it
        // would not give a dependable answer.
        std::thread([&] {
            lockFreeAtClose = ipmi::IPMIUtils::mlock.try_lock();
            if (lockFreeAtClose)
                ipmi::IPMIUtils::mlock.unlock();
        }).join();
    });
    {
        // The inner scope ends the caller's life before the last check. Inside it only the
        // transfer's connection has been closed; after it the caller's own is closed too.
        ipmi::IPMIUtils caller;
        EXPECT_EQ(caller.RMC_CLI_Cmd_Execution("MPEventGen", payloadOf(100)), 0);
        auto opened = device.opened();
        // Entry 0 is the connection opened by the caller and entry 1 the one opened for the
        // transfer, which must carry all the packets.
        ASSERT_EQ(opened.size(), 2u);
        for (const auto& request : device.requests())
            EXPECT_EQ(request.fd, opened[1]);
        EXPECT_THAT(device.closed(), ElementsAre(opened[1]));
        // This has to be read before the caller is destroyed, since that close runs the callback
        // again and overwrites the flag.
        EXPECT_TRUE(lockFreeAtClose);
    }
    EXPECT_EQ(device.closed().size(), 2u);
}

TEST_F(RmcCli, WholePayloadIsLoggedAtDebugAsItStands)
{
    // The conversion marks would be altered if the payload were used as a format string, and the
    // 6000 characters would be cut by a fixed log buffer of smaller size.
    std::string payload = "{\"a\":\"%s%n%d\"," + std::string(6000, 'x') + "}";
    EXPECT_EQ(send(payload, "MPEventGen"), 0);
    EXPECT_TRUE(log.contains("IPMI: Command to be executed on RMC : MPEventGen " + payload + "\n"));
}

struct StatusCase {
    const char* name;
    size_t payloadLength;
    std::vector<IpmiReply> replies;  // per packet; status 0 past the end
    int result;
    size_t packetsSent;
    const char* error;  // nullptr: delivered without a message
};

void PrintTo(const StatusCase& c, std::ostream* os)
{
    *os << c.name;
}

// Builds a well-formed four-byte reply: transfer status, two echo bytes, then the exit status of
// the command. The completion code in front is 0.
IpmiReply status(unsigned char transferStatus, unsigned char exitStatus = 0)
{
    return { 0, { transferStatus, 0x12, 0x34, exitStatus } };
}

class TransferStatus : public tyx::test::IpmiFixture, public ::testing::WithParamInterface<StatusCase> { };

// A transfer status of 0, 1 or 2 lets the transfer go on, and the other values tried here end it
// at once. A delivered command returns 0 after one pause without an error; a failed one returns 1
// with exactly one error and no pause.
TEST_P(TransferStatus, DecidesTheOutcome)
{
    const StatusCase& c = GetParam();
    device.respond([replies = c.replies, k = size_t(0)](
                       const IpmiRequest&) mutable { return k < replies.size() ? replies[k++] : status(0); });
    ipmi::IPMIUtils caller;
    EXPECT_EQ(caller.RMC_CLI_Cmd_Execution("WriteInventory", payloadOf(c.payloadLength)), c.result);
    EXPECT_EQ(device.requests().size(), c.packetsSent);
    if (c.error) {
        EXPECT_EQ(log.count("[ERROR]"), 1u) << log.text();
        EXPECT_TRUE(log.contains(std::string("IPMI: ") + c.error + "\n")) << log.text();
        EXPECT_THAT(clock.sleeps(), IsEmpty());
    } else {
        EXPECT_EQ(log.count("[ERROR]"), 0u) << log.text();
        EXPECT_THAT(clock.sleeps(), ElementsAre(500ms));
    }
}

const char* const execFailed = "Error occurred while executing RMC_CLI_Exec";

// Most cases use 146 bytes, which make three packets, so the number sent shows where the transfer
// stopped. Status 4 in the second reply, for instance, leaves two packets sent and the third
// unsent. Statuses 7 and 0x7F share one general message, and status 8 adds the payload size to its
// own.
INSTANTIATE_TEST_SUITE_P(Replies, TransferStatus,
    ::testing::Values(
        StatusCase { "Status1Everywhere", 146, { status(1), status(1), status(1) }, 0, 3, nullptr },
        StatusCase { "Status2Everywhere", 146, { status(2), status(2), status(2) }, 0, 3, nullptr },
        StatusCase { "Status3OnPacket1Of3", 146, { status(3, 0x2A) }, 1, 1,
            "Transfer Status is 0x3[Error in index] and Cmd Exit Status is 0x2a" },
        StatusCase { "Status4OnPacket2", 146, { status(0), status(4, 1) }, 1, 2,
            "Transfer Status is 0x4[Cli entries full] and Cmd Exit Status is 0x1" },
        StatusCase { "Status5", 10, { status(5) }, 1, 1,
            "Transfer Status is 0x5[Provided command not supported] and Cmd Exit Status is 0x0" },
        StatusCase { "Status6OnLastPacket", 146, { status(0), status(0), status(6, 0xFF) }, 1, 3,
            "Transfer Status is 0x6[Memory could not be allocated] and Cmd Exit Status is 0xff" },
        StatusCase { "Status7", 10, { status(7) }, 1, 1, "RMC Cli Command Execution failed" },
        StatusCase { "Status8", 1000, { status(8, 3) }, 1, 1,
            "Transfer Status is 0x8[Request command length exceeded] and Cmd Exit Status is 0x3. "
            "Payload size:1000" },
        StatusCase { "Status0x7F", 10, { status(0x7F) }, 1, 1, "RMC Cli Command Execution failed" },
        // A reply must carry its four bytes with completion code 0; anything
        // else is a failed exchange, however its bytes would read.
        StatusCase { "CompletionCodeOnlyTimeout", 146, { { 0xC3, {} } }, 1, 1, execFailed },
        StatusCase { "RejectedWithData", 146, { { 0xC1, { 0, 0x12, 0x34, 0 } } }, 1, 1, execFailed },
        StatusCase { "ThreeDataBytes", 146, { { 0, { 0, 0x12, 0x34 } } }, 1, 1, execFailed },
        StatusCase { "ShortReplyOnLastPacket", 146, { status(0), status(0), { 0, {} } }, 1, 3, execFailed },
        StatusCase {
            "LongerReplyIsJudgedAsBefore", 146, { { 0, { 0, 0x12, 0x34, 0, 9, 9 } } }, 0, 3, nullptr }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RmcCli, FailedExchangeEndsTheCommandWithoutRetry)
{
    // The scripted reply is never reached, because the failure comes before the device takes a
    // request.
    device.fail(Call::Send, EIO);
    answerPackets({ status(0) });
    // The first send fails: nothing arrives.
    EXPECT_EQ(send(payloadOf(146)), 1);
    EXPECT_THAT(device.requests(), IsEmpty());

    // Packet 2 of 3 fails: packet 1 stays sent.
    tyx::test::FakeIpmiDevice fresh;
    // The entry with error 0 lets the first send through, so EIO strikes the second one.
    fresh.fail(Call::Send, 0);
    fresh.fail(Call::Send, EIO);
    EXPECT_EQ(send(payloadOf(146)), 1);
    EXPECT_EQ(fresh.requests().size(), 1u);
    // The log is shared by both commands, so two messages mean one for each.
    EXPECT_EQ(log.count(execFailed), 2u);
    EXPECT_THAT(clock.sleeps(), IsEmpty());
}

// The caller's connection fails first and the transfer then tries one of its own, so the shell
// commands and pauses counted here cover both attempts. Nothing is sent, and the whole failure
// gives a single error line.
TEST_F(RmcCli, MissingDeviceFailsTheCommandAfterBothConnectionsTry)
{
    device.setPresent(false);
    EXPECT_EQ(send(payloadOf(10)), 1);
    EXPECT_EQ(shell.commands().size(), 24u);
    EXPECT_EQ(clock.sleeps().size(), 4u);
    EXPECT_EQ(device.calls(Call::Send), 0);
    EXPECT_EQ(log.count("[ERROR]"), 1u);
    EXPECT_TRUE(log.contains(execFailed));
}

// Each interrupted call is made again without starting the packet over, as the sent data still
// matches exactly. Three packets need three waits, and the three interrupted ones bring the count
// to six.
TEST_F(RmcCli, InterruptedCallsAreRepeatedAndTheTransferCompletes)
{
    device.fail(Call::Send, EINTR, 2);
    device.fail(Call::Wait, EINTR, 3);
    device.fail(Call::Receive, EINTR, 2);
    EXPECT_EQ(send(payloadOf(146)), 0);
    EXPECT_EQ(sentData(device.requests()), expectedPackets("WriteInventory", payloadOf(146)));
    EXPECT_EQ(device.calls(Call::Wait), 3 + 3);
    EXPECT_EQ(errors(), 0u);
}

// The name starts at byte 3 and its field takes 20 bytes including the closing zero. With 19
// characters it fills bytes 3 to 21 and leaves byte 22 for the zero.
TEST_F(RmcCli, CommandNamesUpTo19CharactersFitTheNameField)
{
    const std::string longest(19, 'N');
    EXPECT_EQ(send("{}", longest), 0);
    ASSERT_EQ(device.requests().size(), 1u);
    Packet first = device.requests()[0].data;
    EXPECT_EQ(std::string(first.begin() + 3, first.begin() + 22), longest);
    EXPECT_EQ(first[22], 0);

    // One character more is refused before anything is sent, so the request count stays at 1.
    EXPECT_EQ(send("{}", longest + "X"), 1);
    EXPECT_EQ(device.requests().size(), 1u);
    EXPECT_TRUE(log.contains("IPMI: Provided command / arguments is not valid"));
    EXPECT_TRUE(log.contains(execFailed));
}

TEST_F(RmcCli, StatusOutputsAreWrittenOnlyWhenTheTransferStopsOrFails)
{
    ipmi::IPMIUtils connection;
    // Leaving out the status outputs is a usage error, answered with -1 before any packet goes
    // out.
    EXPECT_EQ(connection.RMC_CLI_Exec("MPEventGen", "{}"), -1);
    EXPECT_THAT(device.requests(), IsEmpty());
    EXPECT_TRUE(log.contains("IPMI: Provided command / arguments is not valid"));

    // The starting values are recognisable so that an untouched output can be told from a written
    // one.
    unsigned char transfer = 0xAA;
    unsigned char exit = 0xBB;
    answerPackets({ status(1, 7) });
    // Full delivery leaves both outputs alone, even though the reply carried status 1 and exit
    // status 7. The result is 1 here and also for the stopped transfer below, so a caller has to
    // preset the outputs to tell the two apart.
    EXPECT_EQ(connection.RMC_CLI_Exec("MPEventGen", "{}", &transfer, &exit), 1);
    EXPECT_EQ(transfer, 0xAA);
    EXPECT_EQ(exit, 0xBB);

    answerPackets({ status(9, 7) });
    EXPECT_EQ(connection.RMC_CLI_Exec("MPEventGen", "{}", &transfer, &exit), 1);
    EXPECT_EQ(transfer, 9);
    EXPECT_EQ(exit, 7);

    // Forty bytes need two packets. The second exchange fails, which gives 0, and the exit status
    // 5 from the first reply is what remains.
    answerPackets({ status(0, 5), { 0xC3, {} } });
    EXPECT_EQ(connection.RMC_CLI_Exec("MPEventGen", payloadOf(40), &transfer, &exit), 0);
    EXPECT_EQ(exit, 5);
}

struct DoorbellCase {
    const char* name;
    IpmiReply reply;
    bool push;
};

void PrintTo(const DoorbellCase& c, std::ostream* os)
{
    *os << c.name;
}

class Doorbell : public tyx::test::IpmiFixture, public ::testing::WithParamInterface<DoorbellCase> { };

IpmiReply text(const std::string& t, unsigned char completionCode = 0)
{
    // Copying by iterators keeps zero bytes inside the text, which the case with a leading zero
    // depends on.
    return { completionCode, { t.begin(), t.end() } };
}

// The answer counts as a push request when the name appears anywhere in the text before the first
// zero byte, in exact case, within the first 254 bytes. A completion code other than 0 is logged
// but is not treated as an error.
TEST_P(Doorbell, PushIsAskedOnlyByTheExactName)
{
    const DoorbellCase& c = GetParam();
    device.respond([reply = c.reply](const IpmiRequest&) { return reply; });
    ipmi::IPMIUtils connection;
    EXPECT_EQ(connection.checkIPMIDBRequest(), c.push);
    ASSERT_EQ(device.requests().size(), 1u);
    // Unlike a command transfer, the query goes over the connection the object already holds.
    EXPECT_EQ(device.requests()[0].fd, device.opened()[0]);
    EXPECT_EQ(device.requests()[0].netfn, 0x3A);
    EXPECT_EQ(device.requests()[0].cmd, 0x81);
    EXPECT_THAT(device.requests()[0].data, IsEmpty());
    EXPECT_EQ(log.count("[ERROR]"), 0u);
    EXPECT_TRUE(log.contains("IPMI: Checking IPMI door bell request"));
    std::string shown(c.reply.data.begin(), c.reply.data.end());
    // Without a zero byte find gives npos, the largest size, so the minimum falls back to the
    // 254-byte limit.
    shown = shown.substr(0, std::min<size_t>(254, shown.find('\0')));
    EXPECT_TRUE(log.contains("IPMI: Return buffer from door bell: " + shown + "\n")) << log.text();
    EXPECT_EQ(log.contains("completion code"), c.reply.completionCode != 0);
}

// The name has 14 characters. After 240 fillers it ends at byte 254 and is found; after 241 its
// last letter falls outside. The length 15 given for the zero case keeps the leading zero, which
// would otherwise end the literal at once.
INSTANTIATE_TEST_SUITE_P(Replies, Doorbell,
    ::testing::Values(DoorbellCase { "NameAmongOtherText", text("abc WriteInventory;xyz"), true },
        DoorbellCase { "LowerCase", text("writeinventory"), false },
        DoorbellCase { "FirstByteZero", text(std::string("\0WriteInventory", 15)), false },
        DoorbellCase { "NoZeroIn254", text(std::string(254, 'A')), false },
        DoorbellCase { "NameEndsAtByte254", text(std::string(240, 'A') + "WriteInventory"), true },
        DoorbellCase { "NameCutByTheCapacity", text(std::string(241, 'A') + "WriteInventory"), false },
        DoorbellCase { "CompletionCodeOnly", { 0xC1, {} }, false },
        DoorbellCase { "NonZeroCompletionCodeIsLogged", text("idle", 0xD5), false }),
    [](const auto& info) { return std::string(info.param.name); });

// A failed exchange returns false just like a quiet doorbell, so the logged error is the only
// thing that sets them apart.
TEST_F(RmcCli, FailedDoorbellExchangeIsAnErrorAndAsksNothing)
{
    device.fail(Call::Receive, EIO);
    ipmi::IPMIUtils connection;
    EXPECT_FALSE(connection.checkIPMIDBRequest());
    EXPECT_EQ(errors(), 1u);
    EXPECT_TRUE(log.contains("IPMI: An error occurred in checking RMC request via IPMI"));
}

}  // namespace
