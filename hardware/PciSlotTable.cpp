/*
 * Answers questions about a device's slot by walking the slots table and comparing addresses.
 */
#include "hardware/PciTree.h"

namespace {

// Slot types above this one are the PCI Express types.
constexpr uint32_t lastNonExpressSlotType = 0xA4;

// The function number is not compared, so all functions of a device share its slot record.
bool matches(const slot_info* slot, const pci_node* node)
{
    return slot != nullptr && slot->segment == node->domain && slot->bus == node->bus
        && slot->device == node->dev;
}

// The first record of the table that matches node, or null.
const slot_info* firstMatch(const pci_node* node)
{
    if (node == nullptr || slots == nullptr)
        return nullptr;
    // A slotcount of -1, its value at load, gives no iterations.
    for (int32_t i = 0; i < slotcount; ++i)
        if (matches(slots[i], node))
            return slots[i];
    return nullptr;
}

}  // namespace

int get_pci_width(const pci_node* node)
{
    const slot_info* slot = firstMatch(node);
    // A stored width of 10 gives 8. Converting before subtracting lets values below 2 come out
    // negative.
    return slot != nullptr ? static_cast<int>(slot->data_bus_width) - 2 : 2;
}

int get_pci_slot(const pci_node* node)
{
    const slot_info* slot = firstMatch(node);
    return slot != nullptr ? static_cast<int>(slot->slot_number) : 0;
}

int get_pci_extended_info(const pci_node* node)
{
    if (node == nullptr || slots == nullptr)
        return 0;
    // Looks past the first match, since a later record for the same device may carry the Express
    // type.
    for (int32_t i = 0; i < slotcount; ++i)
        if (matches(slots[i], node) && slots[i]->slot_type > lastNonExpressSlotType)
            return 2;
    return 0;
}
