/*
 * Checks what tyxUtils reports about its host: uname texts, OS version and name from localcli, the
 * IPv4 address list, and a primary and an auxiliary address derived from it. Fakes take the place
 * of the host calls and the shell, so a test can change the answers between two calls and see what
 * was cached. The caches are shared by tyxUtils objects, so the fixture resets them before and
 * after a test. Teardown also demands that interface lists handed out were freed.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "core/internal/UtilsStateSeam.h"
#include "core/tyxUtils.h"
#include "tests/support/FakeCommandRunner.h"
#include "tests/support/FakeHostApi.h"
#include "tests/support/LogCapture.h"

namespace {

using Interface = tyx::test::FakeHostApi::Interface;
using Addresses = std::vector<std::string>;

const std::string versionCommand = "localcli system version get | grep -i Version:";
const std::string productCommand = "localcli system version get | grep -i Product";

class HostIdentityTest : public ::testing::Test {
protected:
    void SetUp() override { tyx::resetHostIdentityStateForTest(); }
    void TearDown() override
    {
        // An interface list must be released by whoever read it, on the paths that return early
        // too; checking here covers the tests of this fixture.
        EXPECT_EQ(host.listsNotFreed(), 0u);
        tyx::resetHostIdentityStateForTest();
    }

    // The addresses getPrimaryIPAddress's debug line shows, "primary aux".
    std::string primaryAndAux()
    {
        log.clear();
        std::string primary = utils.getPrimaryIPAddress();
        for (const auto& line : log.lines()) {
            size_t at = line.find("primaryIPv4Address= ");
            if (at != std::string::npos) {
                std::string aux = line.substr(line.find("auxIPv4Address=") + 15);
                return primary + " " + aux.substr(0, aux.find(' '));
            }
        }
        // Equals no expected address pair, so a missing debug line fails the comparison with a
        // readable text.
        return "no debug line";
    }

    tyx::test::LogCapture log;
    tyx::test::FakeHostApi host;
    tyx::test::FakeCommandRunner shell;
    tyxUtils utils;
};

TEST_F(HostIdentityTest, NameAndDescriptionFromUname)
{
    host.identity("VMkernel", "esx01", "7.0.3", "#1 SMP Release build-20036589", "x86_64");
    EXPECT_EQ(utils.readHostName(), "esx01");
    EXPECT_EQ(utils.readHostOSDescription(), "VMkernel esx01 7.0.3 #1 SMP Release build-20036589 x86_64");
    EXPECT_EQ(log.count("[ERROR]"), 0u);
}

TEST_F(HostIdentityTest, UnameFailureGivesOneBlankAndAnError)
{
    host.failUname(EFAULT);
    EXPECT_EQ(utils.readHostName(), " ");
    EXPECT_EQ(utils.readHostOSDescription(), " ");
    // 14 is EFAULT. Both readers report it, so neither takes the other's failed result.
    EXPECT_EQ(log.count("TYX_UTILS: uname failed with error = 14\n"), 2u);
}

// The text up to the first colon is cut and blanks, tabs and line ends are removed from the rest.
// With two lines, "Product:" goes but the second colon stays, giving "VMwareESXiVersion:7.0.3".
// Without a colon the whole text is kept, and with nothing after it the result is empty.
TEST_F(HostIdentityTest, OsVersionAndNameParsing)
{
    struct Case {
        const char* output;
        const char* expected;
    };
    const Case cases[] = {
        { "   Version: 7.0.3\n", "7.0.3" },
        { "   Product: VMware ESXi\n", "VMwareESXi" },
        { "   Product: VMware ESXi\n   Version: 7.0.3\n", "VMwareESXiVersion:7.0.3" },
        { "\tno colon here \r\n", "nocolonhere" },
        { "   Version:\n", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        // A found text is cached, so without the reset the first case's answer would be returned
        // for the later ones.
        tyx::resetHostIdentityStateForTest();
        shell.answer(versionCommand, c.output);
        shell.answer(productCommand, c.output);
        EXPECT_EQ(utils.readHostOSVersion(), c.expected);
        EXPECT_EQ(utils.readHostOSName(), c.expected);
    }
}

TEST_F(HostIdentityTest, OsTextsAreCachedOnlyOnceFound)
{
    shell.answer(versionCommand, "");
    EXPECT_EQ(utils.readHostOSVersion(), "");
    shell.answer(versionCommand, "   Version: 7.0.3\n");
    EXPECT_EQ(utils.readHostOSVersion(), "7.0.3");
    shell.answer(versionCommand, "   Version: 8.0.0\n");
    EXPECT_EQ(utils.readHostOSVersion(), "7.0.3");
    // The first call found nothing and cached nothing, the second ran the command again and kept
    // 7.0.3, and the third ran no command: two runs in total.
    EXPECT_EQ(shell.commands(), (Addresses { versionCommand, versionCommand }));
    EXPECT_EQ(log.count("[ERROR]"), 0u);  // empty output is not reported
}

TEST_F(HostIdentityTest, CommandThatCannotStartIsReportedAndRetried)
{
    shell.failToStart(versionCommand);
    shell.failToStart(productCommand);
    EXPECT_EQ(utils.readHostOSVersion(), "");
    EXPECT_EQ(utils.readHostOSName(), "");
    EXPECT_TRUE(log.contains("TYX_UTILS: Error occurred in identifying OS version.\n"));
    EXPECT_TRUE(log.contains("TYX_UTILS: Error occurred in identifying OS Name.\n"));
    // The failed start left no cached name, so the next call runs the command again. Unlike empty
    // output, a failed start is logged.
    shell.answer(productCommand, "   Product: VMware ESXi\n");
    EXPECT_EQ(utils.readHostOSName(), "VMwareESXi");
}

TEST_F(HostIdentityTest, OsTypeAndIpv4Texts)
{
    int type = 0;
    EXPECT_TRUE(utils.getOSType(&type));
    EXPECT_EQ(type, 104);
    for (const char* valid : { "127.0.0.1", "10.1.2.3", "255.255.255.255", "0.0.0.1" })
        EXPECT_TRUE(utils.is_ipv4_address(valid)) << valid;
    for (const char* invalid : { "0.0.0.0", "1.2.3", "1.2.3.256", "", "1.2.3.4 ", "a.b.c.d", "::1" })
        EXPECT_FALSE(utils.is_ipv4_address(invalid)) << invalid;
}

TEST_F(HostIdentityTest, AddressListKeepsIpv4OtherThanLoopbackWithDuplicates)
{
    host.interfaces({
        { "lo", AF_INET, "127.0.0.1" },
        { "vmk0", AF_INET, "10.0.0.1" },
        { "vmk0", AF_INET6, "fe80::1" },
        { "vmk1", AF_UNSPEC, "" },
        { "vmk1", AF_INET, "10.0.0.2" },
        { "vmk2", AF_INET, "10.0.0.1" },
        { "vmk3", AF_INET, "127.0.0.1" },
    });
    EXPECT_EQ(utils.getIPAddresses(), (Addresses { "10.0.0.1", "10.0.0.2", "10.0.0.1" }));
    EXPECT_TRUE(log.contains("TYX_UTILS: lo IP Address 127.0.0.1\n"));
    EXPECT_TRUE(log.contains("TYX_UTILS: vmk2 IP Address 10.0.0.1\n"));
    EXPECT_EQ(log.count(" IP Address "), 5u);  // AF_INET entries only
}

TEST_F(HostIdentityTest, LoopbackOnlyHostFallsBackTo127001)
{
    host.interfaces({ { "lo", AF_INET, "127.0.0.1" }, { "vmk0", AF_INET, "127.0.0.1" } });
    // The fallback address shows up as primary and auxiliary but is not put into the returned
    // list.
    EXPECT_TRUE(utils.updateAndFetchIPAddresses().empty());
    EXPECT_EQ(primaryAndAux(), "127.0.0.1 127.0.0.1");

    tyx::resetHostIdentityStateForTest();
    // A failed read of the interfaces ends like a host without usable addresses.
    host.failInterfaces(ENOMEM);
    EXPECT_TRUE(utils.getIPAddresses().empty());
    EXPECT_EQ(primaryAndAux(), "127.0.0.1 127.0.0.1");
}

TEST_F(HostIdentityTest, PrimaryFollowsUpdatesWhileAuxStaysWhileConfigured)
{
    host.interfaces({ { "vmk0", AF_INET, "10.0.0.1" }, { "vmk1", AF_INET, "10.0.0.2" } });
    EXPECT_EQ(utils.updateAndFetchIPAddresses(), (Addresses { "10.0.0.1", "10.0.0.2" }));
    EXPECT_EQ(primaryAndAux(), "10.0.0.1 10.0.0.1");

    host.interfaces({ { "vmk1", AF_INET, "10.0.0.2" }, { "vmk0", AF_INET, "10.0.0.1" } });
    utils.updateAndFetchIPAddresses();
    EXPECT_EQ(primaryAndAux(), "10.0.0.2 10.0.0.1");

    host.interfaces({ { "vmk1", AF_INET, "10.0.0.2" }, { "vmk2", AF_INET, "10.0.0.3" } });
    utils.getIPAddresses();
    EXPECT_EQ(primaryAndAux(), "10.0.0.2 10.0.0.2");

    // An empty list is accepted and sets the primary to loopback; the auxiliary address is not
    // touched.
    EXPECT_TRUE(utils.setPrimaryIPAddress({}));
    EXPECT_EQ(primaryAndAux(), "127.0.0.1 10.0.0.2");
}

TEST_F(HostIdentityTest, PrimaryOnFirstUseReadsTheInterfacesOnce)
{
    host.interfaces({ { "vmk0", AF_INET, "10.0.0.7" }, { "vmk1", AF_INET, "10.0.0.8" } });
    EXPECT_EQ(utils.getPrimaryIPAddress(), "10.0.0.7");
    EXPECT_TRUE(log.contains("TYX_UTILS: Get aux IPv4 address populated\n"));
    EXPECT_TRUE(log.contains("primaryIPv4Address= 10.0.0.7 auxIPv4Address=10.0.0.7 tempIP=10.0.0.7\n"));
    // The interfaces change, but the primary address is already cached, so the old one is returned
    // without another read.
    host.interfaces({ { "vmk1", AF_INET, "10.0.0.8" } });
    EXPECT_EQ(utils.getPrimaryIPAddress(), "10.0.0.7");
    EXPECT_EQ(host.listReads(), 1);

    // An auxiliary address already known becomes the primary one unread.
    tyx::resetHostIdentityStateForTest();
    utils.getIPAddresses();
    EXPECT_EQ(utils.getPrimaryIPAddress(), "10.0.0.8");
    // The counter runs on across the reset: one read in the first half and one by getIPAddresses.
    // getPrimaryIPAddress added none.
    EXPECT_EQ(host.listReads(), 2);
}

// Each thread has its own tyxUtils, so one command run in total shows that the cache is shared and
// that finding it empty and filling it happen as one step.
TEST_F(HostIdentityTest, ThreadsFindingEmptyCachesRunTheCommandOnce)
{
    shell.answer(versionCommand, "   Version: 7.0.3\n");
    host.interfaces({ { "vmk0", AF_INET, "10.0.0.1" } });
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([] {
            tyxUtils local;
            EXPECT_EQ(local.readHostOSVersion(), "7.0.3");
            EXPECT_EQ(local.getPrimaryIPAddress(), "10.0.0.1");
            local.updateAndFetchIPAddresses();
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(shell.commands().size(), 1u);
}

}  // namespace
