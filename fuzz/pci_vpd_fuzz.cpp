// Parses arbitrary bytes as the "vpd" attribute of a device: the identifier
// string and the keyword list, each read only within the input's length,
// then looks keywords up and releases the list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "hardware/PciTree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    pci_node node {};
    node.vpd_name = pci_get_vpdname(data, size);
    node.vpd_tags = pci_get_vpdtags(data, size);
    if (node.vpd_name != nullptr && std::strlen(node.vpd_name) > size)
        abort();
    for (const vpd_node* tag = node.vpd_tags; tag != nullptr; tag = tag->next)
        if (tag->value != nullptr && std::strlen(tag->value) > size)
            abort();
    PciGetVPDtag(&node, "PN");
    PciGetVPDataProductName(&node);
    std::free(node.vpd_name);
    pci_free_vpdtags(node.vpd_tags);
    return 0;
}
