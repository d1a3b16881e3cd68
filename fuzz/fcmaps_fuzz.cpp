// Arbitrary text as the FC listings (the PCI listing, a NUL byte, then the
// adapter listing): the parsers must never throw or crash, and what they
// store must be complete pairs, of adapters the topology knows. The maps
// are then built from the same listings through the shell and its scratch
// files, and every adapter's GeoID splits into its three fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/internal/FcMapParser.h"
#include "core/internal/UtilsStateSeam.h"
#include "core/tyxUtils.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find('\0');
    std::string_view pciListing = input.substr(0, split);
    std::string_view sanListing = split == std::string_view::npos ? input : input.substr(split + 1);

    tyx::fc::TopologyMap topology;
    if (!tyx::fc::parseTopology(pciListing, topology) && !topology.empty())
        std::abort();
    for (const auto& [name, entry] : topology)
        if (name.empty() || name.front() != 'v' || entry.first.empty() || entry.second != name)
            std::abort();

    tyx::fc::NameMap names;
    if (!tyx::fc::parseNames(sanListing, topology, names) && !names.empty())
        std::abort();
    for (const auto& [node, adapter] : names)
        if (node.empty() || topology.count(adapter) == 0)
            std::abort();

    tyx::fuzz::logEverythingNowhere();
    tyx::fuzz::installRoot();
    tyx::fuzz::FuzzShell shell;
    std::string_view listing;
    // The command appends its output to the scratch file named after ">> ".
    shell.onRun = [&listing](const std::string& command) {
        size_t redirect = command.rfind(">> ");
        if (redirect == std::string::npos)
            std::abort();
        tyx::fuzz::writeFile(command.substr(redirect + 3), listing);
        return 0;
    };
    tyx::resetFcMapsForTest();
    tyxUtils utils;
    listing = pciListing;
    utils.initFcInfoMap();
    listing = sanListing;
    utils.initFcNameMap();
    for (const auto& [name, entry] : topology) {
        if (utils.getFcPciStr(name) != entry.first || utils.getFcGeoIDInfo(name).size() != 3)
            std::abort();
    }
    for (const auto& [node, adapter] : names)
        if (utils.getFcOsDevicename(node) != adapter)
            std::abort();
    if (topology.count("vmhba-none") == 0 && !utils.getFcGeoIDInfo("vmhba-none").empty())
        std::abort();
    return 0;
}
