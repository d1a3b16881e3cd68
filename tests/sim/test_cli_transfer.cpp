/*
 * Feeds packets built by CliSender into the simulator's CliTransfer and checks what it makes of
 * each one. The transfer helper plays the daemon: it passes the echo of each outcome into the next
 * packet and can spoil a packet on the way. The tests cover reassembly at the packet size limits,
 * packets that do not belong to a running transfer, the message for each kind of sender mistake,
 * and a new transfer starting over an unfinished one.
 */
#include <gtest/gtest.h>

#include <functional>

#include "sim/rmc/CliTransfer.h"
#include "tests/sim/CliSender.h"

namespace {

using tyx::sim::CliTransfer;
using tyx::test::CliSender;

// Letters only, so the text never holds a zero byte that the receiver would report. The pattern
// repeats every 26 characters, which makes a lost or shifted packet show up in the comparison.
std::string text(std::size_t length)
{
    std::string out;
    for (std::size_t i = 0; i < length; ++i)
        out.push_back(static_cast<char>('a' + i % 26));
    return out;
}

// Feeds a whole transfer, copying each reply's echo as the daemon does;
// stops at the first packet the RMC does not take.
std::vector<CliTransfer::Outcome> transfer(
    CliTransfer& rmc, const CliSender& sender, std::function<void(unsigned, CliSender::Packet&)> change = {})
{
    std::vector<CliTransfer::Outcome> outcomes;
    CliSender::Echo echo {};
    for (unsigned k = 1; k <= sender.packets(); ++k) {
        auto packet = sender.packet(k, echo);
        // Runs after the echo has been filled in and before the packet is taken, so a test can
        // spoil any byte, the echo included.
        if (change)
            change(k, packet);
        // Stored before the check, so a refused packet's outcome is the last element of the list.
        outcomes.push_back(rmc.take(packet));
        if (!outcomes.back().accepted)
            break;
        echo = outcomes.back().echo;
    }
    return outcomes;
}

std::vector<std::string> violations(const std::vector<CliTransfer::Outcome>& outcomes)
{
    std::vector<std::string> all;
    for (const auto& o : outcomes)
        all.insert(all.end(), o.violations.begin(), o.violations.end());
    return all;
}

TEST(CliTransfer, ReassemblesPayloadsOfEverySizeWithFreshEchoes)
{
    // The terminating zero counts towards the size. The first packet holds 33 bytes and later ones
    // 57, so 32 letters fit in one packet and 33 need two; 89 letters fill two exactly (33 + 57 =
    // 90) and 90 need a third.
    struct Case {
        std::size_t length;
        unsigned packets;
    } cases[]
        = { { 0, 1 }, { 32, 1 }, { 33, 2 }, { 89, 2 }, { 90, 3 }, { 146, 3 }, { 1000, 18 }, { 10000, 176 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        CliTransfer rmc;
        auto outcomes = transfer(rmc, CliSender("WriteInventory", text(c.length)));
        ASSERT_EQ(outcomes.size(), c.packets);
        CliTransfer::Echo previous {};
        for (unsigned i = 0; i < outcomes.size(); ++i) {
            const auto& o = outcomes[i];
            EXPECT_TRUE(o.accepted);
            EXPECT_EQ(o.packet, i + 1);
            EXPECT_EQ(o.packets, c.packets);
            EXPECT_EQ(o.name, "WriteInventory");
            EXPECT_EQ(o.complete, i + 1 == c.packets);
            EXPECT_TRUE(o.violations.empty()) << o.violations.front();
            // Non-zero bytes tell an echo from the zeros of a first packet, two different bytes
            // make a swapped echo detectable, and a change from the previous echo exposes a stale
            // one.
            EXPECT_NE(o.echo[0], 0);
            EXPECT_NE(o.echo[1], 0);
            EXPECT_NE(o.echo[0], o.echo[1]);
            EXPECT_NE(o.echo, previous);
            previous = o.echo;
        }
        EXPECT_EQ(outcomes.back().payload, text(c.length));
        EXPECT_FALSE(rmc.active());
    }
}

TEST(CliTransfer, PacketsOutsideATransferAreNotTaken)
{
    CliTransfer rmc;
    // 101 bytes with the final zero make three packets, which is where the "2/3" below comes from.
    CliSender sender("MPEventGen", text(100));
    auto stray = rmc.take(sender.packet(2, { 0x12, 0x34 }));
    EXPECT_FALSE(stray.accepted);
    ASSERT_EQ(stray.violations.size(), 1u);
    EXPECT_NE(stray.violations[0].find("echo 12 34 while no transfer is in progress"), std::string::npos);

    auto first = rmc.take(sender.packet(1));
    // Surely wrong, because the two echo bytes always differ, as the test above requires.
    CliTransfer::Echo swapped { first.echo[1], first.echo[0] };
    auto wrong = rmc.take(sender.packet(2, swapped));
    EXPECT_FALSE(wrong.accepted);
    ASSERT_EQ(wrong.violations.size(), 1u);
    EXPECT_NE(wrong.violations[0].find("MPEventGen packet 2/3: echo"), std::string::npos)
        << wrong.violations[0];
    // The refused packet ended the transfer: the right echo is too late now.
    EXPECT_FALSE(rmc.take(sender.packet(2, first.echo)).accepted);

    auto bad = sender.packet(1);
    bad[2] = 0x07;
    auto odd = rmc.take(bad);
    EXPECT_FALSE(odd.accepted);
    EXPECT_NE(odd.violations.at(0).find("byte 2 is 0x07"), std::string::npos);
}

TEST(CliTransfer, ReportsWhatTheSenderGotWrong)
{
    // Each case spoils one thing. In a first packet the name starts at byte 3, so "MPEventGen"
    // ends at 12 and byte 15 is padding. The payload starts at 27: ten letters put the final zero
    // at 37, byte 50 is padding, and byte 31 is offset 4. With 40 letters the second packet holds
    // 8 bytes, at 3 to 10, so byte 20 is padding there.
    struct Case {
        const char* what;
        std::string name;
        std::size_t length;
        unsigned packet;
        std::function<void(CliSender::Packet&)> change;
        const char* expected;
    } cases[] = {
        { "first echo", "MPEventGen", 10, 1, [](auto& p) { p[0] = 1; }, "echo 01 00 in a first packet" },
        { "long name", std::string(20, 'N'), 10, 1, [](auto&) {}, "no zero byte" },
        { "empty name", "", 10, 1, [](auto&) {}, "empty command name" },
        { "name padding", "MPEventGen", 10, 1, [](auto& p) { p[15] = 'x'; },
            "byte 15 after the command name is 0x78" },
        { "first padding", "MPEventGen", 10, 1, [](auto& p) { p[50] = 1; }, "padding byte 50 is 0x01" },
        { "later padding", "MPEventGen", 40, 2, [](auto& p) { p[20] = 1; }, "packet 2/2: padding byte 20" },
        { "no final zero", "MPEventGen", 10, 1, [](auto& p) { p[37] = 'x'; },
            "does not end with a zero byte" },
        { "inner zero", "MPEventGen", 10, 1, [](auto& p) { p[31] = 0; },
            "zero byte inside the payload at offset 4" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CliTransfer rmc;
        auto all = violations(transfer(rmc, CliSender(c.name, text(c.length)), [&](unsigned k, auto& p) {
            if (k == c.packet)
                c.change(p);
        }));
        // Exactly one message is wanted, so a single mistake must not set off further complaints.
        ASSERT_EQ(all.size(), 1u);
        EXPECT_NE(all[0].find(c.expected), std::string::npos) << all[0];
    }

    CliTransfer rmc;
    auto empty = CliSender("MPEventGen", "").packet(1);
    // An empty text still has size 1 for its zero byte. Clearing the lowest length byte declares
    // 0, which CliSender never produces by itself.
    empty[23] = 0;
    auto outcome = rmc.take(empty);
    EXPECT_FALSE(outcome.accepted);
    EXPECT_NE(outcome.violations.at(0).find("payload length 0"), std::string::npos);
}

TEST(CliTransfer, NewFirstPacketReplacesAnUnfinishedTransfer)
{
    CliTransfer rmc;
    // 141 bytes need three packets, and only the first is sent, which gives the "1 of 3" in the
    // note.
    EXPECT_TRUE(rmc.take(CliSender("WriteInventory", text(140)).packet(1)).accepted);
    EXPECT_EQ(rmc.name(), "WriteInventory");
    auto outcomes = transfer(rmc, CliSender("MPEventGen", text(50)));
    EXPECT_EQ(outcomes.front().note, "abandoned WriteInventory after 1 of 3 packets");
    EXPECT_TRUE(outcomes.back().complete);
    EXPECT_EQ(outcomes.back().payload, text(50));
    // Giving up the old transfer appears as a note only and does not count as a violation.
    EXPECT_TRUE(violations(outcomes).empty());
}

}  // namespace
