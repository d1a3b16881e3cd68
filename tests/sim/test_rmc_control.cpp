/*
 * Checks the simulator's control language and the faults it sets. parseControl turns a line into a
 * command, an error, or neither for blank and comment lines. A parsed Fault goes into a
 * FaultQueue, which hands it out once to the first exchange that it matches, and apply() then
 * changes that exchange's reply. The tests build their faults from control lines, so the later
 * ones rely on the parser as well.
 */
#include <gtest/gtest.h>

#include "sim/rmc/RmcControl.h"

namespace {

using namespace tyx::sim;

// Writes a fault as one line, so that a case can compare all its fields at once. Unset optional
// fields print as "-", which keeps them apart from a given 0, and numbers print in decimal:
// exit=0x21 becomes exit=33.
std::string describe(const Fault& f)
{
    auto opt = [](const auto& v) { return v ? std::to_string(*v) : std::string("-"); };
    return std::string(f.doorbell ? "doorbell" : "packet=" + std::to_string(f.packet))
        + (f.command.empty() ? "" : " command=" + f.command) + " status=" + opt(f.status) + " exit="
        + opt(f.exit) + " cc=" + opt(f.cc) + " len=" + opt(f.length) + " delay=" + std::to_string(f.delayMs);
}

// Keys may come in any order, as command= after exit= shows, and blanks before the line or a
// newline after it do no harm.
TEST(RmcControl, ParsesFaultLines)
{
    struct Case {
        const char* line;
        const char* fault;
    } cases[] = {
        { "fault packet=1 status=3", "packet=1 status=3 exit=- cc=- len=- delay=0" },
        { "  fault packet=2 status=0x08 exit=0x21 command=WriteInventory\n",
            "packet=2 command=WriteInventory status=8 exit=33 cc=- len=- delay=0" },
        { "fault packet=1 cc=0xC1", "packet=1 status=- exit=- cc=193 len=- delay=0" },
        { "fault packet=3 len=1 delay=1500", "packet=3 status=- exit=- cc=- len=1 delay=1500" },
        { "fault doorbell cc=0xd5 len=0", "doorbell status=- exit=- cc=213 len=0 delay=0" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto parsed = parseControl(c.line);
        ASSERT_EQ(parsed.error, "");
        // Asserted because the next line dereferences the command; std::get then throws if the
        // line gave another kind of command.
        ASSERT_TRUE(parsed.command);
        EXPECT_EQ(describe(std::get<Fault>(*parsed.command)), c.fault);
    }
}

// A refused line gives no command, and the error must contain the listed part. The values are
// checked whole: 256 is one more than a byte holds, and 3x has a character left over after the
// number.
TEST(RmcControl, RefusesBadLines)
{
    struct Case {
        const char* line;
        const char* error;
    } cases[] = {
        { "fault status=3", "one target" },
        { "fault doorbell packet=1 cc=1", "one target" },
        { "fault packet=0 status=3", "count from 1" },
        { "fault packet=1", "needs status, exit, cc, len or delay" },
        { "fault packet=1 status=256", "bad value for status" },
        { "fault packet=1 status=3x", "bad value for status" },
        { "fault packet=1 len=272", "bad value for len" },
        { "fault packet=1 colour=3", "unknown key" },
        { "fault packet=1 status", "expected KEY=VALUE" },
        { "fault doorbell status=3", "transfer packets only" },
        { "clear now", "unknown control command" },
        { "reboot", "unknown control command" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto parsed = parseControl(c.line);
        EXPECT_FALSE(parsed.command);
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
    }
}

// Both words set a doorbell text: "doorbell" one that stays, "ring" one with once set, where the
// text may be left out.
TEST(RmcControl, DoorbellTextsClearAndComments)
{
    auto level = parseControl("doorbell please WriteInventory now\n");
    ASSERT_TRUE(level.command);
    auto text = std::get<DoorbellText>(*level.command);
    EXPECT_EQ(text.text, "please WriteInventory now");
    EXPECT_FALSE(text.once);

    auto ring = parseControl("ring");
    ASSERT_TRUE(ring.command);
    EXPECT_EQ(std::get<DoorbellText>(*ring.command).text, "");
    EXPECT_TRUE(std::get<DoorbellText>(*ring.command).once);

    EXPECT_TRUE(std::holds_alternative<ClearAll>(*parseControl("clear").command));
    // Lines to skip give neither a command nor an error, so a caller has to test for both.
    for (const char* ignored : { "", "   ", "# a comment" }) {
        auto parsed = parseControl(ignored);
        EXPECT_FALSE(parsed.command);
        EXPECT_EQ(parsed.error, "");
    }
}

// Faults are tried in the order they were added, and one that does not match stays queued without
// blocking those behind it. The MPEventGen packet passes over the first fault and takes status 3;
// the WriteInventory packets then take 8 and 4, going past the doorbell fault between them.
TEST(FaultQueue, EachFaultServesTheFirstExchangeItMatches)
{
    FaultQueue queue;
    for (const char* line : { "fault packet=2 command=WriteInventory status=8", "fault packet=2 status=3",
             "fault doorbell delay=5", "fault packet=2 status=4" }) {
        queue.add(std::get<Fault>(*parseControl(line).command));
    }
    EXPECT_FALSE(queue.takePacket(1, "MPEventGen"));
    EXPECT_EQ(queue.takePacket(2, "MPEventGen")->status, 3);
    EXPECT_EQ(queue.takePacket(2, "WriteInventory")->status, 8);
    EXPECT_EQ(queue.takePacket(2, "WriteInventory")->status, 4);
    EXPECT_FALSE(queue.takePacket(2, "WriteInventory"));
    EXPECT_EQ(queue.takeDoorbell()->delayMs, 5u);
    EXPECT_FALSE(queue.takeDoorbell());
}

TEST(Fault, SpoilsOnlyWhatItNames)
{
    struct Case {
        const char* line;
        std::uint8_t cc;
        std::vector<std::uint8_t> data;
        unsigned delay;
    } cases[] = {
        { "fault packet=1 status=3 exit=0x21", 0x00, { 3, 0x13, 0x45, 0x21 }, 0 },
        { "fault packet=1 cc=0xc1", 0xC1, {}, 0 },
        { "fault packet=1 cc=0xc1 len=4", 0xC1, { 0, 0, 0, 0 }, 0 },
        { "fault packet=1 len=1", 0x00, { 1 }, 0 },
        { "fault packet=1 len=6", 0x00, { 1, 0x13, 0x45, 0, 0, 0 }, 0 },
        { "fault packet=1 delay=250", 0x00, { 1, 0x13, 0x45, 0 }, 250 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case starts from the same good reply: status 1, two echo bytes and exit 0. A given
        // status or exit replaces its own byte. An error cc drops the data, and len is applied
        // after that, so cc=0xc1 with len=4 gives four zero bytes. Without cc, len=1 cuts the
        // reply to its status and len=6 pads it with zeros.
        IpmiReply reply { 0x00, { 1, 0x13, 0x45, 0 }, 0 };
        std::get<Fault>(*parseControl(c.line).command).apply(reply);
        EXPECT_EQ(reply.cc, c.cc);
        EXPECT_EQ(reply.data, c.data);
        EXPECT_EQ(reply.delayMs, c.delay);
    }
}

}  // namespace
