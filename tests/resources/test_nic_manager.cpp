// The Ethernet manager without its loop: listing and inventory, the link
// check, event 680 and the test events, on a Brin host with the location
// stand-in (LD_LIBRARY_PATH, set by CMake).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <json/json.h>

#include "daemon/internal/AggregatorSeam.h"
#include "resources/NICResourceManager.h"
#include "tests/resources/FakeNicHost.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeCommandRunner.h"
#include "tests/support/JsonText.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RmcTransferCapture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using tyx::test::compact;
using tyx::test::FakeNicHost;

// Column titles with the dashes under them. Neither line becomes an adapter: a listing of just
// these two ends in "No NIC found!".
const std::string header = "Name    PCI Device    Driver  Admin Status  Link Status  Speed  Duplex  MAC "
                           "Address        MTU   Description\n"
                           "------  ------------  ------  ------------  -----------  -----  ------  "
                           "-----------------  ----  -----------\n";

// One row of the listing. Read as words between spaces, the two-word description makes it eleven
// tokens; the USB row in listing() has ten, and a row of nine makes a rebuild fail.
std::string line(const std::string& name, const std::string& pci, const std::string& link,
    const std::string& speed, const std::string& mac)
{
    return name + "  " + pci + "  nvxgbe  Up  " + link + "  " + speed + "  Full  " + mac
        + "  1500  NV-X550 10GbE\n";
}

// The speed of vmnic1 follows its link: exactly "Up" gives 10000, while "Down", "down" or
// "Unknown" give 0. vusb0 has the word Pseudo where the others have a PCI address.
std::string listing(const std::string& vmnic1Link = "Down")
{
    return header + line("vmnic0", "0000:3b:00.0", "Up", "10000", "3c:a8:2a:10:00:01")
        + line("vmnic1", "0000:3b:00.1", vmnic1Link, vmnic1Link == "Up" ? "10000" : "0", "3c:a8:2a:10:00:02")
        + "vusb0   Pseudo        cdce    Up            Up             100  Full    02:4b:aa:01:02:03  1500  "
          "USB\n";
}

// Both ports carry the same subsystem ids, so their objects show the same model and part number.
const std::string pciList = R"(0000:3b:00.0
   Address: 0000:3b:00.0
   SubVendor ID: 0x7311
   SubDevice ID: 0x01c4

0000:3b:00.1
   Address: 0000:3b:00.1
   SubVendor ID: 0x7311
   SubDevice ID: 0x01c4

)";

// One text serves all three interfaces, so tests tell adapters apart by name, address and link,
// not by firmware version.
const std::string details
    = "   Cable Type: Twisted Pair\n         Firmware Version: 3.60 0x800016d8 1.2829.0\n";

// Each test gets its own directory, fake shell and captures around one manager whose loop is not
// started. A test changes what the listing command answers and then calls cacheBuild() or
// checkLinkState() itself, which stands for one turn of the loop.
class NicManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.start(pciList, { "0000:3b:00.0", "0000:3b:00.1" });
        // Without this flag events are dropped before they reach the capture. It lives outside the
        // fixture's objects, so TearDown() has to put it back.
        tyx::setInventorySentForTest(true);
        host.nicListing(listing());
        for (const char* name : { "vmnic0", "vmnic1", "vusb0" })
            host.nicDetails(name, details);
    }
    void TearDown() override { tyx::setInventorySentForTest(false); }

    // A false return means success here. The check does not end the test, so a caller that indexes
    // the list should first assert its size.
    std::vector<Json::Value> inventory()
    {
        std::vector<Json::Value> list;
        EXPECT_FALSE(manager.getInventoryJsonObject(list));
        return list;
    }
    // Keeps the order of the listing, and a name that occurs twice would appear twice.
    std::vector<std::string> names()
    {
        std::vector<std::string> list;
        for (const Json::Value& object : inventory())
            list.push_back(object["Oem"]["DeviceName"].asString());
        return list;
    }
    // Gives what has been captured since the test began, not just since the last call; the newest
    // event is the last element.
    std::vector<Json::Value> events() const { return rmc.documents("MPEventGen"); }
    // True if either scratch file, the listing or the details, still exists. Both must go after
    // good and failed runs alike, since a leftover could be taken for the next answer.
    bool scratchLeft() const
    {
        return access(host.nicList().c_str(), F_OK) == 0 || access(host.details().c_str(), F_OK) == 0;
    }

    // The order of these members matters: they are built from the top and destroyed from the
    // bottom. host needs shell and root, and manager must be gone before the directory, shell and
    // captures it works with.
    tyx::test::TempDir root;
    tyx::test::LogCapture log;
    tyx::test::FakeCommandRunner shell;
    tyx::test::RmcTransferCapture rmc;
    FakeNicHost host { shell, root };
    NICResourceManager manager;
};

