// Fibre Channel adapter maps of tyxUtils: VMkernel name -> PCI address from
// the host's PCI listing, node name -> VMkernel name from its FC listing.
#include <cstdio>
#include <fstream>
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

// Calls visit(line, isFirst) for each line (without its newline) until it
// returns false.
template <typename Visit> void forEachLine(std::string_view text, Visit visit)
{
    bool first = true;
    for (size_t begin = 0; begin < text.size();) {
        size_t end = text.find('\n', begin);
        if (end == std::string_view::npos)
            end = text.size();
        if (!visit(text.substr(begin, end - begin), first))
            return;
        first = false;
        begin = end + 1;
    }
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

} // namespace

namespace tyx::fc {

bool parseTopology(std::string_view listing, TopologyMap& map)
{
    bool expected = true;
    bool stored = false;
    std::string address;
    std::string name;
    forEachLine(listing, [&](std::string_view line, bool first) {
        if (first && !contains(line, "Address: ")) {
            expected = false;
            return false;
        }
        if (stored) {
            address.clear();
            name.clear();
        }
        if (contains(line, "Address: "))
            address = afterColon(line);
        if (contains(line, "VMkernel Name:")) {
            size_t v = line.find(" v");
            if (v != std::string_view::npos)
                name = std::string(line.substr(v + 1));
        }
        stored = !address.empty() && !name.empty();
        if (stored)
            map[name] = { address, name };
        return true;
    });
    return expected;
}

bool parseNames(std::string_view listing, const TopologyMap& topology, NameMap& map)
{
    bool expected = true;
    bool done = false;
    std::string adapter;
    std::string node;
    forEachLine(listing, [&](std::string_view line, bool first) {
        if (first && !contains(line, "Adapter: ")) {
            expected = false;
            return false;
        }
        if (done) {
            adapter.clear();
            node.clear();
        }
        if (contains(line, "Adapter: "))
            adapter = afterColon(line);
        if (contains(line, "Node Name:"))
            node = afterColon(line);
        done = !adapter.empty() && !node.empty();
        if (done && topology.count(adapter) != 0)
            map[node] = adapter;
        return true;
    });
    return expected;
}

} // namespace tyx::fc

namespace tyx {

void resetFcMapsForTest()
{
    topologyMap().clear();
    nameMap().clear();
}

} // namespace tyx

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
