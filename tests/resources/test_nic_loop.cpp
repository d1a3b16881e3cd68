// The Ethernet manager on its refresh loop, with short waits: the loop's
// flags are class-wide and a stop is never undone, so one test a program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "core/internal/ConfigSeam.h"
#include "daemon/internal/AggregatorSeam.h"
#include "resources/NICResourceManager.h"
#include "resources/internal/RefreshLoopSeam.h"
#include "tests/resources/FakeNicHost.h"
#include "tests/support/FakeCommandRunner.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RmcTransferCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waiting.h"

namespace {

using namespace std::chrono_literals;

std::string listing(const std::string& vmnic1Link)
{
    return "Name PCI Driver Admin Link Speed Duplex MAC MTU Description\n"
           "---- --- ------ ----- ---- ----- ------ --- --- -----------\n"
           "vmnic0 0000:3b:00.0 nvxgbe Up Up 10000 Full 3c:a8:2a:10:00:01 1500 NV-X550\n"
           "vmnic1 0000:3b:00.1 nvxgbe Up "
        + vmnic1Link + " 10000 Full 3c:a8:2a:10:00:02 1500 NV-X550\n";
}

TEST(NicLoop, LinkChecksBetweenRebuildsAnd680WhenALinkComesUp)
{
    tyx::test::TempDir root;
    tyx::test::LogCapture log;
    // Rebuilds 11 s after the last one: each second of real time either
    // lies 10 s after it (link checks) or 11 s (a rebuild).
    std::unique_ptr<tyxConfig> config = tyxConfigAccess::fromText(
        R"({"LoggingLevel":"Info","CacheRefreshInSeconds":{"EthernetDevices":"11"}})");
    tyxConfig* replaced = tyxConfigAccess::install(config.get());
    tyx::setRefreshWaitOverride(100ms);
    tyx::test::FakeCommandRunner shell;
    tyx::test::FakeNicHost host(shell, root);
    host.start("", {});
    host.nicListing(listing("Down"));
    tyx::test::RmcTransferCapture rmc;
    tyx::setInventorySentForTest(true);

    {
        NICResourceManager manager;
        std::thread loop([&manager] { manager.init(); });
        EXPECT_TRUE(tyx::test::eventually([&] { return manager.isInventoryReady(0); }));
        EXPECT_EQ(access(host.hwList().c_str(), F_OK), 0);
        host.nicListing(listing("Up"));
        EXPECT_TRUE(rmc.waitFor(1, 30s));
        EXPECT_TRUE(
            tyx::test::eventually([&] { return log.count("NIC_RM: Building NIC Cache\n") >= 4; }, 30s));
        EXPECT_TRUE(log.contains("NIC_RM: Polling for interface link state change.\n"));
        EXPECT_TRUE(log.contains("NIC_RM: Refreshing Ethernet cache\n"));
        manager.stopResourceManagerJob();
        loop.join();
    }
    std::vector<std::string> events = rmc.payloads("MPEventGen");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find(R"("ID":680)"), std::string::npos) << events[0];
    EXPECT_NE(events[0].find(R"("DeviceName":"vmnic1")"), std::string::npos) << events[0];
    // Stopped and gone, the manager took its hardware list along.
    EXPECT_NE(access(host.hwList().c_str(), F_OK), 0);

    tyx::setInventorySentForTest(false);
    tyx::setRefreshWaitOverride(0ms);
    tyxConfigAccess::install(replaced);
}

}  // namespace