// Compared as whole text, so the types count too: the speed is a number, and an unknown serial
// number is an empty string rather than a missing key. The location starts with 003B, which is 59
// in hexadecimal.
const std::string vmnic0Object
    = R"({"FirmwareVersion":"3.60 0x800016d8 1.2829.0","MACAddress":"3c:a8:2a:10:00:01",)"
      R"("Model":"KORV Ethernet 10Gb 2-port 278T Adapter","Oem":{"Description":"PCI 0000:3b:00.0 r001u01p0i00",)"
      R"("DeviceName":"vmnic0","PhysicalLocation":"003B010100000002"},"PartNumber":"503194-001",)"
      R"("SerialNumber":"","SpeedMbps":10000,"Status":{"Health":"OK","State":"Running"}})";

TEST_F(NicManager, InventoryHasOneObjectPerListedAdapter)
{
    manager.cacheBuild();
    std::vector<Json::Value> list = inventory();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(compact(list[0]), vmnic0Object);
    // A link that is down gives health Unknown, not Critical. That is why a link coming up later
    // is a change from Unknown to OK.
    EXPECT_EQ(compact(list[1]["Status"]), R"({"Health":"Unknown","State":"Down"})");
    // Pseudo is no PCI address, so model, part number and location fall back. The description
    // keeps the space after the address although no location text follows.
    EXPECT_EQ(compact(list[2]),
        R"({"FirmwareVersion":"3.60 0x800016d8 1.2829.0","MACAddress":"02:4b:aa:01:02:03","Model":"",)"
        R"("Oem":{"Description":"PCI Pseudo ","DeviceName":"vusb0","PhysicalLocation":"FFFFFFFFFFFFFFFF"},)"
        R"("PartNumber":"","SerialNumber":"","SpeedMbps":100,"Status":{"Health":"OK","State":"Running"}})");
    EXPECT_FALSE(scratchLeft());
    EXPECT_TRUE(log.contains("NIC_RM: Printing Ethernet Instance 0:    " + vmnic0Object + "\n"));
    for (const char* text : { "NIC_RM: Building NIC Cache\n", "NIC_RM: Exiting CacheBuild\n" })
        EXPECT_TRUE(log.contains(text)) << text;
}

// A rebuild that fails must not blank the published inventory. The objects outlive the failure,
// while the records used for link checks do not.
TEST_F(NicManager, FailedListingKeepsTheObjectsOfTheLastGoodOne)
{
    struct Case {
        const char* name;
        std::string listing;
        int status;
        const char* tag;
        const char* message;
    };
    // The status is a wait status, so 1 << 8 is exit code 1. The nine-token and empty-line cases
    // start with three good rows: one bad row rejects the whole listing, and no partial inventory
    // is published.
    const Case cases[] = {
        { "command fails", listing(), 1 << 8, "[ERROR]",
            "Error occurred in gathering network interface information." },
        { "no Name in the header", "Interface\n-----\n" + line("vmnic5", "0000:5d:00.0", "Up", "1", "m"), 0,
            "[DEBUG]", "Unable to find NIC information." },
        { "a nine-token line", listing() + "vmnic9 0000:5d:00.1 x Up Up 1 Full m 1500\n", 0, "[DEBUG]",
            "An error occurred while trying to fetch NIC information" },
        { "a trailing empty line", listing() + "\n", 0, "[DEBUG]",
            "An error occurred while trying to fetch NIC information" },
        { "only the header lines", header, 0, "[DEBUG]", "No NIC found!" },
    };
    for (const Case& c : cases) {
        // Each case begins with a good rebuild, because the failed one before it left objects but
        // no records.
        host.nicListing(listing());
        manager.cacheBuild();
        host.nicListing(c.listing, c.status);
        log.clear();
        manager.cacheBuild();
        EXPECT_TRUE(log.hasLine(c.tag, std::string("NIC_RM: ") + c.message + "\n")) << c.name;
        EXPECT_EQ(names(), (std::vector<std::string> { "vmnic0", "vmnic1", "vusb0" })) << c.name;
        EXPECT_FALSE(scratchLeft()) << c.name;
        // No records: the link check has nothing to compare.
        host.nicListing(listing("Up"));
        // The kept object of vmnic1 still says Down and the listing now says Up, yet no change is
        // reported: the check goes by the records, not by the objects.
        EXPECT_FALSE(manager.checkLinkState()) << c.name;
    }
}

