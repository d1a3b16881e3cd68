/*
 * Holds the heads of four singly linked lists of PCI identifiers and does the lookups in them. Two
 * templates carry the list handling: one only looks, the other appends a record when none matches.
 * The public functions supply the comparison and the identifier fields to fill in. No search
 * function touches a global head, so the caller has to store the record returned for an empty
 * list. New records have no names until scan_hw_ids finds them.
 */
#include <cstdlib>

#include "hardware/PciIdentifiers.h"
#include "hardware/PciTree.h"
#include "hardware/internal/PciTestReset.h"

vendor_node* vendor_root = nullptr;
device_node* device_root = nullptr;
subsystem_node* subsystem_root = nullptr;
class_node* class_root = nullptr;

const char* pci_ids[4]
    = { "/usr/share/hwdata/pci.ids", "/usr/share/pci.ids", "/usr/share/misc/pci.ids", nullptr };

namespace {

template <typename Node, typename Match> Node* findNode(Node* head, Match matches)
{
    for (Node* node = head; node != nullptr; node = node->next)
        if (matches(*node))
            return node;
    return nullptr;
}

// The matching record, or a zeroed one filled by init and appended at the
// end of the list (alone for a null head).
template <typename Node, typename Match, typename Init> Node* searchNode(Node* head, Match matches, Init init)
{
    // Remembers the tail, so that appending needs no second walk; it stays null only when the list
    // is empty.
    Node* last = nullptr;
    for (Node* node = head; node != nullptr; node = node->next) {
        if (matches(*node))
            return node;
        last = node;
    }
    // Zeroed memory gives the record a null next, which ends the list, and null names, which the
    // pci.ids reader takes as not yet set.
    auto* added = static_cast<Node*>(std::calloc(1, sizeof(Node)));
    if (added == nullptr)
        return nullptr;
    init(*added);
    if (last != nullptr)
        last->next = added;
    return added;
}

// Takes the head by reference, so the list's global is null afterwards. The next pointer is read
// before its record is freed.
template <typename Node, typename Release> void releaseList(Node*& head, Release releaseNames)
{
    while (head != nullptr) {
        Node* next = head->next;
        releaseNames(*head);
        std::free(head);
        head = next;
    }
}

}  // namespace

vendor_node* vendor_find(vendor_node* head, uint16_t vendor)
{
    return findNode(head, [=](const vendor_node& n) { return n.vendor_id == vendor; });
}

// Device IDs are assigned by each vendor and repeat between vendors, so both IDs must match.
device_node* device_find(device_node* head, uint16_t vendor, uint16_t device)
{
    return findNode(
        head, [=](const device_node& n) { return n.vendor_id == vendor && n.device_id == device; });
}

subsystem_node* subsystem_find(
    subsystem_node* head, uint16_t vendor, uint16_t device, uint16_t subvendor, uint16_t subdevice)
{
    return findNode(head, [=](const subsystem_node& n) {
        return n.vendor_id == vendor && n.device_id == device && n.subvendor_id == subvendor
            && n.subdevice_id == subdevice;
    });
}

vendor_node* vendor_search(vendor_node* head, uint16_t vendor)
{
    return searchNode(
        head, [=](const vendor_node& n) { return n.vendor_id == vendor; },
        [=](vendor_node& n) { n.vendor_id = vendor; });
}

device_node* device_search(device_node* head, uint16_t vendor, uint16_t device)
{
    return searchNode(
        head, [=](const device_node& n) { return n.vendor_id == vendor && n.device_id == device; },
        [=](device_node& n) {
            n.vendor_id = vendor;
            n.device_id = device;
        });
}

subsystem_node* subsystem_search(
    subsystem_node* head, uint16_t vendor, uint16_t device, uint16_t subvendor, uint16_t subdevice)
{
    // Both must be zero for this: 0x1000/0 still gets a record.
    if (subvendor == 0 && subdevice == 0)
        return nullptr;
    return searchNode(
        head,
        [=](const subsystem_node& n) {
            return n.vendor_id == vendor && n.device_id == device && n.subvendor_id == subvendor
                && n.subdevice_id == subdevice;
        },
        [=](subsystem_node& n) {
            n.vendor_id = vendor;
            n.device_id = device;
            n.subvendor_id = subvendor;
            n.subdevice_id = subdevice;
        });
}

// The whole code is compared, programming interface included: 0x010601 and 0x010602 get separate
// records, and the pci.ids reader gives each its own copy of the shared class and subclass names.
class_node* class_search(class_node* head, uint32_t code)
{
    return searchNode(
        head, [=](const class_node& n) { return n.class_code == code; },
        [=](class_node& n) { n.class_code = code; });
}

// The text belongs to the record and must not be freed by the caller.
const char* get_vname(uint16_t vendor)
{
    vendor_node* node = vendor_find(vendor_root, vendor);
    return node != nullptr ? node->name : nullptr;
}

bool is_QY(uint16_t vendor)
{
    return vendor == 0x7311 || vendor == 0x7312 || vendor == 0x7313;
}

// 0x030200 gives 0x03; the cast drops anything above bit 23.
uint8_t get_pci_class(uint32_t code)
{
    return static_cast<uint8_t>(code >> 16);
}

namespace tyx::pci {

void resetForTest()
{
    releaseList(vendor_root, [](vendor_node& n) { std::free(n.name); });
    releaseList(device_root, [](device_node& n) { std::free(n.name); });
    releaseList(subsystem_root, [](subsystem_node& n) { std::free(n.name); });
    // A class record owns three separate name copies, so all three go with it.
    releaseList(class_root, [](class_node& n) {
        std::free(n.progif_name);
        std::free(n.subclass_name);
        std::free(n.class_name);
    });
    // Tree nodes point into the lists just released, so the tree must not stay reachable from
    // here.
    pci_root = nullptr;
}

}  // namespace tyx::pci
