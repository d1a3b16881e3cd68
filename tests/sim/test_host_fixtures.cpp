// The simulated host's fixture outputs read by the daemon's own parsers, as
// the daemon's command lines filter them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/internal/FcMapParser.h"
#include "resources/EsxtopMemory.h"
#include "resources/NicText.h"
#include "tests/support/ShellText.h"

namespace {

// Reads a whole fixture into a string. A file that cannot be opened fails the test through
// EXPECT_TRUE, which does not stop it: the function goes on and returns an empty string, so the
// parser checks after it fail as well.
std::string fixture(const std::string& name)
{
    std::ifstream in(std::string(TYX_HOST_FIXTURES) + "/" + name);
    EXPECT_TRUE(in) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

using tyx::test::grepLines;

// The two parses run in this order because parseNames is handed the topology that parseTopology
// filled. grepLines keeps just the lines with one of the given texts, standing in for the filter
// on the daemon's command line.
TEST(HostFixtures, FibreChannelListingsGiveBothMaps)
{
    tyx::fc::TopologyMap topology;
    ASSERT_TRUE(tyx::fc::parseTopology(
        grepLines(fixture("localcli/hardware_pci_list"), { "Address: ", "VMkernel Name:" }), topology));
    EXPECT_EQ(topology["vmhba2"].first, "0000:af:00.0");
    EXPECT_EQ(topology["vmhba3"].first, "0000:af:00.1");
    EXPECT_EQ(topology["vmnic0"].first, "0000:3b:00.0");
    EXPECT_EQ(topology.size(), 7u);  // every device but the host bridge

    tyx::fc::NameMap names;
    ASSERT_TRUE(tyx::fc::parseNames(
        grepLines(fixture("localcli/storage_san_fc_list"), { "Adapter: ", "Node Name:" }), topology, names));
    EXPECT_EQ(names,
        (tyx::fc::NameMap {
            { "20:00:00:24:ff:5a:7c:10", "vmhba2" }, { "20:00:00:24:ff:5a:7c:11", "vmhba3" } }));
}

TEST(HostFixtures, NicListingsGiveTheAdaptersTheirDetailsAndModels)
{
    using namespace tyx::nic;
    const std::string list = fixture("localcli/network_nic_list");
    std::vector<NicRow> rows;
    ASSERT_EQ(parseNicList(list, rows), ListResult::Listed);
    // The row count is asserted, not just expected, because rows[0] and the loop below index by
    // it: adapters[] has five entries in the order of the listing, and a sixth row would read past
    // its end.
    ASSERT_EQ(rows.size(), 5u);
    // The description holds spaces, so the parser must keep the rest of the line as one column and
    // not split it further.
    EXPECT_EQ(rows[0][9], "Nordvik Semiconductor NV-X550 10GbE Controller");
    EXPECT_EQ(parseLinkList(tyx::test::awkColumns1And5(list)),
        (std::vector<std::pair<std::string, std::string>> { { "vmnic0", "Up" }, { "vmnic1", "Down" },
            { "vmnic2", "Up" }, { "vmnic3", "Up" }, { "vusb0", "Up" } }));

    struct Adapter {
        const char* firmware;
        const char* cable;
        // Nullopt means that no model is found, which the comparison keeps apart from an empty
        // name.
        std::optional<std::string> model;
        int status;
    };
    const Adapter adapters[] = {
        { "3.60 0x800016d8 1.2829.0", "Twisted Pair\n", "KORV Ethernet 10Gb 2-port 278T Adapter", 1 },
        { "3.60 0x800016d8 1.2829.0", "Twisted Pair\n", "KORV Ethernet 10Gb 2-port 278T Adapter", 3 },
        { "14.32.1010", "FIBRE\n", "KORV Ethernet 25Gb 2-port 726SFP28 Adapter", 1 },
        { "14.32.1010", "FIBRE\n", "KORV Ethernet 25Gb 2-port 726SFP28 Adapter", 1 },
        { "", "\n", std::nullopt, 1 },  // USB: no PCI address, no cable type
    };
    const std::string pci = fixture("localcli/hardware_pci_list");
    for (size_t i = 0; i < rows.size(); ++i) {
        const NicRow& row = rows[i];
        // The fixture is named after the command with its arguments, so the row's first column
        // picks the file: vmnic0 reads network_nic_get_-n_vmnic0.
        const std::string details = fixture("localcli/network_nic_get_-n_" + row[0]);
        EXPECT_EQ(details.back(), '\n') << row[0];
        EXPECT_EQ(firmwareVersion(grepLines(details, { "Firmware Version" })), adapters[i].firmware)
            << row[0];
        std::optional<std::string> cable = cableType(grepLines(details, { "Cable " }));
        EXPECT_EQ(cable, adapters[i].cable) << row[0];
        // row[4] is the link column, the same fifth column that awkColumns1And5 picks out above.
        // vmnic1 is Down there and gives 3; the four adapters that are Up give 1.
        EXPECT_EQ(adapterStatus(cable.value_or(""), row[4]), adapters[i].status) << row[0];
        // A row without a valid PCI address has no block to look up, so it keeps default ids, from
        // which modelName must give nullopt.
        SubsystemIds ids = isValidPciAddress(row[1])
            ? parseSubsystemIds(grepLines(tyx::test::awkRange(pci, row[1]), { "SubVendor", "SubDevice" }))
            : SubsystemIds {};
        EXPECT_EQ(ids.otherLines, 0) << row[0];
        EXPECT_EQ(modelName(ids.vendor, ids.device), adapters[i].model) << row[0];
    }
    // One newline at the end of each listing; the PCI list ends its last
    // block with an empty line, as the block lookup needs.
    EXPECT_NE(list.substr(list.size() - 2), "\n\n");
    EXPECT_EQ(pci.substr(pci.size() - 2), "\n\n");
}

TEST(HostFixtures, EsxtopBatchOutputGivesTheMemory)
{
    // The batch output goes to the parser whole, with no line filter before it.
    tyx::EsxtopMemory memory = tyx::parseEsxtopMemory(fixture("esxtop"));
    EXPECT_EQ(memory.totalMB, 130941);
    EXPECT_EQ(memory.freeMB, 96312);
}

}  // namespace
