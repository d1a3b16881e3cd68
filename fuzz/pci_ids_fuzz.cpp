// Feeds arbitrary text to the pci.ids reader, in pieces whose size the first
// byte picks, with a fixed set of registered records, then releases them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "hardware/PciIdentifiers.h"
#include "hardware/internal/PciIdsStream.h"
#include "hardware/internal/PciTestReset.h"

namespace {

// Only the first node stored becomes the head. Later search results leave it unchanged, so the
// list still starts at its first record.
template <typename Node> void makeHead(Node*& head, Node* node)
{
    if (head == nullptr)
        head = node;
}

void registerRecords()
{
    for (uint16_t vendor : { 0x7311, 0x1a2b, 0xabcd, 0x0000, 0xffff })
        makeHead(vendor_root, vendor_search(vendor_root, vendor));
    for (uint16_t device : { 0x0001, 0x0002, 0x0000 })
        makeHead(device_root, device_search(device_root, 0x7311, device));
    // Device 0x0001 is registered under two vendors, so a name has to be matched by vendor as well
    // as by device number.
    makeHead(device_root, device_search(device_root, 0x1a2b, 0x0001));
    makeHead(subsystem_root, subsystem_search(subsystem_root, 0x7311, 0x0001, 0x7311, 0x0101));
    makeHead(subsystem_root, subsystem_search(subsystem_root, 0x1a2b, 0x0001, 0x0012, 0x0001));
    for (uint32_t code : { 0x010400u, 0x020000u, 0x028000u, 0x000000u, 0xffffffu })
        makeHead(class_root, class_search(class_root, code));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // Runs from 1 to 256, never 0: a zero piece size would make the reader below report the end of
    // the text at once.
    std::size_t chunk = data[0] + 1u;
    const uint8_t* text = data + 1;
    std::size_t left = size - 1;
    registerRecords();
    // Hands out the text like read(): at most chunk bytes and never more than capacity, then 0
    // once left is used up. With 10 bytes left and a chunk of 4 the pieces are 4, 4, 2, 0.
    tyx::pci::namePciIds([&](char* buffer, std::size_t capacity) -> ssize_t {
        std::size_t n = left < chunk ? left : chunk;
        if (n > capacity)
            n = capacity;
        std::memcpy(buffer, text, n);
        text += n;
        left -= n;
        return static_cast<ssize_t>(n);
    });
    // The roots are globals that outlive this call, so they are reset before the next input
    // registers its records.
    tyx::pci::resetForTest();
    return 0;
}
