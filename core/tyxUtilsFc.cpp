// Fibre Channel adapter maps of tyxUtils: VMkernel name -> PCI address from
// the host's PCI listing, node name -> VMkernel name from its FC listing.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "core/CommandRunner.h"
#include "core/Log.h"
#include "core/internal/FcMapParser.h"
#include "core/internal/UtilsStateSeam.h"
#include "core/platformCheck.h"
#include "core/tyxUtils.h"

namespace {

constexpr const char* moduleTag = "TYX_UTILS";
constexpr const char* notAvailable = "NotAvailable";

constexpr const char* topologyCommand
    = "localcli hardware pci list | grep -e 'Address: ' -e 'VMkernel Name:'>> ";
constexpr const char* topologyScratch = "/tmp/fc_topology.txt";
constexpr const char* topologyFailure = "Error occurred in gathering FC topology information.";

constexpr const char* namesCommand = "localcli storage san fc list | grep -e 'Adapter: ' -e 'Node Name:'>> ";
constexpr const char* namesScratch = "/tmp/fc_name.txt";
constexpr const char* namesFailure = "Error occurred in gathering localcli storage SAN information";

// The maps are built once, by the FC manager's initialisation on its job
// thread, and read afterwards only by that thread: they take no lock.
tyx::fc::TopologyMap& topologyMap()
{
    static tyx::fc::TopologyMap map;
    return map;
}

tyx::fc::NameMap& nameMap()
{
    static tyx::fc::NameMap map;
    return map;
}

bool contains(std::string_view line, std::string_view part)
{
    return line.find(part) != std::string_view::npos;
}

// The rest of the line from two characters after its first ':'; empty when
// the line ends before that.
std::string afterColon(std::string_view line)
{
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon + 2 > line.size())
        return "";
    return std::string(line.substr(colon + 2));
}

// Both listings are pairs of lines: a lead line, which must come first,
// whose value starts a pair, and a second line whose value completes it. A
// value stays until a pair is complete; the line after a complete pair starts
// both anew. complete(lead, second) is called for each complete pair. false,
// calling nothing, when the listing does not begin with a lead line.
bool parsePairs(std::string_view listing, std::string_view leadLabel, std::string_view secondLabel,
    std::optional<std::string> (*secondValue)(std::string_view line),
    const std::function<void(const std::string& lead, const std::string& second)>& complete)
{
    std::string lead;
    std::string second;
    bool paired = false;
    for (size_t begin = 0; begin < listing.size();) {
        size_t end = std::min(listing.find('\n', begin), listing.size());
        std::string_view line = listing.substr(begin, end - begin);
        if (begin == 0 && !contains(line, leadLabel))
            return false;
        begin = end + 1;
        if (paired) {
            lead.clear();
            second.clear();
        }
        if (contains(line, leadLabel))
            lead = afterColon(line);
        if (contains(line, secondLabel))
            if (std::optional<std::string> value = secondValue(line))
                second = *value;
        paired = !lead.empty() && !second.empty();
        if (paired)
            complete(lead, second);
    }
    return true;
}

// The VMkernel name: from the first " v" on; other names are not taken.
std::optional<std::string> vmkernelName(std::string_view line)
{
    size_t v = line.find(" v");
    if (v == std::string_view::npos)
        return std::nullopt;
    return std::string(line.substr(v + 1));
}

std::optional<std::string> nodeName(std::string_view line)
{
    return afterColon(line);
}

// Runs command with its output appended to the scratch file under the
// install directory and gives the file's text. false, after the error line,
// when the command failed or the file cannot be read. The file is gone
// afterwards either way.
bool runIntoScratch(const char* command, const char* scratchName, const char* failure, std::string& listing)
{
    std::string scratch = platformCheck::getDirectoryPath() + scratchName;
    // The command appends: a file left by an earlier run that ended early
    // would otherwise be read first and keep stale adapters in the maps.
    std::remove(scratch.c_str());
    bool readable = false;
    if (tyx::commandRunner().run(command + scratch) == 0) {
        std::ifstream in(scratch, std::ios::binary);
        if (in.is_open()) {
            std::ostringstream text;
            text << in.rdbuf();
            listing = text.str();
            readable = true;
        }
    }
    std::remove(scratch.c_str());
    if (!readable)
        TYX_LOG_ERROR(moduleTag, "%s", failure);
    return readable;
}

}  // namespace

namespace tyx::fc {

bool parseTopology(std::string_view listing, TopologyMap& map)
{
    return parsePairs(listing, "Address: ", "VMkernel Name:", vmkernelName,
        [&map](const std::string& address, const std::string& name) {
            map[name] = { address, name };
        });
}

bool parseNames(std::string_view listing, const TopologyMap& topology, NameMap& map)
{
    return parsePairs(listing, "Adapter: ", "Node Name:", nodeName,
        [&](const std::string& adapter, const std::string& node) {
            if (topology.count(adapter) != 0)
                map[node] = adapter;
        });
}

}  // namespace tyx::fc

namespace tyx {

void resetFcMapsForTest()
{
    topologyMap().clear();
    nameMap().clear();
}

}  // namespace tyx

void tyxUtils::initFcInfoMap()
{
    std::string listing;
    if (!runIntoScratch(topologyCommand, topologyScratch, topologyFailure, listing))
        return;
    if (!tyx::fc::parseTopology(listing, topologyMap()))
        TYX_LOG_DEBUG(moduleTag, "Unable to find FC topology information.");
    printFcInfoMap();
}

void tyxUtils::initFcNameMap()
{
    std::string listing;
    if (!runIntoScratch(namesCommand, namesScratch, namesFailure, listing))
        return;
    if (!tyx::fc::parseNames(listing, topologyMap(), nameMap()))
        TYX_LOG_DEBUG(moduleTag, "Unable to find localcli storage SAN information.");
    printFcNameMap();
}

bool tyxUtils::OsNameInHardwarePciList(std::string name)
{
    return topologyMap().count(name) != 0;
}

std::pair<std::string, std::string> tyxUtils::getFcGeoIDPciStr(std::string name)
{
    auto found = topologyMap().find(name);
    if (found == topologyMap().end())
        return { notAvailable, notAvailable };
    return found->second;
}

std::string tyxUtils::getFcPciStr(std::string name)
{
    return getFcGeoIDPciStr(name).first;
}

std::string tyxUtils::getFcOsDevicename(std::string node)
{
    auto found = nameMap().find(node);
    return found == nameMap().end() ? notAvailable : found->second;
}

std::vector<std::string> tyxUtils::getFcGeoIDInfo(std::string name)
{
    std::string device = getFcGeoIDPciStr(name).second;
    if (device == notAvailable)
        return {};
    size_t slotMarker = device.find('s');
    return { getSubStr("r", "i", device), getSubStr("i", "s", device),
        slotMarker == std::string::npos ? device : device.substr(slotMarker + 1) };
}

void tyxUtils::printFcInfoMap()
{
    TYX_LOG_DEBUG(moduleTag, "-----Printing FcGEoID PCIe location map-----");
    for (const auto& [name, entry] : topologyMap())
        TYX_LOG_DEBUG(
            moduleTag, "%s       %s        %s", name.c_str(), entry.first.c_str(), entry.second.c_str());
}

void tyxUtils::printFcNameMap()
{
    TYX_LOG_DEBUG(moduleTag, "-----Printing FcNameMap-----");
    for (const auto& [node, adapter] : nameMap())
        TYX_LOG_DEBUG(moduleTag, "%s       %s", node.c_str(), adapter.c_str());
}
