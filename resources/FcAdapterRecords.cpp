/*
 * Turns raw HBA API records into strings, part numbers and state or health values. It keeps no
 * state and calls no HBA function, so results depend on the arguments alone. The manager reads
 * adapter facts first, uses their port count to fetch port records, then maps the port state to a
 * resource state and that to a health.
 */
#include "resources/FcAdapterRecords.h"

#include <cstdio>
#include <cstring>

namespace tyx::fc {

namespace {

// The size comes from the array type, 64 for SerialNumber, so an unterminated field is not read
// past its end.
template <size_t size> std::string fieldText(const char (&field)[size])
{
    return std::string(field, strnlen(field, size));
}

struct PartNumber {
    const char* key;
    const char* partNumber;
};

// The first key found wins, so a key contained in a longer one would have to come after it.
constexpr PartNumber partNumbers[] = {
    { "MX3300A", "604217-005" },
    { "MX3420B", "R31876-005" },
    { "MX3800A", "615930-005" },
    { "MX3800B", "627402-005" },
    { "MX3850A", "R50913-005" },
    { "MX3850B", "R50915-005" },
};

}  // namespace

AdapterFacts readAdapterAttributes(const HBA_ADAPTERATTRIBUTES& attributes)
{
    AdapterFacts facts;
    facts.modelDescription = fieldText(attributes.ModelDescription);
    facts.model = fieldText(attributes.Model);
    facts.serialNumber = fieldText(attributes.SerialNumber);
    facts.firmwareVersion = fieldText(attributes.FirmwareVersion);
    facts.romVersion = fieldText(attributes.OptionROMVersion);
    facts.wwnn = wwnText(attributes.NodeWWN.wwn);
    // A garbage count would mean billions of vendor calls.
    facts.ports = attributes.NumberOfPorts < maxPorts ? attributes.NumberOfPorts : maxPorts;
    return facts;
}

PortFacts readPortAttributes(const HBA_PORTATTRIBUTES& attributes)
{
    return { wwnText(attributes.PortWWN.wwn), attributes.PortState };
}

std::string wwnText(const uint8_t (&wwn)[8])
{
    // Sixteen digits, seven colons and the terminator make exactly 24.
    char text[24];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", wwn[0], wwn[1], wwn[2],
        wwn[3], wwn[4], wwn[5], wwn[6], wwn[7]);
    return text;
}

std::optional<std::string> partNumberFor(const std::string& model)
{
    // A case-sensitive substring search: a model of "MX3800A-X" gives "615930-005".
    for (const PartNumber& entry : partNumbers)
        if (model.find(entry.key) != std::string::npos)
            return entry.partNumber;
    return std::nullopt;
}

TYX_RESOURCE_STATE stateOfPort(int portState)
{
    switch (portState) {
    case HBA_PORTSTATE_ONLINE:
        return TYX_STATE_ONLINE;
    case HBA_PORTSTATE_OFFLINE:
        return TYX_STATE_OFFLINE;
    case HBA_PORTSTATE_BYPASSED:
        return TYX_STATE_BYPASSED;
    case HBA_PORTSTATE_DIAGNOSTICS:
        return TYX_STATE_DIAGNOSTIC_MODE;
    case HBA_PORTSTATE_LINKDOWN:
        return TYX_STATE_LINKDOWN;
    case HBA_PORTSTATE_ERROR:
        return TYX_STATE_ERROR;
    case HBA_PORTSTATE_LOOPBACK:
        return TYX_STATE_LOOPBACK;
    // Takes in the degraded state and the 0 that getFcHbaData uses when no port answered.
    default:
        return TYX_STATE_UNKNOWN;
    }
}

// compareStatus reports a change of health, so moving a state to another group changes which
// transitions raise events. Offline and Bypassed are both Warning, so going between them is
// silent.
TYX_RESOURCE_HEALTH healthOf(TYX_RESOURCE_STATE state)
{
    switch (state) {
    case TYX_STATE_BYPASSED:
    case TYX_STATE_DIAGNOSTIC_MODE:
    case TYX_STATE_LOOPBACK:
    case TYX_STATE_OFFLINE:
        return TYX_HEALTH_WARNING;
    case TYX_STATE_ERROR:
    case TYX_STATE_LINKDOWN:
        return TYX_HEALTH_CRITICAL;
    case TYX_STATE_ONLINE:
        return TYX_HEALTH_OK;
    default:
        return TYX_HEALTH_UNKNOWN;
    }
}

}  // namespace tyx::fc