TEST_F(NicManager, ListLeftByAnEarlierRunIsNotRead)
{
    root.write("tmp/tyx_niclist.txt", header + line("vmnic9", "0000:5d:00.0", "Up", "1000", "aa:bb"));
    manager.cacheBuild();
    EXPECT_EQ(names(), (std::vector<std::string> { "vmnic0", "vmnic1", "vusb0" }));
    // If the new listing were appended to the old file, a second title line would stand in the
    // middle, and its first word, Name, could be queried as an interface.
    for (const std::string& command : shell.commands())
        EXPECT_EQ(command.find("nic get -n Name"), std::string::npos) << command;
}

TEST_F(NicManager, LinkCheckReportsAChangedLinkOfAKnownAdapter)
{
    // The one baseline for all cases, with vmnic1 Down. A link check does not update it: after the
    // "down" case has reported a change, the next listing says Down again and counts as unchanged.
    manager.cacheBuild();
    struct Case {
        const char* name;
        std::string listing;
        int status;
        bool changed;
    };
    // Only a name present both in the records and in the new list can change. A new or missing
    // interface is left for a rebuild to find, and a failed command gives false even though its
    // listing says Up.
    const Case cases[] = {
        { "nothing changed", listing(), 0, false },
        { "vmnic1 came up", listing("Up"), 0, true },
        { "the case of the text counts", listing("down"), 0, true },
        { "an unknown interface", listing() + line("vmnic7", "0000:5d:00.0", "Down", "0", "m"), 0, false },
        { "a known one missing", header + line("vmnic0", "0000:3b:00.0", "Up", "10000", "m"), 0, false },
        { "the command fails", listing("Up"), 1 << 8, false },
    };
    for (const Case& c : cases) {
        host.nicListing(c.listing);
        host.linkCheck(c.status);
        log.clear();
        EXPECT_EQ(manager.checkLinkState(), c.changed) << c.name;
        EXPECT_FALSE(scratchLeft()) << c.name;
        // "Success" is the C library's text for errno 0: the command did run, and its nonzero exit
        // status is not an errno.
        const std::string expected = c.status != 0
            ? "NIC_RM: Error occurred in checking link state information : Success\n"
            : c.changed ? "NIC_RM: Found a status change\n"
                        : "NIC_RM: No status change\n";
        EXPECT_TRUE(log.contains(expected)) << c.name;
    }

    // A list left by an earlier run would be read first, its vmnic1 line as a change.
    host.nicListing(listing());
    host.linkCheck(0);
    // The current listing matches the baseline again, so a true result could come only from this
    // planted file.
    root.write("tmp/tyx_niclist.txt", "Name Admin\n------ -----------\nvmnic1 Up\n");
    EXPECT_FALSE(manager.checkLinkState());
    EXPECT_FALSE(scratchLeft());
}

// The first rebuild has vmnic1 at Unknown, the second at OK, which sends the event. The third
// compares OK with OK and must stay silent.
TEST_F(NicManager, HealthBackToOkRaises680Once)
{
    manager.cacheBuild();
    host.nicListing(listing("Up"));
    manager.cacheBuild();
    manager.cacheBuild();
    std::vector<Json::Value> sent = events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["ID"].asInt(), 680);
    EXPECT_EQ(sent[0]["Source"].asString(), "TYX");
    // 0000:3b:00.1 has no GeoID.
    EXPECT_EQ(sent[0]["PhysicalLocation"].asString(), "FFFFFFFFFFFFFFFF");
    // Data is the inventory object without its Status. EventInfo is empty for a real change, while
    // a test event says "Injected Event".
    EXPECT_EQ(compact(sent[0]["VariableData"]),
        R"({"Data":{"FirmwareVersion":"3.60 0x800016d8 1.2829.0","MACAddress":"3c:a8:2a:10:00:02",)"
        R"("Model":"KORV Ethernet 10Gb 2-port 278T Adapter","Oem":{"Description":"PCI 0000:3b:00.1 ",)"
        R"("DeviceName":"vmnic1","PhysicalLocation":"FFFFFFFFFFFFFFFF"},"PartNumber":"503194-001",)"
        R"("SerialNumber":"","SpeedMbps":10000},"EventInfo":"","Type":"EthernetDevice"})");
}

