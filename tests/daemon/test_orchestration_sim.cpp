/*
 * Runs host events, inventory pushes and doorbell polling at the same time and compares what the
 * simulated RMC received with the expected documents. The fixture clears the state shared by the
 * aggregator, doorbell and host identity around the test and shortens their waits, so background
 * work finishes in milliseconds. The simulator adds a line to commands.log per command, and the
 * number that starts the line also names the file holding that command's payload. The test
 * therefore waits on the log first and then opens payloads by number.
 */
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "core/internal/UtilsStateSeam.h"
#include "daemon/internal/AggregatorSeam.h"
#include "daemon/internal/DoorbellSeam.h"
#include "daemon/tyxEvent.h"
#include "daemon/tyxIPMIDBService.h"
#include "daemon/tyxJsonAggregator.h"
#include "tests/daemon/IpmiSimFixture.h"
#include "tests/support/ConfigOverride.h"
#include "tests/support/FakeHostApi.h"
#include "tests/support/FakeResourceManager.h"
#include "tests/support/Waiting.h"

namespace {

using namespace std::chrono_literals;
using tyx::test::eventually;

const std::string eventTime = "2024-01-02 03:04:05";

// The tail goes in just before Source, so a caller that passes one must end it with a comma, as
// the PhysicalLocation case below does.
std::string eventDocument(int id, const std::string& tail = "")
{
    return R"({"EventTime":"2024-01-02 03:04:05","HostName":"esx01","ID":)" + std::to_string(id)
        + R"(,"IPv4Addresses":[{"Address":"10.20.30.40"}],"OSType":104,"OSVersion":"7.0.3",)" + tail
        + R"("Source":"TYX"})";
}

// Events, pushes and doorbell polls of the orchestration through the real
// IPMI device path to a simulated RMC, which objects to any overlap.
class OrchestrationSim : public tyx::test::IpmiSimFixture {
protected:
    void SetUp() override
    {
        IpmiSimFixture::SetUp();
        tyx::resetHostIdentityStateForTest();
        tyx::resetAggregatorForTest();
        tyx::resetDoorbellForTest();
        tyx::setAggregatorWaitOverride(1ms, 0ms);
        tyx::setDoorbellPeriodOverride(5ms);
        config.set(R"({"EnableResources":["HostOSInfo"],"LoggingLevel":"Info"})");
        host.identity("VMkernel", "esx01", "7.0.3", "#1 SMP", "x86_64");
        host.interfaces({ { "lo", AF_INET, "127.0.0.1" }, { "vmk0", AF_INET, "10.20.30.40" } });
        shell.answer("localcli system version get | grep -i Version:", "   Version: 7.0.3\n");
    }
    void TearDown() override
    {
        // Both services stop before the waits and state they work with are reset, so neither is
        // still running on values that change beneath it.
        tyxIPMIDBService::getInstance()->stoptyxIPMIDBService();
        tyxJsonAggregator::getInstance()->stoptyxJsonAggregator();
        tyx::setAggregatorWaitOverride(0ms, 0ms);
        tyx::setDoorbellPeriodOverride(0ms);
        tyx::resetAggregatorForTest();
        tyx::resetDoorbellForTest();
        config.restore();
        IpmiSimFixture::TearDown();
    }

    // The default location yields a document without a PhysicalLocation field, while a real one
    // adds it before Source.
    static void raise(int id, const std::string& location = "NotApplicable")
    {
        tyxEventHandler().generateEvent(
            tyxEvent(id, location, "Host", false, eventTime, "Not-Available", "TYX"));
    }
    std::vector<std::string> commandLog() const
    {
        std::vector<std::string> lines;
        std::string text = sim.received("commands.log");
        // Only text ended by a newline becomes an entry, so a line the simulator is still writing
        // is not counted yet.
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }
    bool commandsArrived(size_t count) const
    {
        // At least this many is enough while senders are still running; the exact total is checked
        // once they have stopped.
        return eventually([&] { return commandLog().size() >= count; });
    }

