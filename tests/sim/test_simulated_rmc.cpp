/*
 * Drives the simulated RMC directly, without a socket or a device. Requests go into handle() under
 * a connection number, and replySent() tells the RMC that the reply has gone out. Completed
 * commands, violations and trace lines arrive at a Recorder that the tests read back. CliSender
 * builds the packets of a transfer, each of which carries two bytes echoed from the reply before
 * it, so packets must be sent in order with the last reply at hand.
 */
#include <gtest/gtest.h>

#include "sim/rmc/SimulatedRmc.h"
#include "tests/sim/CliSender.h"

namespace {

using namespace tyx::sim;
using tyx::test::CliSender;

// Keeps in memory what the RMC reports, in the order of arrival, so that tests can check counts
// and exact texts.
struct Recorder : RmcRecorder {
    std::vector<std::pair<std::string, std::string>> commands;
    std::vector<std::string> violations;
    std::vector<std::string> traces;
    void command(const std::string& name, const std::string& payload) override
    {
        commands.emplace_back(name, payload);
    }
    void violation(const std::string& text) override { violations.push_back(text); }
    void trace(const std::string& line) override { traces.push_back(line); }
};

class SimulatedRmcTest : public ::testing::Test {
protected:
    // One exchange with the reply sent at once, as the front end does without a delay.
    IpmiReply exchange(
        ConnectionId conn, std::uint8_t netfn, std::uint8_t cmd, std::vector<std::uint8_t> data = {})
    {
        IpmiReply reply = rmc.handle(conn, { netfn, cmd, std::move(data) });
        // Ends the exchange as seen by the RMC. A test of a late reply calls handle() itself and
        // leaves this step until later.
        rmc.replySent(conn);
        return reply;
    }
    IpmiReply packet(
        ConnectionId conn, const CliSender& sender, unsigned k, const IpmiReply* previous = nullptr)
    {
        // The first packet, and one that follows a reply too short to hold the echo bytes, go out
        // with a zero echo.
        CliSender::Echo echo {};
        if (previous && previous->data.size() >= 3)
            echo = { previous->data[1], previous->data[2] };
        auto p = sender.packet(k, echo);
        return exchange(conn, netfnOem, cmdCliTransfer, { p.begin(), p.end() });
    }
    // A whole transfer on conn; the replies in order.
    std::vector<IpmiReply> send(ConnectionId conn, const CliSender& sender)
    {
        std::vector<IpmiReply> replies;
        // Packets count from 1. The pointer to the last reply is used up before push_back can move
        // the vector's storage. A refusal does not end the loop: the remaining packets are still
        // sent.
        for (unsigned k = 1; k <= sender.packets(); ++k)
            replies.push_back(packet(conn, sender, k, replies.empty() ? nullptr : &replies.back()));
        return replies;
    }
    // ASSERT_EQ in a helper leaves the helper alone, so the test goes on after a refused control
    // line, marked as failed.
    void control(const std::string& line) { ASSERT_EQ(rmc.control(line), "ok"); }

