/*
 * Tests IPMIUtils and the ipmi query functions against a fake device, shell and clock, so no
 * driver, command or real wait is involved. A test first sets how the device answers or fails,
 * then makes the call, then compares the recorded requests, opens, commands and sleeps. The tests
 * go from opening the device, through execute() and its failures, to the functions that read
 * meaning into a reply: device id, capabilities, partition id and doorbell.
 */
#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <chrono>

#include "daemon/IPMIUtils.h"
#include "tests/daemon/IpmiFixture.h"

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tyx::test::FakeIpmiDevice;
using tyx::test::IpmiReply;
using tyx::test::IpmiRequest;
using Call = FakeIpmiDevice::Call;

// The order counts: the tests compare the whole list, and one hooks the last entry as the command
// that makes the device node.
const std::vector<std::string> setupCommands = {
    "modprobe ipmi_msghandler > /dev/null 2>&1",
    "modprobe ipmi_si > /dev/null 2>&1",
    "modprobe ipmi_devintf > /dev/null 2>&1",
    "modprobe ipmi_watchdog > /dev/null 2>&1",
    "modprobe ipmi_ssif > /dev/null 2>&1",
    R"(mknod -m 0600 /dev/ipmi0 c `cat /proc/devices | grep ipmidev |cut -d " " -f 1` 0 > /dev/null 2>&1)",
};

class IpmiUtils : public tyx::test::IpmiFixture {
protected:
    void answer(IpmiReply reply)
    {
        // The reply is captured by value because the device calls the lambda after answer() has
        // returned. It serves each later request until the next answer() or respond().
        device.respond([reply](const IpmiRequest&) { return reply; });
    }
};

TEST_F(IpmiUtils, PresentDeviceOpensOnceWithCloseOnExecAndRunsNothing)
{
    {
        // The inner scope ends the connection, so that the check after it can compare closed with
        // opened descriptors.
        ipmi::IPMIUtils connection;
        EXPECT_THAT(device.openFlags(), ElementsAre(O_RDWR | O_CLOEXEC));
        EXPECT_THAT(device.closed(), IsEmpty());
    }
    EXPECT_EQ(device.closed(), device.opened());
    EXPECT_THAT(shell.commands(), IsEmpty());
    EXPECT_THAT(clock.sleeps(), IsEmpty());
}

TEST_F(IpmiUtils, MissingDeviceRunsSetupTwiceAndNeverTouchesTheDriver)
{
    device.setPresent(false);
    {
        ipmi::IPMIUtils connection;
        unsigned char response[4] = {};
        EXPECT_FALSE(connection.execute(0x06, 0x01, 0, nullptr, 0, response, 4));
    }
    // Two failed opens are each followed by the six commands and a 3000 ms wait: 12 commands and
    // two sleeps, after which execute() fails without a send.
    std::vector<std::string> twice = setupCommands;
    twice.insert(twice.end(), setupCommands.begin(), setupCommands.end());
    EXPECT_EQ(shell.commands(), twice);
    EXPECT_THAT(clock.sleeps(), ElementsAre(3000ms, 3000ms));
    EXPECT_EQ(device.openFlags().size(), 2u);
    EXPECT_EQ(device.calls(Call::Send) + device.calls(Call::Close), 0);
    EXPECT_FALSE(log.contains("[ERROR]"));
}

TEST_F(IpmiUtils, DeviceMadeByTheSetupCommandsOpensOnTheSecondTry)
{
    device.setPresent(false);
    // The device turns up only with the last command of the first round. The second open then
    // succeeds, so the list runs once and there is one sleep.
    shell.onRun(setupCommands.back(), 0, [this] { device.setPresent(true); });
    ipmi::IPMIUtils connection;
    EXPECT_EQ(shell.commands(), setupCommands);
    EXPECT_THAT(clock.sleeps(), ElementsAre(3000ms));
    unsigned char response[4] = {};
    EXPECT_TRUE(connection.execute(0x06, 0x01, 0, nullptr, 0, response, 4));
}

