#include "hardware/PciTree.h"

namespace {

constexpr uint8_t statusByte = 6;
constexpr uint8_t capabilityListPresent = 0x10;
constexpr uint8_t firstCapabilityPointer = 0x34;
constexpr uint8_t pciExpressId = 0x10;
constexpr std::size_t linkStatusOffset = 0x12;
// Capabilities live above the standard header; a chain that loops or points
// into the header ends the walk, as does one longer than the space can hold.
constexpr uint8_t firstCapabilityOffset = 0x40;
constexpr int maxCapabilities = 48;

// Calls visit(offset, id) for each capability of the chain until it returns
// true; the offset where it stopped, or 0.
template <typename Visit> std::size_t walkCapabilities(const uint8_t* config, Visit visit)
{
    if (config == nullptr || (config[statusByte] & capabilityListPresent) == 0)
        return 0;
    // The low two bits of a pointer are reserved.
    std::size_t offset = config[firstCapabilityPointer] & 0xFC;
    for (int step = 0; step < maxCapabilities && offset >= firstCapabilityOffset; ++step) {
        if (visit(offset, config[offset]))
            return offset;
        offset = config[offset + 1] & 0xFC;
    }
    return 0;
}

uint8_t widthCode(unsigned lanes)
{
    switch (lanes) {
    case 1:
        return 6;
    case 2:
        return 7;
    case 4:
        return 8;
    case 8:
        return 9;
    case 12:
        return 10;
    case 16:
        return 11;
    case 32:
        return 12;
    default:
        return 2;
    }
}

}  // namespace

uint32_t pci_get_caps(const uint8_t* config)
{
    uint32_t mask = 0;
    walkCapabilities(config, [&](std::size_t, uint8_t id) {
        // Bit (ID - 1) mod 32; ID 0 takes bit 31.
        mask |= 1u << ((id + 31u) & 31u);
        return false;
    });
    return mask;
}

uint8_t pci_get_revision(const uint8_t* config)
{
    return config != nullptr ? config[8] : 0;
}

uint8_t pci_get_lnkwidth(const uint8_t* config)
{
    std::size_t express
        = walkCapabilities(config, [](std::size_t, uint8_t id) { return id == pciExpressId; });
    if (express == 0 || express + linkStatusOffset + 1 >= pciConfigSize)
        return 2;
    unsigned status = config[express + linkStatusOffset] | (config[express + linkStatusOffset + 1] << 8);
    return widthCode((status >> 4) & 0x3F);
}

int get_pci_type(const pci_node* node)
{
    return node != nullptr && (node->caps & (1u << 15)) != 0 ? 6 : 2;
}
