#pragma once

// Process-wide lists of the PCI vendor, device, subsystem and class
// identifiers met while reading devices, and the pci.ids reader that names
// them. Records are calloc'd, appended the first time their identifiers are
// seen and never removed; their names are malloc'd and belong to them.
// The lists and heads are unlocked: one thread at a time.

#include <cstdint>

struct vendor_node {
    uint16_t vendor_id;
    char* name;
    vendor_node* next;
};

struct device_node {
    uint16_t vendor_id;
    uint16_t device_id;
    char* name;
    device_node* next;
};

struct subsystem_node {
    uint16_t vendor_id;
    uint16_t device_id;
    uint16_t subvendor_id;
    uint16_t subdevice_id;
    char* name;
    subsystem_node* next;
};

// class_code: base class in bits 16-23, subclass in 8-15, programming
// interface in 0-7.
struct class_node {
    uint32_t class_code;
    char* progif_name;
    char* subclass_name;
    char* class_name;
    class_node* next;
};

// Heads of the four lists, null until the first registration.
extern vendor_node* vendor_root;
extern device_node* device_root;
extern subsystem_node* subsystem_root;
extern class_node* class_root;

// The pci.ids files tried in order, ending with null.
extern const char* pci_ids[4];

// The record with these identifiers, or null.
vendor_node* vendor_find(vendor_node* head, uint16_t vendor);
device_node* device_find(device_node* head, uint16_t vendor, uint16_t device);
subsystem_node* subsystem_find(
    subsystem_node* head, uint16_t vendor, uint16_t device, uint16_t subvendor, uint16_t subdevice);

// The record with these identifiers, appended to the list from head (made
// alone for a null head, which the caller then makes the head) when it is not
// there yet; null when it cannot be allocated. Subsystem IDs 0/0 have no record.
vendor_node* vendor_search(vendor_node* head, uint16_t vendor);
device_node* device_search(device_node* head, uint16_t vendor, uint16_t device);
subsystem_node* subsystem_search(
    subsystem_node* head, uint16_t vendor, uint16_t device, uint16_t subvendor, uint16_t subdevice);
class_node* class_search(class_node* head, uint32_t code);

// Names the records of the four lists from the first pci.ids that opens;
// adds no record. Vendor, device and subsystem names are set once, class
// names replaced by every matching line.
void scan_hw_ids();

// The name of a listed vendor, null when it is not listed or not named.
const char* get_vname(uint16_t vendor);

// Whether the vendor ID is one of the maker's own (0x7311 to 0x7313).
bool is_QY(uint16_t vendor);

// The base class of a class code (bits 16-23).
uint8_t get_pci_class(uint32_t code);
