#include <thread>
#include <vector>

#include "daemon/IPMIUtils.h"
#include "tests/daemon/IpmiFixture.h"

namespace {

// Two senders and a doorbell poller share the driver; mlock must keep every
// transfer whole: no request on another connection between a transfer's
// first packet and its last reply.
TEST(IpmiThreads, TransfersAndPollsNeverInterleave)
{
    tyx::test::LogCapture log("Warning", false);
    tyx::test::FakeIpmiDevice device;
    tyx::test::FakeClock clock(0);
    constexpr int rounds = 40;
    const std::string inventory(500, 'i');  // 10 packets
    const std::string event(100, 'e');      // 3 packets
    int inventoryFailures = 0;
    int eventFailures = 0;
    int polls = 0;

    std::thread pusher([&] {
        for (int i = 0; i < rounds; ++i)
            inventoryFailures += ipmi::IPMIUtils().RMC_CLI_Cmd_Execution("WriteInventory", inventory);
    });
    std::thread raiser([&] {
        for (int i = 0; i < rounds; ++i)
            eventFailures += ipmi::IPMIUtils().RMC_CLI_Cmd_Execution("MPEventGen", event);
    });
    std::thread poller([&] {
        for (int i = 0; i < rounds; ++i) {
            ipmi::IPMIUtils connection;
            connection.checkIPMIDBRequest();
            ++polls;
        }
    });
    pusher.join();
    raiser.join();
    poller.join();

    EXPECT_EQ(inventoryFailures + eventFailures, 0);
    EXPECT_EQ(polls, rounds);
    EXPECT_EQ(device.requests().size(), static_cast<size_t>(rounds * (10 + 3 + 1)));
    EXPECT_EQ(device.overlaps(), 0);
    EXPECT_THAT(device.violations(), ::testing::IsEmpty());
    EXPECT_EQ(clock.sleeps().size(), static_cast<size_t>(2 * rounds));
}

}  // namespace
