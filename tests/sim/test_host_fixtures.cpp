// The simulated host's fixture outputs read by the daemon's own parsers, as
// the daemon's command lines filter them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/internal/FcMapParser.h"
#include "resources/EsxtopMemory.h"

namespace {

std::string fixture(const std::string& name)
{
    std::ifstream in(std::string(TYX_HOST_FIXTURES) + "/" + name);
    EXPECT_TRUE(in) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines holding any of patterns, as grep -e ... -e ... prints them.
std::string grep(const std::string& text, const std::vector<std::string>& patterns)
{
    std::istringstream lines(text);
    std::string line, kept;
    while (std::getline(lines, line)) {
        for (const std::string& pattern : patterns) {
            if (line.find(pattern) != std::string::npos) {
                kept += line + "\n";
                break;
            }
        }
    }
    return kept;
}

TEST(HostFixtures, FibreChannelListingsGiveBothMaps)
{
    tyx::fc::TopologyMap topology;
    ASSERT_TRUE(tyx::fc::parseTopology(
        grep(fixture("localcli/hardware_pci_list"), { "Address: ", "VMkernel Name:" }), topology));
    EXPECT_EQ(topology["vmhba2"].first, "0000:af:00.0");
    EXPECT_EQ(topology["vmhba3"].first, "0000:af:00.1");
    EXPECT_EQ(topology["vmnic0"].first, "0000:3b:00.0");
    EXPECT_EQ(topology.size(), 7u);  // every device but the host bridge

    tyx::fc::NameMap names;
    ASSERT_TRUE(tyx::fc::parseNames(
        grep(fixture("localcli/storage_san_fc_list"), { "Adapter: ", "Node Name:" }), topology, names));
    EXPECT_EQ(names,
        (tyx::fc::NameMap {
            { "20:00:00:24:ff:5a:7c:10", "vmhba2" }, { "20:00:00:24:ff:5a:7c:11", "vmhba3" } }));
}

TEST(HostFixtures, EsxtopBatchOutputGivesTheMemory)
{
    tyx::EsxtopMemory memory = tyx::parseEsxtopMemory(fixture("esxtop"));
    EXPECT_EQ(memory.totalMB, 130941);
    EXPECT_EQ(memory.freeMB, 96312);
}

}  // namespace