// The L in the names is the reply's length with its completion code, so L=5 means 4 data bytes.
// The data copied is the smaller of replyBytes and capacity, and a zero follows only where room is
// left.
struct CopyCase {
    const char* name;
    size_t replyBytes;  // data bytes after the completion code
    unsigned char capacity;
    size_t copiedData;  // reply bytes that land in the buffer
    bool zeroAfter;     // one zero byte follows them
};

TEST_F(IpmiUtils, ExecuteCopiesAtMostTheCapacityFromAfterTheCompletionCode)
{
    const CopyCase cases[] = {
        { "L=5 into 4", 4, 4, 4, false },
        { "L=1 into 4", 0, 4, 0, true },
        { "L=200 into 254", 199, 254, 199, true },
        { "L=7 into 4", 6, 4, 4, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A non-zero completion code does not make execute() fail: it still returns true and hands
        // the code over in status, so callers have to look there.
        IpmiReply reply { 0xC3, {} };
        for (size_t i = 0; i < c.replyBytes; ++i)
            reply.data.push_back(static_cast<unsigned char>(i + 1));
        answer(reply);
        // The 0xEE fill shows which bytes execute() left alone.
        std::vector<unsigned char> buffer(c.capacity, 0xEE);
        ipmi::ReplyStatus status;
        ipmi::IPMIUtils connection;
        ASSERT_TRUE(connection.execute(0x06, 0x01, 0, nullptr, 0, buffer.data(), c.capacity, &status));
        EXPECT_EQ(status.completionCode, 0xC3);
        EXPECT_EQ(status.length, c.replyBytes + 1);

        std::vector<unsigned char> expected(reply.data.begin(), reply.data.begin() + c.copiedData);
        // For L=1 into 4 the buffer has to read 00 EE EE EE: one zero is added and the rest is not
        // cleared. For L=7 into 4 it is 1 2 3 4 with no zero, so a full buffer is not a terminated
        // string.
        if (c.zeroAfter)
            expected.push_back(0);
        expected.resize(c.capacity, 0xEE);
        EXPECT_EQ(buffer, expected);
    }
}

TEST_F(IpmiUtils, ExecuteSendsToTheSystemInterfaceAndLogsSizes)
{
    answer({ 0, { 1, 2, 3, 4 } });
    ipmi::IPMIUtils connection;
    const unsigned char data[3] = { 7, 8, 9 };
    unsigned char response[4] = {};
    ASSERT_TRUE(connection.execute(0x30, 0x22, 5, data, 3, response, 4));
    ASSERT_EQ(device.requests().size(), 1u);
    const IpmiRequest sent = device.requests()[0];
    EXPECT_EQ(sent.netfn, 0x30);
    EXPECT_EQ(sent.cmd, 0x22);
    EXPECT_THAT(sent.data, ElementsAre(7, 8, 9));
    EXPECT_TRUE(log.contains("IPMI: rs 4\n\n"));
    EXPECT_TRUE(log.contains("IPMI: size 4, rs 4, dl 5\n\n"));
}

// receives tells how far execute() got: 0 means that it gave up before reading a reply.
struct FailureCase {
    const char* name;
    std::function<void(FakeIpmiDevice&)> inject;
    int receives;
    const char* logged;  // nullptr: nothing beyond the capacity line
};

// googletest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class ExecuteFailure : public tyx::test::IpmiFixture, public ::testing::WithParamInterface<FailureCase> { };

TEST_P(ExecuteFailure, ReturnsFalse)
{
    const FailureCase& c = GetParam();
    c.inject(device);
    ipmi::IPMIUtils connection;
    unsigned char response[4] = {};
    EXPECT_FALSE(connection.execute(0x3A, 0x81, 0, nullptr, 0, response, 4));
    EXPECT_EQ(device.calls(Call::Receive), c.receives);
    // One line is logged before the send in each case. A failed send or receive adds a second,
    // while a failed wait adds none.
    EXPECT_EQ(log.count("IPMI: "), c.logged ? 2u : 1u) << log.text();
    if (c.logged) {
        EXPECT_TRUE(log.contains(c.logged));
    }
}

INSTANTIATE_TEST_SUITE_P(DeviceCalls, ExecuteFailure,
    ::testing::Values(FailureCase { "Send", [](FakeIpmiDevice& d) { d.fail(Call::Send, EIO); }, 0,
                          "IPMI: Request ioctl failure with error code : -1" },
        FailureCase { "Wait", [](FakeIpmiDevice& d) { d.fail(Call::Wait, ENOMEM); }, 0, nullptr },
        FailureCase {
            "WaitOnClosedDescriptor", [](FakeIpmiDevice& d) { d.nextWaitEvents(POLLNVAL); }, 0, nullptr },
        FailureCase { "HangUpThenReceive",
            [](FakeIpmiDevice& d) {
                // A hang-up, unlike POLLNVAL, does not end the wait as a failure: execute() goes
                // on to receive. The receive has to fail as well for this case to return false.
                d.nextWaitEvents(POLLHUP);
                d.fail(Call::Receive, EIO);
            },
            1, "IPMI: Response ioctl failure" },
        FailureCase { "Receive", [](FakeIpmiDevice& d) { d.fail(Call::Receive, EAGAIN); }, 1,
            "IPMI: Response ioctl failure" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IpmiUtils, DeviceIdAndCapabilitiesFillTheirRecordsOnConnectionsOfTheirOwn)
{
    // The data bytes count up from 1, so a field's value gives its place in the reply:
    // manufacturerId[0] is the seventh byte and auxiliaryFirmwareRevision[3] the fifteenth and
    // last.
    device.respond([](const IpmiRequest& r) {
        IpmiReply reply;
        for (int i = 1; i <= (r.cmd == 0x01 ? 15 : 5); ++i)
            reply.data.push_back(static_cast<unsigned char>(i));
        return reply;
    });
    ipmi::_GET_DEVICE_ID id {};
    ASSERT_TRUE(ipmi::GetDeviceIdInfo(id));
    EXPECT_EQ(id.deviceId, 1);
    EXPECT_EQ(id.manufacturerId[0], 7);
    EXPECT_EQ(id.auxiliaryFirmwareRevision[3], 15);
    ipmi::_GET_BMC_CAPABILITIES capabilities {};
    ASSERT_TRUE(ipmi::GetCapabilities(capabilities));
    EXPECT_EQ(capabilities.outstandingRequests, 1);
    EXPECT_EQ(capabilities.recommendedRetries, 5);

    auto sent = device.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].netfn, 0x06);
    EXPECT_EQ(sent[0].cmd, 0x01);
    EXPECT_EQ(sent[1].netfn, 0x06);
    EXPECT_EQ(sent[1].cmd, 0x36);
    EXPECT_THAT(sent[0].data, IsEmpty());
    // Both functions closed the connection they had opened; the connection is not kept for the
    // next query.
    EXPECT_EQ(device.closed(), device.opened());
    EXPECT_EQ(device.opened().size(), 2u);

    device.fail(Call::Receive, EIO);
    EXPECT_FALSE(ipmi::GetDeviceIdInfo(id));
}

TEST_F(IpmiUtils, PartitionIdIsBitZeroOfTheFirstByteAndIgnoresItsArgument)
{
    // Only the lowest bit counts: 0x03 gives 1 and 0x02 gives 0. A reply with an error code and no
    // data gives 0.
    const std::pair<IpmiReply, int> cases[] = {
        { { 0, { 0x01 } }, 1 },
        { { 0, { 0x03, 0 } }, 1 },
        { { 0, { 0x02 } }, 0 },
        { { 0xC1, {} }, 0 },
    };
    for (const auto& [reply, expected] : cases) {
        answer(reply);
        EXPECT_EQ(ipmi::GetPartitionId(0), expected);
        EXPECT_EQ(ipmi::GetPartitionId(7), expected);
    }
    for (const auto& sent : device.requests()) {
        EXPECT_EQ(sent.netfn, 0x34);
        EXPECT_EQ(sent.cmd, 0x08);
        EXPECT_THAT(sent.data, IsEmpty());
    }
    device.fail(Call::Send, EIO);
    // A request that cannot be sent gives 0 as well, the same value as a clear bit.
    EXPECT_EQ(ipmi::GetPartitionId(0), 0);
}

TEST_F(IpmiUtils, BufferKindsJudgeTheReply)
{
    // checkIPMIBuffer() gets a pointer and no length, so each buffer passed to it has to hold the
    // full 254 bytes.
    auto reply = [](std::vector<unsigned char> start) {
        start.resize(254, 0);
        return start;
    };
    std::vector<unsigned char> full(254, 'A');
    const std::string name = "WriteInventory";
    // The 14 letters fill offsets 240 to 253, the very end of the buffer, so a search that stops
    // even one byte early misses the name.
    std::copy(name.begin(), name.end(), full.end() - static_cast<long>(name.size()));
    const std::vector<unsigned char> noName(254, 'B');

    ipmi::IPMIUtils connection;
    // Kind 2 goes by byte values: a 1 in the first byte gives 1, a 1 in the fourth gives 2. The
    // same bytes under kind 3 give 0. Kind 1 looks for the name in the text, at any offset and
    // with its case.
    EXPECT_EQ(connection.checkIPMIBuffer(2, reply({ 1, 0, 0, 0 }).data()), 1);
    EXPECT_EQ(connection.checkIPMIBuffer(2, reply({ 0, 0, 0, 1 }).data()), 2);
    EXPECT_EQ(connection.checkIPMIBuffer(3, reply({ 1, 0, 0, 0 }).data()), 0);
    EXPECT_EQ(connection.checkIPMIBuffer(1, reply(bytes("xxWriteInventoryyy")).data()), 1);
    EXPECT_EQ(connection.checkIPMIBuffer(1, reply(bytes("writeinventory")).data()), 0);
    // No zero byte in all 254: the search stops at the buffer's end.
    EXPECT_EQ(connection.checkIPMIBuffer(1, full.data()), 1);
    EXPECT_EQ(connection.checkIPMIBuffer(1, noName.data()), 0);
}

TEST_F(IpmiUtils, GenericDoorbellRequestSendsItsKindsCommandUnderTheLock)
{
    ipmi::IPMIUtils connection;
    // Kind 0 has no command, so it is refused with a logged error before anything is sent.
    EXPECT_EQ(connection.checkIPMIDBGenericRequest(0), 0);
    EXPECT_THAT(device.requests(), IsEmpty());
    EXPECT_EQ(log.count("[ERROR] "), 1u);
    EXPECT_TRUE(log.contains("IPMI: An error occurred in checking RMC request via IPMI"));

    answer({ 0, bytes("..WriteInventory") });
    EXPECT_EQ(connection.checkIPMIDBGenericRequest(1), 1);
    answer({ 0, { 1, 0, 0, 0 } });
    EXPECT_EQ(connection.checkIPMIDBGenericRequest(2), 1);
    auto sent = device.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].cmd, 0x81);
    EXPECT_EQ(sent[1].cmd, 0x82);
    EXPECT_EQ(sent[1].netfn, 0x3A);
    EXPECT_THAT(sent[1].data, IsEmpty());

    device.fail(Call::Send, EIO);
    EXPECT_EQ(connection.checkIPMIDBGenericRequest(1), 0);
    EXPECT_EQ(log.count("An error occurred in checking RMC request via IPMI"), 2u);
    // The lock has to be free again after the failed request too. Since it is taken here, it must
    // be given back, or the next sender would block.
    EXPECT_TRUE(ipmi::IPMIUtils::mlock.try_lock());
    ipmi::IPMIUtils::mlock.unlock();
}

}  // namespace