    tyx::test::FakeHostApi host;
    tyx::test::FakeResourceManager hostManager { 1 };
    tyx::test::ConfigOverride config;
};

TEST_F(OrchestrationSim, EventsAndPushesReachTheRmcWhole)
{
    Json::Value hostObject;
    hostObject["HostOSInfo"]["HostName"] = "esx01";
    // With 3000 characters the push needs more than fifty IPMI packets, which leaves plenty of
    // room for an event to cut in if the transfers were not kept apart.
    hostObject["HostOSInfo"]["OSDescription"] = std::string(3000, 'd');
    hostManager.inventory({ hostObject });
    const std::string inventory = R"({"HostDataCollection":{"Oem":{"HostOSInfo":{"HostName":"esx01",)"
                                  R"("OSDescription":")"
        + std::string(3000, 'd') + R"("}}}})";

    // Before the first push only the daemon and host events get through.
    raise(434);
    // This event is dropped because no inventory has gone out yet. It is missing from the log,
    // where number 1 is event 434 and number 2 is the push.
    raise(538, "0001000200030004");
    tyxJsonAggregator::getInstance()->sendInventory(false);
    ASSERT_TRUE(commandsArrived(2)) << sim.received("commands.log");
    // The RMC can log the push before the daemon marks it as sent. Without this second wait the
    // next 538 could be dropped like the first.
    ASSERT_TRUE(eventually([] { return tyxJsonAggregator::getInstance()->isInventorySent(); }));
    raise(538, "0001000200030004");

    // The RMC rings once: one more push, while events keep coming.
    control("ring WriteInventory");
    tyxIPMIDBService::getInstance()->starttyxIPMIDBService();
    // Raising from a second thread lets the events compete with the push the doorbell asks for.
    std::thread raiser([] {
        for (int i = 0; i < 3; ++i)
            raise(540);
    });
    raiser.join();
    // Three commands came before, and the doorbell's push plus three events make seven.
    ASSERT_TRUE(commandsArrived(7)) << sim.received("commands.log");
    tyxIPMIDBService::getInstance()->stoptyxIPMIDBService();
    tyxJsonAggregator::getInstance()->stoptyxJsonAggregator();
    // An event raised after both services have stopped is still delivered, as command 8.
    raise(435);
    ASSERT_TRUE(commandsArrived(8));

    const auto commands = commandLog();
    ASSERT_EQ(commands.size(), 8u) << sim.received("commands.log");
    EXPECT_EQ(sim.received("0001-MPEventGen"), eventDocument(434));
    EXPECT_EQ(sim.received("0002-WriteInventory"), inventory);
    EXPECT_EQ(
        sim.received("0003-MPEventGen"), eventDocument(538, R"("PhysicalLocation":"0001000200030004",)"));
    EXPECT_EQ(sim.received("0008-MPEventGen"), eventDocument(435));
    // The doorbell's push and the three events, in whatever order they met.
    int pushes = 0;
    // Entries 3 to 6 are commands 4 to 7. Their order depends on thread timing, so the type is
    // read from the line and only the number of pushes is fixed.
    for (size_t i = 3; i < 7; ++i) {
        const std::string& line = commands[i];
        const std::string number = line.substr(0, 4);
        if (line.find("WriteInventory") != std::string::npos) {
            ++pushes;
            EXPECT_EQ(sim.received(number + "-WriteInventory"), inventory);
        } else {
            EXPECT_EQ(sim.received(number + "-MPEventGen"), eventDocument(540));
        }
    }
    EXPECT_EQ(pushes, 1);
    // Each document is also logged whole.
    EXPECT_TRUE(log.hasLine("[INFO]", "JSON_AGGR: " + inventory + "\n"));
    EXPECT_TRUE(log.hasLine("[INFO]", "EVT_HANDLER: " + eventDocument(434) + "\n"));
    EXPECT_EQ(log.count("[ERROR]"), 0u) << log.text();
}

}  // namespace
