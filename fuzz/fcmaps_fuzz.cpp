// Arbitrary text as the FC listings (the PCI listing, a NUL byte, then the
// adapter listing): the parsers must never throw or crash, and what they
// store must be complete pairs, of adapters the topology knows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/internal/FcMapParser.h"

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
    return 0;
}
