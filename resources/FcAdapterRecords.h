#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "daemon/ResourceState.h"
#include "resources/HbaApi.h"

namespace tyx::fc {

// A vendor's port count is only believed up to this many ports.
inline constexpr uint32_t maxPorts = 256;

// What the inventory takes from a vendor's adapter attributes. Texts end at
// their first zero byte or at the end of their field, whichever comes first.
struct AdapterFacts {
    std::string modelDescription;
    std::string model;  // the part-number key
    std::string serialNumber;
    std::string firmwareVersion;
    std::string romVersion;
    std::string wwnn;
    uint32_t ports = 0;  // capped at maxPorts
};

struct PortFacts {
    std::string wwpn;
    HBA_PORTSTATE state = 0;
};

AdapterFacts readAdapterAttributes(const HBA_ADAPTERATTRIBUTES& attributes);
PortFacts readPortAttributes(const HBA_PORTATTRIBUTES& attributes);

// "%02x:%02x:...", 23 characters.
std::string wwnText(const uint8_t (&wwn)[8]);

// The part number of the first maker's model key found in model, or none.
std::optional<std::string> partNumberFor(const std::string& model);

TYX_RESOURCE_STATE stateOfPort(int portState);
TYX_RESOURCE_HEALTH healthOf(TYX_RESOURCE_STATE state);

}  // namespace tyx::fc
