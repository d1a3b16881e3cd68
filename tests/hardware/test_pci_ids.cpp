/*
 * Checks the linked lists of vendor, device, subsystem and class records, and the reader that
 * attaches names from pci.ids text to them. A naming test registers records through the search
 * functions, feeds the fixture text in through a callback and then looks the names up in the
 * records. That order matters, because the reader only names records that are already listed and
 * adds none itself. The list heads are globals shared between tests, so the fixture class resets
 * them after each one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "hardware/PciIdentifiers.h"
#include "hardware/internal/PciIdsStream.h"
#include "hardware/internal/PciTestReset.h"
#include "tests/support/TempDir.h"

namespace {

// Registers records as the device tree does: the first one becomes the head.
void registerVendor(uint16_t vendor)
{
    // With a null head the search has no list to link into, so the record it returns must be
    // stored as the head here. Once a head exists, the search links a missing record at the tail
    // itself and the result can be dropped.
    vendor_node* node = vendor_search(vendor_root, vendor);
    if (vendor_root == nullptr)
        vendor_root = node;
}

void registerDevice(uint16_t vendor, uint16_t device)
{
    device_node* node = device_search(device_root, vendor, device);
    if (device_root == nullptr)
        device_root = node;
}

void registerSubsystem(uint16_t vendor, uint16_t device, uint16_t subvendor, uint16_t subdevice)
{
    // The search gives null when subvendor and subdevice are both zero, so such a call leaves an
    // empty list empty.
    subsystem_node* node = subsystem_search(subsystem_root, vendor, device, subvendor, subdevice);
    if (subsystem_root == nullptr)
        subsystem_root = node;
}

void registerClass(uint32_t code)
{
    class_node* node = class_search(class_root, code);
    if (class_root == nullptr)
        class_root = node;
}

std::string fixtureText()
{
    return tyx::test::readFile(TYX_PCI_IDS_FIXTURE);
}

// Feeds text to the reader in pieces of at most chunk bytes.
void nameFrom(const std::string& text, std::size_t chunk)
{
    // Captured by reference, so the position carries over from one callback call to the next.
    std::size_t at = 0;
    tyx::pci::namePciIds([&](char* buffer, std::size_t size) -> ssize_t {
        // The smallest of the buffer space, the chunk and the remaining text is copied. With 10
        // bytes of text, a chunk of 7 and a large buffer, the calls return 7, 3 and then 0, which
        // marks the end of input as it does for read().
        std::size_t n = std::min({ size, chunk, text.size() - at });
        std::memcpy(buffer, text.data() + at, n);
        at += n;
        return static_cast<ssize_t>(n);
    });
}

std::string text(const char* name)
{
    // Building a std::string from a null pointer is undefined, so an unnamed record is turned into
    // a visible marker that can be compared like a name.
    return name != nullptr ? name : "(null)";
}

class PciIds : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, so a test that stops early leaves no records behind for the
    // next one.
    void TearDown() override { tyx::pci::resetForTest(); }

    // The records the fixture names, and some it must leave unnamed.
    static void registerFixtureRecords()
    {
        for (uint16_t vendor : { 0x7311, 0x1a2b, 0xabcd, 0x1a2c, 0x7312, 0x7313 })
            registerVendor(vendor);
        registerDevice(0x7311, 0x0001);
        registerDevice(0x7311, 0x0002);
        registerDevice(0x1a2b, 0x0001);
        // Stays unnamed: it is registered so that a name attached to it by mistake would show.
        registerDevice(0x1a2b, 0x0003);
        registerSubsystem(0x7311, 0x0001, 0x7311, 0x0101);
        registerSubsystem(0x7311, 0x0001, 0x7311, 0x0102);
        registerSubsystem(0x1a2b, 0x0001, 0x1a2b, 0x0001);
        // This record and the next match fixture lines that are cut short, one within its
        // identifier and one before its name, so both must keep a null name.
        registerSubsystem(0x1a2b, 0x0001, 0x0012, 0x0001);
        registerSubsystem(0x1a2b, 0x0001, 0x1a2b, 0x0002);
        // The order counts: the naming test reaches these records by position, from class_root for
        // 010400 through three next links to 030000.
        for (uint32_t code : { 0x010400u, 0x020000u, 0x028000u, 0x030000u })
            registerClass(code);
    }
};

TEST_F(PciIds, SearchAppendsOnceAndFindOnlyLooks)
{
    EXPECT_EQ(vendor_find(nullptr, 0x7311), nullptr);
    registerVendor(0x7311);
    registerVendor(0x8086);
    // 8086 is already listed, so the search must return the existing record behind 7311. The null
    // next pointer checked below shows that no duplicate was appended.
    vendor_node* again = vendor_search(vendor_root, 0x8086);
    ASSERT_NE(vendor_root, nullptr);
    EXPECT_EQ(vendor_root->vendor_id, 0x7311);
    EXPECT_EQ(vendor_root->next, again);
    EXPECT_EQ(again->next, nullptr);
    EXPECT_EQ(vendor_find(vendor_root, 0x8086), again);
    EXPECT_EQ(vendor_find(vendor_root, 0x1234), nullptr);

    // Zero for both subsystem identifiers yields no record. The next call has a zero subvendor but
    // a nonzero subdevice, and that is enough to get one.
    EXPECT_EQ(subsystem_search(nullptr, 0x7311, 0x0001, 0, 0), nullptr);
    registerSubsystem(0x7311, 0x0001, 0, 0x0101);
    ASSERT_NE(subsystem_root, nullptr);
    EXPECT_EQ(subsystem_find(subsystem_root, 0x7311, 0x0001, 0, 0x0101), subsystem_root);
    EXPECT_EQ(subsystem_find(subsystem_root, 0x7311, 0x0001, 0x7311, 0x0101), nullptr);

    // A class record is one whole 32-bit code.
    registerClass(0x020000);
    // The two codes agree in their low 24 bits and differ only in the top byte, yet they must be
    // separate records.
    EXPECT_NE(class_search(class_root, 0x01020000), class_root);
    EXPECT_EQ(class_root->next->class_code, 0x01020000u);
}

// The parameter is the chunk size given to nameFrom. With 1, each call delivers a single
// character, so identifiers, blanks and names are all split across calls.
class PciIdsNaming : public PciIds, public ::testing::WithParamInterface<std::size_t> { };

TEST_P(PciIdsNaming, NamesOnlyListedRecordsByPosition)
{
    registerFixtureRecords();
    nameFrom(fixtureText(), GetParam());

    std::string longName;
    // Fifteen rounds of 17 characters give 255, which the resize trims to 249. Four identifier
    // digits, two blanks and 249 characters of name make up the 255 at which the line is cut.
    while (longName.size() < 249)
        longName += "Long Vendor Name ";
    longName.resize(249);
    struct Case {
        const char* what;
        std::string got;
        std::string expected;
    };
    // The lookups are dereferenced without a null check while the table is built, so each record
    // used here must have been registered above.
    const Case cases[] = {
        { "first vendor line wins", text(get_vname(0x7311)), "Fict Vendor Q" },
        { "upper-case vendor line ignored", text(get_vname(0xabcd)), "Lower Case Vendor" },
        { "device", text(device_find(device_root, 0x7311, 0x0001)->name), "Fict RAID Adapter" },
        { "second device", text(device_find(device_root, 0x7311, 0x0002)->name), "Fict Network Adapter" },
        { "subsystem after two blanks, first line wins",
            text(subsystem_find(subsystem_root, 0x7311, 0x0001, 0x7311, 0x0101)->name),
            "Fict RAID Adapter 8i" },
        { "second subsystem", text(subsystem_find(subsystem_root, 0x7311, 0x0001, 0x7311, 0x0102)->name),
            "Fict RAID Adapter 16i" },
        { "subsystem of another vendor",
            text(subsystem_find(subsystem_root, 0x1a2b, 0x0001, 0x1a2b, 0x0001)->name), "Other Subsystem" },
        { "a line too short for its identifier names nothing",
            text(subsystem_find(subsystem_root, 0x1a2b, 0x0001, 0x0012, 0x0001)->name), "(null)" },
        { "a line that ends before its name names nothing",
            text(subsystem_find(subsystem_root, 0x1a2b, 0x0001, 0x1a2b, 0x0002)->name), "(null)" },
        { "an unlisted vendor's devices are passed over",
            text(device_find(device_root, 0x1a2b, 0x0003)->name), "(null)" },
        { "a line cut at 255 characters", text(get_vname(0x1a2c)), longName },
        { "the rest of a long line is a line of its own", text(get_vname(0x7312)),
            "Continued piece of the long vendor line" },
        { "vendor lines count inside the class section", text(get_vname(0x7313)), "Vendor After Classes" },
        { "class", text(class_root->class_name), "Mass storage controller" },
        { "subclass", text(class_root->subclass_name), "RAID bus controller" },
        { "no interface line", text(class_root->progif_name), "(null)" },
        { "class of 020000", text(class_root->next->class_name), "Network controller" },
        { "subclass of 020000", text(class_root->next->subclass_name), "Ethernet controller" },
        { "interface of 020000", text(class_root->next->progif_name), "Fict ProgIf Zero" },
        { "class name replaced by a later line", text(class_root->next->next->class_name),
            "Network controller renamed" },
        { "subclass name replaced by a later line", text(class_root->next->next->subclass_name),
            "Other network controller" },
        { "class without lines", text(class_root->next->next->next->class_name), "(null)" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
}

// The reader's pieces of text need not end at line ends.
INSTANTIATE_TEST_SUITE_P(Chunks, PciIdsNaming, ::testing::Values(4096, 7, 1));

TEST_F(PciIds, ReaderAddsNoRecords)
{
    // With all four lists empty there is nothing to name, and the heads must still be null after
    // the whole text has been read.
    nameFrom(fixtureText(), 4096);
    EXPECT_EQ(vendor_root, nullptr);
    EXPECT_EQ(device_root, nullptr);
    EXPECT_EQ(subsystem_root, nullptr);
    EXPECT_EQ(class_root, nullptr);
    EXPECT_EQ(get_vname(0x7311), nullptr);
}

TEST_F(PciIds, SmallHelpers)
{
    EXPECT_TRUE(is_QY(0x7311));
    EXPECT_TRUE(is_QY(0x7312));
    EXPECT_TRUE(is_QY(0x7313));
    EXPECT_FALSE(is_QY(0x7314));
    EXPECT_FALSE(is_QY(0x8086));
    EXPECT_EQ(get_pci_class(0x010400), 0x01);
    // Only bits 16 to 23 count: the leading FF is dropped and 02 remains.
    EXPECT_EQ(get_pci_class(0xFF020000), 0x02);
    EXPECT_STREQ(pci_ids[0], "/usr/share/hwdata/pci.ids");
    EXPECT_STREQ(pci_ids[1], "/usr/share/pci.ids");
    EXPECT_STREQ(pci_ids[2], "/usr/share/misc/pci.ids");
    // The null entry ends the table, so a loop over the paths can stop there without knowing their
    // number.
    EXPECT_EQ(pci_ids[3], nullptr);
}

}  // namespace