TEST_F(NicManager, OtherChangesRaiseNothing)
{
    struct Case {
        const char* name;
        std::string before;
        std::string after;
        const char* debug;  // the comparison's message, if any
    };
    // Only Unknown to OK may raise an event. In the last case the first earlier vmnic1 is OK and
    // the second Unknown, so comparing with the second would wrongly give a change to OK.
    const Case cases[] = {
        { "OK to Unknown", listing("Up"), listing("Down"),
            "NIC_RM: State change noticed from OK to Unknown\n" },
        { "OK to Critical", listing("Up"), listing("Unknown"), nullptr },
        { "Unknown to Critical", listing("Down"), listing("Unknown"), nullptr },
        { "a new adapter that is OK", header + line("vmnic0", "0000:3b:00.0", "Up", "1", "m"),
            header + line("vmnic0", "0000:3b:00.0", "Up", "1", "m")
                + line("vmnic1", "0000:3b:00.1", "Up", "1", "m"),
            nullptr },
        { "an adapter gone", listing("Down"), header + line("vmnic0", "0000:3b:00.0", "Up", "1", "m"),
            nullptr },
        // Only the first earlier record of a name is compared.
        { "two earlier records of a name",
            header + line("vmnic1", "0000:3b:00.1", "Up", "1", "m")
                + line("vmnic1", "0000:3b:00.1", "Down", "0", "m"),
            header + line("vmnic1", "0000:3b:00.1", "Up", "1", "m"), nullptr },
    };
    for (const Case& c : cases) {
        NICResourceManager fresh;  // its first rebuild compares nothing
        host.nicListing(c.before);
        fresh.cacheBuild();
        host.nicListing(c.after);
        log.clear();
        fresh.cacheBuild();
        // The capture is shared by all cases, so an event sent in one would also fail the cases
        // after it.
        EXPECT_TRUE(events().empty()) << c.name;
        EXPECT_EQ(log.count("State change noticed"), c.debug ? 1u : 0u) << c.name;
        if (c.debug) {
            EXPECT_TRUE(log.contains(c.debug)) << c.name;
        }
    }
}

TEST_F(NicManager, EventsBeforeTheFirstPushAttemptAreDropped)
{
    // Undoes what SetUp() set. Both paths are then tried, a real change from Unknown to OK and a
    // test event, and neither may run a single transfer command.
    tyx::setInventorySentForTest(false);
    manager.cacheBuild();
    host.nicListing(listing("Up"));
    manager.cacheBuild();
    manager.generateTestEvent(678, "0123456789ABCDEF");
    EXPECT_TRUE(rmc.commands().empty());
}

TEST_F(NicManager, TestEventsDescribeTheSampleAdapterOfThePlatform)
{
    struct Case {
        const char* family;
        int id;
        const char* description;
    };
    // The id is passed through unchanged, whatever the platform. The last family has no sample
    // location, and its event is still sent, with an empty description.
    const Case cases[] = {
        { "7311PID05050001", 678, "PCI 0000:c3:00.0 r001u01p0i00" },
        { "7311PID06050101", 678, "PCI 0000:c3:00.0 r001i01s00" },
        { "7311PID06050102", 680, "PCI 0000:c3:00.0 r001i01s00" },
        { "7311PID09090909", 680, "" },
    };
    // Taken before the loop, so that the search for adapter commands below skips those of the
    // fixture.
    size_t commands = shell.commands().size();
    for (const Case& c : cases) {
        tyx::test::startNicPlatform(c.family);
        {
            NICResourceManager temporary;
            temporary.generateTestEvent(c.id, "0123456789ABCDEF");
        }
        ASSERT_FALSE(events().empty());
        // A copy, not a reference: events() returns a temporary vector that is gone at the end of
        // this statement.
        const Json::Value event = events().back();
        EXPECT_EQ(event["ID"].asInt(), c.id);
        // Real events carry the source "TYX"; the different name marks an injected one.
        EXPECT_EQ(event["Source"].asString(), "TYX-CLI");
        EXPECT_EQ(event["PhysicalLocation"].asString(), "0123456789ABCDEF");
        EXPECT_EQ(compact(event["VariableData"]),
            std::string(
                R"({"Data":{"FirmwareVersion":"4.7a 0x6000d719 1.2.0","MACAddress":"02:5C:4E:91:3B:D7",)")
                + R"("Model":"QY Ethernet 1Gb 2-port 147T Adapter","Oem":{"Description":")" + c.description
                + R"(","DeviceName":"/sys/class/net/eth0","PhysicalLocation":"0123456789ABCDEF"},)"
                + R"("PartNumber":"","SerialNumber":"","SpeedMbps":1000},"EventInfo":"Injected Event",)"
                + R"("Type":"EthernetDevice"})")
            << c.family;
    }
    EXPECT_EQ(events().size(), 4u);
    // No adapter command (the event document's host facts have theirs); the
    // running manager's hardware list stays.
    std::vector<std::string> all = shell.commands();
    for (size_t i = commands; i < all.size(); ++i)
        EXPECT_EQ(all[i].find("network"), std::string::npos) << all[i];
    EXPECT_EQ(access(host.hwList().c_str(), F_OK), 0);
}

