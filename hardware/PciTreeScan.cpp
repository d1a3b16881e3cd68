/*
 * Builds a tree of PCI device records from a sysfs directory. An entry that passes pci_dev_filter
 * fills one node; siblings are chained through next and prev, and an entry with matching entries
 * of its own gets a child list by recursion. Filling a node reads its ID attributes first, then
 * configuration space and vital product data, and last looks up the vendor, device, subsystem and
 * class records, whose search keys are the values just read. The roots of those record lists are
 * shared by the nodes of the scan.
 */
#include <dirent.h>
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hardware/PciTree.h"
#include "hardware/SysfsReaders.h"
#include "hardware/internal/FileAccess.h"
#include "zarvel.h"

namespace files = tyx::files;

namespace {

constexpr std::size_t vpdReadLimit = 4096;

// The path of one attribute of devdir, in a buffer of pciConfigSize bytes;
// false when it would be cut, since a cut device path names the parent.
bool attributePath(char (&path)[pciConfigSize], const char* devdir, const char* name)
{
    // The name is joined on without a separator, so devdir must already end in a slash, as the
    // paths made by pci_node_scan do. The >= below keeps one byte for the terminating zero.
    std::size_t length = std::strlen(devdir);
    if (length + std::strlen(name) >= pciConfigSize)
        return false;
    bufprep(path, devdir);
    Str_Strncat(path, pciConfigSize, name, static_cast<long>(pciConfigSize - length));
    return true;
}

uint16_t readHex16(const char* devdir, const char* name)
{
    char path[pciConfigSize];
    return attributePath(path, devdir, name) ? get_sysfs_shex(path) : uint16_t { 0xFFFF };
}

// A node gets either a whole block of pciConfigSize bytes or none. The decoders receive only a
// pointer and cannot tell how much of it was read, so after a short read the block is freed and
// caps, revision and link_width keep their earlier values.
void readConfig(pci_node* node, const char* devdir)
{
    char path[pciConfigSize];
    if (!attributePath(path, devdir, "config"))
        return;
    int fd = files::open(path, O_RDONLY);
    if (fd < 0)
        return;
    node->config = static_cast<uint8_t*>(std::malloc(pciConfigSize));
    if (node->config != nullptr) {
        if (files::read(fd, node->config, pciConfigSize) == static_cast<ssize_t>(pciConfigSize)) {
            node->caps = pci_get_caps(node->config);
            node->revision = pci_get_revision(node->config);
            node->link_width = pci_get_lnkwidth(node->config);
        } else {
            std::free(node->config);
            node->config = nullptr;
        }
    }
    files::close(fd);
}

void readVpd(pci_node* node, const char* devdir)
{
    char path[pciConfigSize];
    if (!attributePath(path, devdir, "vpd"))
        return;
    // Zeroed, and only the bytes of the one read are parsed.
    node->vpd_raw = static_cast<uint8_t*>(std::calloc(vpdReadLimit, 1));
    if (node->vpd_raw == nullptr)
        return;
    int fd = files::open(path, O_RDONLY);
    if (fd >= 0) {
        ssize_t got = files::read(fd, node->vpd_raw, vpdReadLimit);
        // A failed read gives -1, which the cast to size_t would turn into a huge count.
        if (got > 0) {
            node->vpd_name = pci_get_vpdname(node->vpd_raw, static_cast<std::size_t>(got));
            node->vpd_tags = pci_get_vpdtags(node->vpd_raw, static_cast<std::size_t>(got));
        }
        files::close(fd);
    }
    // The name and the tags are copies made by the parsers, so neither points into this buffer.
    std::free(node->vpd_raw);
    node->vpd_raw = nullptr;
}

// The record the search returns; it becomes the list's head when there is none.
template <typename Node> Node* registered(Node*& head, Node* found)
{
    if (head == nullptr)
        head = found;
    return found;
}

}  // namespace

void fill_pci_node(pci_node* node, const char* devdir)
{
    node->vendor_id = readHex16(devdir, "vendor");
    node->device_id = readHex16(devdir, "device");
    node->subvendor_id = readHex16(devdir, "subsystem_vendor");
    node->subdevice_id = readHex16(devdir, "subsystem_device");
    char path[pciConfigSize];
    // Cut to 16 bits: the -1 used when the path does not fit is stored as 0xFFFF.
    node->irq = static_cast<uint32_t>(attributePath(path, devdir, "irq") ? get_sysfs_int(path) : -1) & 0xFFFF;
    node->class_code = attributePath(path, devdir, "class") ? get_sysfs_ihex(path) : 0xFFFFFFFF;
    readConfig(node, devdir);
    readVpd(node, devdir);

    node->vendor = registered(vendor_root, vendor_search(vendor_root, node->vendor_id));
    node->device = registered(device_root, device_search(device_root, node->vendor_id, node->device_id));
    node->subsystem = registered(subsystem_root,
        subsystem_search(
            subsystem_root, node->vendor_id, node->device_id, node->subvendor_id, node->subdevice_id));
    node->pclass = registered(class_root, class_search(class_root, node->class_code));
}

// The caller supplies the first node, which takes the first entry; an empty listing leaves it
// untouched. The result counts the entries of dir alone, without deeper levels, and includes
// entries left without a node when the scan stops early.
int pci_node_scan(pci_node* node, const char* dir)
{
    files::Listing listing(dir, pci_dev_filter, alphasort);
    if (listing.empty())
        return listing.count();
    pci_node* current = node;
    for (int i = 0; i < listing.count(); ++i) {
        const char* entry = listing.name(i);
        // The last byte stays zero, so a long entry is cut but still terminated. The device path
        // below is built from entry, not from this copy.
        std::memset(current->name, 0, sizeof current->name);
        std::memcpy(current->name, entry, strnlen(entry, sizeof current->name - 1));
        // The fields are hexadecimal: 0000:3b:00.1 gives domain 0, bus 59, dev 0 and func 1.
        std::sscanf(current->name, "%4hx:%2hhx:%2hhx.%1hhx", &current->domain, &current->bus, &current->dev,
            &current->func);

        // Two slashes and the terminating zero take 3 of the 20 extra bytes.
        std::size_t capacity = std::strlen(dir) + std::strlen(entry) + 20;
        std::vector<char> devicePath(capacity, '\0');
        Str_Strncat(devicePath.data(), capacity, dir, static_cast<long>(std::strlen(dir)));
        Str_Strncat(devicePath.data(), capacity, "/", 1);
        Str_Strncat(devicePath.data(), capacity, entry, static_cast<long>(std::strlen(entry)));
        Str_Strncat(devicePath.data(), capacity, "/", 1);
        fill_pci_node(current, devicePath.data());

        // This listing only asks whether there is anything below, so that a leaf gets no empty
        // child; the recursive call lists the directory again.
        if (!files::Listing(devicePath.data(), pci_dev_filter, alphasort).empty()) {
            if (pci_node* child = pci_node_create()) {
                current->child = child;
                // Only the first node of a child list is given its parent here; later siblings
                // lead back to it through prev.
                child->parent = current;
                pci_node_scan(child, devicePath.data());
            }
        }
        if (i + 1 < listing.count()) {
            // Without a node for the next entry the scan stops: writing it into
            // the filled current node would lose what that node holds.
            pci_node* next = pci_node_create();
            if (next == nullptr)
                break;
            current->next = next;
            next->prev = current;
            current = next;
        }
    }
    return listing.count();
}
