// Walks the capability chain of arbitrary 256-byte configuration spaces
// (shorter inputs are padded with zeros), in a block of exactly that size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "hardware/PciTree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    auto* config = static_cast<uint8_t*>(std::calloc(pciConfigSize, 1));
    std::memcpy(config, data, size < pciConfigSize ? size : pciConfigSize);
    uint32_t caps = pci_get_caps(config);
    uint8_t width = pci_get_lnkwidth(config);
    if (width != 2 && (width < 6 || width > 12))
        abort();
    if (width != 2 && (caps & (1u << 15)) == 0)
        abort();
    pci_get_revision(config);
    std::free(config);
    return 0;
}
