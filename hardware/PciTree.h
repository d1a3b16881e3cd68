#pragma once

// A tree of the PCI devices under a sysfs directory, with each device's
// identifiers, configuration space and Vital Product Data, and the questions
// asked of a device: its VPD fields, capabilities, link width and slot.
// Records are malloc'd or calloc'd and released with free; texts a function
// returns are the caller's unless said otherwise. The globals are unlocked:
// one thread at a time.

#include <cstddef>
#include <cstdint>

#include "hardware/PciIdentifiers.h"

// One VPD keyword; the last node of a list has no key and a null value.
struct vpd_node {
    char key[3];
    char* value;
    vpd_node* next;
    vpd_node* prev;  // set on the nodes of the read-only section only
};

// One PCI device, created zeroed by pci_node_create.
struct pci_node {
    char name[16];  // the directory name (the PCI address text)
    uint16_t domain;
    uint8_t bus;
    uint8_t dev;
    uint8_t func;
    uint16_t vendor_id;
    uint16_t device_id;
    uint16_t subvendor_id;
    uint16_t subdevice_id;
    uint32_t class_code;
    uint32_t caps;
    uint8_t revision;
    uint8_t link_width;
    uint8_t* config;  // 256 bytes, or null
    vendor_node* vendor;
    device_node* device;
    subsystem_node* subsystem;  // null when both subsystem IDs are 0
    class_node* pclass;
    uint8_t* vpd_raw;  // only while fill_pci_node runs
    char* vpd_name;
    vpd_node* vpd_tags;
    uint32_t irq;
    pci_node* next;
    pci_node* prev;
    pci_node* child;
    pci_node* parent;  // set on a parent's first child only
};

// One record of the slot table.
struct slot_info {
    uint32_t segment;
    uint32_t bus;
    uint32_t device;
    uint32_t slot_type;
    uint32_t data_bus_width;
    uint32_t reserved1;
    uint32_t reserved2;
    uint32_t slot_number;
};

extern pci_node* pci_root;  // first top-level device, null at load
extern slot_info** slots;   // null at load
extern int32_t slotcount;   // entries of slots, -1 at load

// Size of the configuration-space copy and of the buffer bufprep clears.
constexpr std::size_t pciConfigSize = 256;

pci_node* pci_node_create();
// Fills node, its siblings and children from the PCI device directories in
// dir; the number of entries listed in dir (0 or less when none).
int pci_node_scan(pci_node* node, const char* dir);
// Fills node from the attributes of devdir (ending with "/") and registers
// its identifiers in the identifier lists.
void fill_pci_node(pci_node* node, const char* devdir);
// Clears a 256-byte buffer and copies at most 255 characters of text into it.
void bufprep(char* buffer, const char* text);

// Depth first from node, children before the node itself; the domain is
// not compared.
pci_node* pci_node_find(pci_node* node, uint8_t bus, uint8_t dev, uint8_t func);
// The top-level chain from pci_root only.
pci_node* PciGetnode(uint8_t bus, uint8_t dev, uint8_t func);
// PciGetnode of an address text "dddd:bb:dd.f"; fields not parsed count as 0.
pci_node* PciGetnode_str(const char* address);

// Unlinks node (its children take its place; pci_root moves on when it was
// the node) and releases it with its configuration and VPD data. The
// children and the identifier records stay.
void pci_node_destroy(pci_node* node);
// Release every node of a VPD list and its value.
void vpd_node_destroy(vpd_node* list);
void pci_free_vpdtags(vpd_node* list);

// Configuration-space readers of the 256 bytes.
uint32_t pci_get_caps(const uint8_t* config);
uint8_t pci_get_revision(const uint8_t* config);
// The negotiated PCI Express link width as a code: x1 6, x2 7, x4 8, x8 9,
// x12 10, x16 11, x32 12, anything else 2.
uint8_t pci_get_lnkwidth(const uint8_t* config);

// VPD readers of the count bytes read from the "vpd" attribute; nothing
// past them is read.
char* pci_get_vpdname(const uint8_t* raw, std::size_t count);
vpd_node* pci_get_vpdtags(const uint8_t* raw, std::size_t count);
// Texts inside the node's records.
const char* PciGetVPDProductName(const pci_node* node);
const char* PciGetVPDtag(const pci_node* node, const char* key);
const char* PciGetVPDataProductName(const pci_node* node);

// 6 for a PCI Express device, else 2.
int get_pci_type(const pci_node* node);

// From the slot table: the width code (2 when no record matches), the slot
// number (0), 2 for a PCI Express slot type (0).
int get_pci_width(const pci_node* node);
int get_pci_slot(const pci_node* node);
int get_pci_extended_info(const pci_node* node);

// The last component beginning with a digit of the link at path, or of
// path + "/device"; "NotAvailable" when none; null when neither is a link.
char* getPCISlotString(const char* path);
// The 1-based position, in name order, of the last slot under
// /sys/bus/pci/slots/ whose address begins address; 0 when none.
int get_pcislot(const char* address);
