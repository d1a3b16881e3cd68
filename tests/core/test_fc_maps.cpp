/*
 * Checks how tyxUtils builds two maps from localcli output, adapter name to PCI address and node
 * name to adapter name, and how lookups answer from them. A build runs a command that appends to a
 * scratch file under the install root, parses that file and removes it. The fixture points the
 * install root at a temporary directory and scripts a fake shell that writes canned listings to
 * the same paths. The topology has to be built before the names, since a node name is kept when
 * its adapter is in the topology. The parsers are also called directly for inputs cut short.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/internal/FcMapParser.h"
#include "core/internal/PlatformCheckSeam.h"
#include "core/internal/UtilsStateSeam.h"
#include "core/tyxUtils.h"
#include "tests/support/FakeCommandRunner.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

using Pair = std::pair<std::string, std::string>;
using Fields = std::vector<std::string>;

// Ends in ">> " so that the scratch path can be appended; the topology test compares the whole
// text with the command that was run, so its blanks count.
const std::string topologyCommand = "localcli hardware pci list | grep -e 'Address: ' -e 'VMkernel Name:'>> ";
const std::string namesCommand = "localcli storage san fc list | grep -e 'Adapter: ' -e 'Node Name:'>> ";

// "localcli hardware pci list" after its grep: each line blanks, a label,
// ": " and the value.
const std::string pciListing = R"(   Address: 0000:03:00.0
   VMkernel Name: vmhba2
   Address: 0000:04:00.0
   VMkernel Name: 
   Address: 0000:05:00.0
   VMkernel Name: vmhba3
   Bus Address: 05
   Address: 0000:06:00.0
   VMkernel Name: nic6
   Address: 0000:07:00.0
   VMkernel Name: vr001i02s03
)";

// "localcli storage san fc list" after its grep.
const std::string sanListing = R"(   Adapter: vmhba5
   Node Name: 20:00:00:10:9b:00:00:05
   Adapter: vmhba2
   Node Name: 20:00:00:10:9b:1a:2b:3c
   Adapter: vmhba3
   Node Name:
   Adapter: vmhba3
   Node Name: 20:00:00:10:9b:33:33:33
   Adapter: vmhba2
   Node Name:)";

class FcMaps : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The maps live outside the fixture's utils object, so without this a test would see
        // adapters from the one before it.
        tyx::resetFcMapsForTest();
        // Appending to a file creates the file but not its directory; without tmp the scripted
        // listings would be lost silently.
        mkdir(root.file("tmp").c_str(), 0700);
        platformCheckAccess::setInstallRoot(root.path());
    }
    void TearDown() override
    {
        // The members, root among them, are destroyed after TearDown, so the shared install root
        // must let go of its path first.
        platformCheckAccess::setInstallRoot("");
        tyx::resetFcMapsForTest();
    }

    std::string topologyScratch() const { return root.file("tmp/fc_topology.txt"); }
    std::string namesScratch() const { return root.file("tmp/fc_name.txt"); }

    // The command appends listing to its scratch file, as ">>" does, and
    // ends with status.
    void script(
        const std::string& command, const std::string& scratch, const std::string& listing, int status = 0)
    {
        // The listing is written when the command runs, not here, so the callback holds its own
        // copies of the strings. Append mode matters: a leftover scratch file would be read
        // together with the new text.
        shell.onRun(command + scratch, status,
            [scratch, listing] { std::ofstream(scratch, std::ios::app) << listing; });
    }

    void buildBoth(const std::string& topology, const std::string& names)
    {
        script(topologyCommand, topologyScratch(), topology);
        script(namesCommand, namesScratch(), names);
        // This order is required: initFcNameMap checks adapters against the map that initFcInfoMap
        // fills, and with an empty topology it would keep nothing.
        utils.initFcInfoMap();
        utils.initFcNameMap();
    }

    tyx::test::TempDir root;
    tyx::test::LogCapture log;
    tyx::test::FakeCommandRunner shell;
    tyxUtils utils;
};

TEST_F(FcMaps, TopologyFromThePciListing)
{
    script(topologyCommand, topologyScratch(), pciListing);
    utils.initFcInfoMap();
    EXPECT_EQ(shell.commands(), Fields { topologyCommand + topologyScratch() });
    EXPECT_EQ(utils.getFcGeoIDPciStr("vmhba2"), Pair("0000:03:00.0", "vmhba2"));
    EXPECT_EQ(utils.getFcPciStr("vmhba2"), "0000:03:00.0");
    // The nameless device's address went with the next Address line, and the
    // "Bus Address" line did not carry into the next device.
    EXPECT_EQ(utils.getFcPciStr("vmhba3"), "0000:05:00.0");
    EXPECT_FALSE(utils.OsNameInHardwarePciList("nic6"));  // a name must start with v
    EXPECT_TRUE(utils.OsNameInHardwarePciList("vmhba3"));
    EXPECT_EQ(utils.getFcGeoIDPciStr("vmhba9"), Pair("NotAvailable", "NotAvailable"));
    EXPECT_EQ(utils.getFcPciStr("vmhba9"), "NotAvailable");
    // The name itself is split: the digits after r, i and s in "vr001i02s03" give 001, 02 and 03.
    EXPECT_EQ(utils.getFcGeoIDInfo("vr001i02s03"), (Fields { "001", "02", "03" }));
    EXPECT_EQ(utils.getFcGeoIDInfo("vmhba9"), Fields {});

    EXPECT_TRUE(log.contains("TYX_UTILS: -----Printing FcGEoID PCIe location map-----\n"));
    EXPECT_TRUE(log.contains("TYX_UTILS: vmhba2       0000:03:00.0        vmhba2\n"));
    // Eight blanks stand before the last column of a printed row, so this counts rows: vmhba2,
    // vmhba3 and vr001i02s03. The nameless device and nic6 have none.
    EXPECT_EQ(log.count("        v"), 3u);
    EXPECT_EQ(access(topologyScratch().c_str(), F_OK), -1);
}

// vmhba5 is not in pciListing, so its node name is dropped. vmhba3 comes twice, first with an
// empty node name, and the later pair supplies its entry. The listing ends right after "Node
// Name:", without a newline, which must neither add an empty key nor disturb vmhba2's earlier
// entry.
TEST_F(FcMaps, NameMapKeepsOnlyAdaptersTheTopologyKnows)
{
    buildBoth(pciListing, sanListing);
    EXPECT_EQ(utils.getFcOsDevicename("20:00:00:10:9b:1a:2b:3c"), "vmhba2");
    EXPECT_EQ(utils.getFcOsDevicename("20:00:00:10:9b:33:33:33"), "vmhba3");
    EXPECT_EQ(utils.getFcOsDevicename("20:00:00:10:9b:00:00:05"), "NotAvailable");
    EXPECT_EQ(utils.getFcOsDevicename(""), "NotAvailable");  // "Node Name:" with nothing after it
    EXPECT_TRUE(log.contains("TYX_UTILS: -----Printing FcNameMap-----\n"));
    EXPECT_TRUE(log.contains("TYX_UTILS: 20:00:00:10:9b:1a:2b:3c       vmhba2\n"));
    EXPECT_TRUE(log.contains("TYX_UTILS: 20:00:00:10:9b:33:33:33       vmhba3\n"));
    // The trailing blanks are the gap of a printed map row, so this looks for a row and not for
    // the bare node name.
    EXPECT_FALSE(log.contains("20:00:00:10:9b:00:00:05       "));
    EXPECT_EQ(access(namesScratch().c_str(), F_OK), -1);
}

TEST_F(FcMaps, ScratchFilesLeftByAnEarlierRunAreNotRead)
{
    std::ofstream(topologyScratch()) << "   Address: 0000:99:00.0\n   VMkernel Name: vmhba9\n";
    // The stale entry uses vmhba2, an adapter the topology knows, so the topology filter cannot
    // hide it; the old file has to be gone before the command appends.
    std::ofstream(namesScratch()) << "   Adapter: vmhba2\n   Node Name: 20:00:00:00:00:00:00:99\n";
    buildBoth(pciListing, sanListing);
    EXPECT_FALSE(utils.OsNameInHardwarePciList("vmhba9"));
    EXPECT_EQ(utils.getFcOsDevicename("20:00:00:00:00:00:00:99"), "NotAvailable");
    EXPECT_EQ(utils.getFcOsDevicename("20:00:00:10:9b:1a:2b:3c"), "vmhba2");
}

// Good maps are built first, then each case sends both builders through a failure, and the same
// lookups must still give the first results.
TEST_F(FcMaps, FailuresLeaveTheMapsAsTheyWere)
{
    buildBoth("   Address: 0000:03:00.0\n   VMkernel Name: vmhba2\n",
        "   Adapter: vmhba2\n   Node Name: 20:00:00:10:9b:1a:2b:3c\n");
    struct Case {
        const char* what;
        std::string topology;  // "-": the command writes no file
        std::string names;
        int status;
        std::vector<const char*> lines;
        // Number of map headings logged: 0 when there was no listing to parse, 2 when both
        // listings were refused by their parsers but the old maps were still printed.
        size_t prints;
    };
    // 0x100 is the wait status for exit code 1, with which grep ends when no line matches. In the
    // last case a listing must open with Address or Adapter respectively; the well-formed pair
    // further down, such as 0000:07:00.0 with vmhba7, is then ignored too.
    const Case cases[] = {
        { "grep found nothing", "", "", 0x100,
            { "[ERROR]  ", "TYX_UTILS: Error occurred in gathering FC topology information.\n",
                "TYX_UTILS: Error occurred in gathering localcli storage SAN information\n" },
            0 },
        { "no scratch file", "-", "-", 0,
            { "TYX_UTILS: Error occurred in gathering FC topology information.\n",
                "TYX_UTILS: Error occurred in gathering localcli storage SAN information\n" },
            0 },
        { "unexpected first lines",
            "   VMkernel Name: vmhba7\n   Address: 0000:07:00.0\n   VMkernel Name: vmhba7\n",
            "   Node Name: 20:00:00:00:00:00:00:07\n   Adapter: vmhba2\n   Node Name: "
            "20:00:00:00:00:00:00:07\n",
            0,
            { "[DEBUG] ", "TYX_UTILS: Unable to find FC topology information.\n",
                "TYX_UTILS: Unable to find localcli storage SAN information.\n" },
            2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        for (auto [command, scratch, listing] :
            { std::tuple { topologyCommand, topologyScratch(), c.topology },
                std::tuple { namesCommand, namesScratch(), c.names } }) {
            // "-" differs from an empty listing: script would still create an empty scratch file,
            // while this leaves none at all.
            if (listing == "-")
                shell.onRun(command + scratch, c.status);
            else
                script(command, scratch, listing, c.status);
        }
        utils.initFcInfoMap();
        utils.initFcNameMap();
        for (const char* line : c.lines)
            EXPECT_TRUE(log.contains(line)) << line;
        EXPECT_EQ(log.count("-----Printing Fc"), c.prints);
        EXPECT_EQ(utils.getFcGeoIDPciStr("vmhba2"), Pair("0000:03:00.0", "vmhba2"));
        EXPECT_FALSE(utils.OsNameInHardwarePciList("vmhba7"));
        EXPECT_EQ(utils.getFcOsDevicename("20:00:00:10:9b:1a:2b:3c"), "vmhba2");
        EXPECT_EQ(utils.getFcOsDevicename("20:00:00:00:00:00:00:07"), "NotAvailable");
        // The scratch files must go on the failing paths as well, or the next run would append to
        // them.
        EXPECT_EQ(access(topologyScratch().c_str(), F_OK), -1);
        EXPECT_EQ(access(namesScratch().c_str(), F_OK), -1);
    }
}

// A true result means the text was accepted, not that something was stored: an empty address,
// adapter or node name drops its pair, and empty text is accepted too.
TEST(FcMapParser, CutsAtTheEndOfALineGiveEmptyValues)
{
    tyx::fc::TopologyMap topology;
    EXPECT_TRUE(tyx::fc::parseTopology("Address: \nVMkernel Name: vmhba1", topology));
    EXPECT_TRUE(topology.empty());

    // vmhba2 has to be known here, so that the missing node name, and not the topology filter, is
    // what keeps names empty.
    topology = { { "vmhba2", { "0000:03:00.0", "vmhba2" } } };
    tyx::fc::NameMap names;
    EXPECT_TRUE(tyx::fc::parseNames("Adapter: vmhba2\nNode Name:", topology, names));
    EXPECT_TRUE(tyx::fc::parseNames("Adapter: \nNode Name: 20", topology, names));
    EXPECT_TRUE(tyx::fc::parseNames("", topology, names));
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(tyx::fc::parseNames("Adapter: vmhba2\nNode Name: 20", topology, names));
    EXPECT_EQ(names, (tyx::fc::NameMap { { "20", "vmhba2" } }));
}

}  // namespace