    // Must stay declared before rmc, which is built with it: members are made in this order and
    // destroyed in reverse.
    Recorder recorder;
    SimulatedRmc rmc { recorder };
    CliSender inventory { "WriteInventory", std::string(140, 'i') };  // 3 packets
};

TEST_F(SimulatedRmcTest, AnswersEachRequestKind)
{
    auto id = exchange(1, netfnApp, cmdGetDeviceId);
    EXPECT_EQ(id.cc, ccOk);
    EXPECT_EQ(id.data.size(), 15u);
    EXPECT_EQ(id.data[4], 0x02);  // IPMI 2.0

    // The first two pairs share their netfn with requests that are answered, so the RMC has to
    // look at both numbers.
    for (auto [netfn, cmd] : { std::pair { 0x3A, 0x82 }, { 0x06, 0x36 }, { 0x34, 0x08 } }) {
        auto other = exchange(1, netfn, cmd);
        EXPECT_EQ(other.cc, ccInvalidCommand);
        EXPECT_TRUE(other.data.empty());
    }

    auto shortRequest = exchange(1, netfnOem, cmdCliTransfer, std::vector<std::uint8_t>(59));
    EXPECT_EQ(shortRequest.cc, ccInvalidLength);
    // One violation in all: the unknown commands above were refused without being recorded as
    // such.
    ASSERT_EQ(recorder.violations.size(), 1u);
    EXPECT_EQ(recorder.violations[0], "conn 1: RMC CLI request of 59 bytes, expected 60");
    EXPECT_TRUE(recorder.commands.empty());
}

TEST_F(SimulatedRmcTest, TransferGoesOnWithStatusOneAndEndsWithZero)
{
    auto replies = send(7, inventory);
    ASSERT_EQ(replies.size(), 3u);
    for (std::size_t i = 0; i < replies.size(); ++i) {
        EXPECT_EQ(replies[i].cc, ccOk);
        ASSERT_EQ(replies[i].data.size(), 4u);
        // For three packets the statuses are 1, 1 and 0: zero marks the completed transfer.
        EXPECT_EQ(replies[i].data[0], i + 1 < replies.size() ? 1 : 0);
        EXPECT_EQ(replies[i].data[3], 0);
    }
    ASSERT_EQ(recorder.commands.size(), 1u);
    EXPECT_EQ(recorder.commands[0].first, "WriteInventory");
    EXPECT_EQ(recorder.commands[0].second, std::string(140, 'i'));
    EXPECT_TRUE(recorder.violations.empty());
    // rfind with position 0 tests for a prefix. The echo bytes follow data=01 and are left out of
    // the comparison.
    EXPECT_EQ(
        recorder.traces[0].rfind("conn=7 netfn=0x3a cmd=0x80 len=60 transfer=WriteInventory packet=1/3 -> "
                                 "cc=0x00 len=4 data=01 ",
            0),
        0u)
        << recorder.traces[0];
}

TEST_F(SimulatedRmcTest, FaultsSpoilRepliesAndErrorStatusesRefuseTheTransfer)
{
    // This fault waits through the whole WriteInventory transfer, whose second packet takes the
    // fault after it, and is used by the MPEventGen transfer further down.
    control("fault packet=2 command=MPEventGen status=8");
    control("fault packet=2 status=3 exit=0x21");
    auto one = packet(1, inventory, 1);
    auto refused = packet(1, inventory, 2, &one);
    // The echo bytes are taken from the reply itself, so this line pins the length, the status and
    // the exit byte.
    EXPECT_EQ(refused.data, (std::vector<std::uint8_t> { 3, refused.data[1], refused.data[2], 0x21 }));
    // The rest of the transfer finds none to continue: nothing is delivered.
    EXPECT_EQ(packet(1, inventory, 3, &refused).data[0], 3);
    EXPECT_TRUE(recorder.commands.empty());

    CliSender event("MPEventGen", std::string(50, 'e'));
    // Fifty bytes need two packets, so replies[1] is the one that meets the waiting fault.
    auto replies = send(1, event);
    EXPECT_EQ(replies[1].data[0], 8);
    EXPECT_TRUE(recorder.commands.empty());

    // Other faults spoil only the reply: the RMC took the packet.
    control("fault packet=1 cc=0xc3");
    CliSender small("MPEventGen", "{}");
    auto timeout = send(1, small);
    EXPECT_EQ(timeout[0].cc, 0xC3);
    EXPECT_TRUE(timeout[0].data.empty());
    ASSERT_EQ(recorder.commands.size(), 1u);

    control("fault packet=1 len=1 delay=40");
    // The single data byte left is the final status 0. The delay is just reported in the reply;
    // nothing waits for it here.
    auto cut = send(1, small)[0];
    EXPECT_EQ(cut.data, std::vector<std::uint8_t> { 0 });
    EXPECT_EQ(cut.delayMs, 40u);
    EXPECT_EQ(recorder.commands.size(), 2u);
}

TEST_F(SimulatedRmcTest, RequestOnAnotherConnectionDuringATransferIsAnOverlap)
{
    auto first = packet(1, inventory, 1);
    // Falls between packets 1 and 2 on connection 1. The overlap is recorded, but the transfer is
    // not broken off and is delivered below.
    exchange(2, netfnOem, cmdDoorbell);
    ASSERT_EQ(recorder.violations.size(), 1u);
    EXPECT_EQ(
        recorder.violations[0], "conn 2: request 0x3a/0x81 during the transfer of WriteInventory on conn 1");
    auto second = packet(1, inventory, 2, &first);

    // The window lasts until the last reply has gone out, even when it is late.
    CliSender::Echo echo { second.data[1], second.data[2] };
    auto last = inventory.packet(3, echo);
    // Calls handle() without replySent(), so the transfer is complete but its last reply is still
    // on the way. The request on connection 2 is therefore a second overlap; after replySent(1)
    // the same request adds none.
    rmc.handle(1, { netfnOem, cmdCliTransfer, { last.begin(), last.end() } });
    exchange(2, netfnApp, cmdGetDeviceId);
    EXPECT_EQ(recorder.violations.size(), 2u);
    rmc.replySent(1);
    exchange(2, netfnApp, cmdGetDeviceId);
    EXPECT_EQ(recorder.violations.size(), 2u);
    EXPECT_EQ(recorder.commands.size(), 1u);

    // A sender that has gone ends the window; its transfer is left behind.
    packet(3, inventory, 1);
    // Without this the unfinished transfer on connection 3 would still be open, and the packets on
    // connection 4 would count as overlaps.
    rmc.closed(3);
    send(4, inventory);
    EXPECT_EQ(recorder.violations.size(), 2u);
    EXPECT_NE(std::find(recorder.traces.begin(), recorder.traces.end(),
                  "note: abandoned WriteInventory after 1 of 3 packets"),
        recorder.traces.end());
}

TEST_F(SimulatedRmcTest, DoorbellAnswersItsTextAndRingsOnce)
{
    EXPECT_EQ(exchange(1, netfnOem, cmdDoorbell).data, std::vector<std::uint8_t> { 0 });
    control("doorbell WriteInventory");
    control("ring hello");
    auto text = [](const IpmiReply& r) { return std::string(r.data.begin(), r.data.end()); };
    // The length is given because a string made from the literal alone would stop at the zero
    // byte. The ring answers first and once, then the doorbell text comes back and stays: 14
    // characters and a zero byte.
    EXPECT_EQ(text(exchange(1, netfnOem, cmdDoorbell)), std::string("hello\0", 6));
    EXPECT_EQ(text(exchange(1, netfnOem, cmdDoorbell)), std::string("WriteInventory\0", 15));
    EXPECT_EQ(text(exchange(1, netfnOem, cmdDoorbell)), std::string("WriteInventory\0", 15));

    control("ring " + std::string(300, 'x'));
    // Cut to 254 characters, which leaves no room for the zero byte.
    EXPECT_EQ(text(exchange(1, netfnOem, cmdDoorbell)), std::string(254, 'x'));

    control("fault doorbell cc=0xd5");
    auto rejected = exchange(1, netfnOem, cmdDoorbell);
    EXPECT_EQ(rejected.cc, 0xD5);
    EXPECT_TRUE(rejected.data.empty());

    control("clear");
    // The clear has removed the doorbell text, so the answer is a lone zero byte again. The
    // unexpected data byte does not change the answer, but it is recorded.
    EXPECT_EQ(exchange(1, netfnOem, cmdDoorbell, { 1 }).data, std::vector<std::uint8_t> { 0 });
    ASSERT_EQ(recorder.violations.size(), 1u);
    EXPECT_EQ(recorder.violations[0], "conn 1: doorbell poll with 1 data bytes, expected none");

    EXPECT_EQ(rmc.control("ring\n"), "ok");
    // The reply to a refused line is the parser's message with "error: " before it.
    EXPECT_EQ(rmc.control("fault packet=1"), "error: a fault needs status, exit, cc, len or delay");
}

}  // namespace
