/*
 * Runs two sending threads and a polling thread against the simulator at once and checks that each
 * transfer arrives whole. Delivery order is up to the scheduler, so the check walks commands.log
 * and picks the expected text by command name.
 */
#include <sstream>
#include <thread>

#include "daemon/IPMIUtils.h"
#include "tests/daemon/IpmiSimFixture.h"

namespace {

using IpmiSimThreads = tyx::test::IpmiSimFixture;

// Two senders and a doorbell poller on connections of their own: mlock keeps
// every transfer whole, or the simulator records an overlap (TearDown).
TEST_F(IpmiSimThreads, TransfersAndPollsNeverInterleave)
{
    control("doorbell WriteInventory");
    constexpr int rounds = 15;
    const std::string inventory(2000, 'i');
    const std::string event(300, 'e');
    // A plain int will do, as one thread writes it and it is read after the join; the other sender
    // therefore has its own counter.
    int failures = 0;
    int pushesAsked = 0;
    std::thread pusher([&] {
        for (int i = 0; i < rounds; ++i)
            failures += ipmi::IPMIUtils().RMC_CLI_Cmd_Execution("WriteInventory", inventory);
    });
    int eventFailures = 0;
    std::thread raiser([&] {
        for (int i = 0; i < rounds; ++i)
            eventFailures += ipmi::IPMIUtils().RMC_CLI_Cmd_Execution("MPEventGen", event);
    });
    std::thread poller([&] {
        for (int i = 0; i < rounds * 3; ++i)
            pushesAsked += ipmi::IPMIUtils().checkIPMIDBRequest() ? 1 : 0;
    });
    pusher.join();
    raiser.join();
    poller.join();

    EXPECT_EQ(failures + eventFailures, 0);
    EXPECT_EQ(pushesAsked, rounds * 3);
    std::istringstream commands(sim.received("commands.log"));
    // Read as text to keep the leading zeros that the file names carry.
    std::string number, name;
    size_t size = 0;
    int delivered = 0;
    while (commands >> number >> name >> size) {
        ++delivered;
        EXPECT_EQ(sim.received(number + "-" + name), name == "MPEventGen" ? event : inventory) << number;
    }
    EXPECT_EQ(delivered, 2 * rounds);
}

}  // namespace