TEST_F(NicManager, HardwareListGoesWithTheObjectWhoseInitWroteIt)
{
    // Gives the init() call below its records. Without them init() would stay in its loop, which
    // is why the loop test runs it on a thread of its own.
    manager.cacheBuild();
    // SetUp() has already put a list there. With it removed, a file found later must come from
    // init().
    std::filesystem::remove(host.hwList());
    {
        NICResourceManager running;
        running.init();  // records exist: no loop
        EXPECT_EQ(access(host.hwList().c_str(), F_OK), 0);
        EXPECT_TRUE(log.contains("NIC_RM: Initializing NICRM\n"));
        EXPECT_FALSE(log.contains("Entry startInventory"));
        {
            // Built and destroyed without init(), so its destructor must leave the file of the
            // running manager alone.
            NICResourceManager temporary;
        }
        EXPECT_EQ(access(host.hwList().c_str(), F_OK), 0);
    }
    EXPECT_NE(access(host.hwList().c_str(), F_OK), 0);

    // This file comes from the test, not from the init() that fails below. Its owner is unknown to
    // that manager, so it must survive the destructor.
    root.write("tmp/tyx_hwlist.txt", pciList);
    shell.onRun("localcli hardware pci list > " + host.hwList(), -1);
    {
        NICResourceManager failing;
        failing.init();
        EXPECT_TRUE(log.hasLine("[ERROR]",
            "NIC_RM: Error occurred in getting the hardware list. errno = " + std::to_string(ECHILD) + "\n"));
    }
    EXPECT_EQ(access(host.hwList().c_str(), F_OK), 0);
}

TEST_F(NicManager, IsRunningTriesThreeTimesFiveSecondsApart)
{
    // Records the waits, which would add up to 15 seconds.
    tyx::test::FakeClock clock(1703181720);
    EXPECT_FALSE(manager.isRunning());
    // Three waits for three tries: the last failed try also sleeps before false is returned. The
    // count in the log starts at 0, so the third try shows as 2.
    EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds> { 5s, 5s, 5s }));
    EXPECT_TRUE(log.hasLine(
        "[WARNING]", "NIC_RM: _cacheBuildInProgress = 0,NICInventory.size() =0, retryCount = 2\n"));
    // Not ready in the last readiness pass: the first rebuild asks for a push.
    EXPECT_FALSE(manager.isInventoryReady(8));
    EXPECT_TRUE(log.contains("NIC_RM: NIC resource status 0\n"));
    // The counter is not tied to this manager, so the test compares the difference and not the
    // total.
    uint64_t pushes = tyx::inventoryPushRequestsForTest();
    manager.cacheBuild();
    EXPECT_EQ(tyx::inventoryPushRequestsForTest(), pushes + 1);
    EXPECT_TRUE(log.contains("NIC_RM: NICRM requesting cache push\n"));
    EXPECT_TRUE(manager.isRunning());
    EXPECT_TRUE(manager.isInventoryReady(0));
    EXPECT_TRUE(log.contains("NIC_RM: NIC resource status 1\n"));
}

}  // namespace
