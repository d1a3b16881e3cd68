/*
 * Creates, finds and unlinks the nodes of the PCI device tree, and holds its root and the slot
 * table globals. Siblings are chained by next and prev, and child leads to the first node one
 * level down. Removing a node has to mend all these links and pci_root before its memory is freed.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hardware/PciTree.h"

pci_node* pci_root = nullptr;
slot_info** slots = nullptr;
int32_t slotcount = -1;

// Zeroing leaves every link and owned pointer null, as the walks and pci_node_destroy expect.
pci_node* pci_node_create()
{
    return static_cast<pci_node*>(std::calloc(1, sizeof(pci_node)));
}

void bufprep(char* buffer, const char* text)
{
    std::memset(buffer, 0, pciConfigSize);
    if (text != nullptr)
        std::strncpy(buffer, text, pciConfigSize - 1);
}

pci_node* pci_node_find(pci_node* node, uint8_t bus, uint8_t dev, uint8_t func)
{
    for (; node != nullptr; node = node->next) {
        // The loop covers the siblings, so recursion goes only as deep as the tree.
        if (pci_node* below = pci_node_find(node->child, bus, dev, func))
            return below;
        if (node->bus == bus && node->dev == dev && node->func == func)
            return node;
    }
    return nullptr;
}

pci_node* PciGetnode(uint8_t bus, uint8_t dev, uint8_t func)
{
    for (pci_node* node = pci_root; node != nullptr; node = node->next)
        if (node->bus == bus && node->dev == dev && node->func == func)
            return node;
    return nullptr;
}

pci_node* PciGetnode_str(const char* address)
{
    if (address == nullptr)
        return nullptr;
    unsigned short domain = 0;
    unsigned char bus = 0;
    unsigned char dev = 0;
    unsigned char func = 0;
    // "0000:3b:00.1" gives bus 0x3b, device 0, function 1. The domain is parsed only to get past
    // it.
    std::sscanf(address, "%4hx:%2hhx:%2hhx.%1hhx", &domain, &bus, &dev, &func);
    return PciGetnode(bus, dev, func);
}

void pci_node_destroy(pci_node* node)
{
    if (node == nullptr)
        return;
    // The node's place in its chain goes to its children, or else to the
    // siblings after it, so that nothing below or beside it is lost.
    pci_node* first = node->child != nullptr ? node->child : node->next;
    // Splices the whole child chain in: P, node, N with children A and B becomes P, A, B, N.
    if (node->child != nullptr) {
        pci_node* last = node->child;
        while (last->next != nullptr)
            last = last->next;
        last->next = node->next;
        if (node->next != nullptr)
            node->next->prev = last;
    }
    if (first != nullptr)
        first->prev = node->prev;
    if (node->prev != nullptr)
        node->prev->next = first;
    // Only a first child has a parent set, so a node further along its chain passes on null here.
    if (node->child != nullptr)
        node->child->parent = node->parent;
    // Also covers a childless first child, whose next sibling takes over as first and needs the
    // parent link.
    if (node->parent != nullptr && node->parent->child == node) {
        node->parent->child = first;
        if (first != nullptr)
            first->parent = node->parent;
    }
    if (pci_root == node)
        pci_root = first;
    std::free(node->config);
    std::free(node->vpd_raw);
    std::free(node->vpd_name);
    vpd_node_destroy(node->vpd_tags);
    std::free(node);
}
