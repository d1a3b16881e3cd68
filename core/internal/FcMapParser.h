#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace tyx::fc {

// VMkernel name -> (PCI address text, VMkernel name).
using TopologyMap = std::map<std::string, std::pair<std::string, std::string>>;
// Node name -> VMkernel name.
using NameMap = std::map<std::string, std::string>;

// Adds the devices of a PCI listing's "Address: " and "VMkernel Name:" lines
// to map, replacing entries of the same name. false, adding nothing, when the
// first line is not an Address line.
bool parseTopology(std::string_view listing, TopologyMap& map);

// Adds the node name -> adapter pairs of an FC adapter listing's "Adapter: "
// and "Node Name:" lines to map, for adapters that topology holds. false,
// adding nothing, when the first line is not an Adapter line.
bool parseNames(std::string_view listing, const TopologyMap& topology, NameMap& map);

}  // namespace tyx::fc
