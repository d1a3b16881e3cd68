/*
 * Checks the PCI code on data built in memory: the capability walk and link width of a
 * configuration space, the parsing of vital product data into a list of keywords, the linking and
 * removal of tree nodes, and the lookup in the slot table. The parsers take plain bytes, while the
 * lookups read the globals pci_root, slots and slotcount. Tests that point those at their own
 * objects have to reset them before the objects go away, or a later test would follow dangling
 * pointers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hardware/PciTree.h"
#include "hardware/internal/PciTestReset.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A configuration space with the capability chain PM at 40h, MSI at 50h and
// PCI Express at 60h, whose Link Status (60h + 12h) holds linkStatus.
Bytes configSpace(uint16_t linkStatus = 0x0103)
{
    // Bit 0x10 of byte 6 says that a capability list exists, and byte 0x34 points to its first
    // entry. An entry starts with its ID, followed by the offset of the next, where 0 ends the
    // chain. Link Status is stored low byte first.
    Bytes config(pciConfigSize, 0);
    config[0] = 0x11;
    config[1] = 0x73;
    config[6] = 0x10;
    config[8] = 0x02;
    config[0x34] = 0x40;
    config[0x40] = 0x01;
    config[0x41] = 0x50;
    config[0x50] = 0x05;
    config[0x51] = 0x60;
    config[0x60] = 0x10;
    config[0x61] = 0x00;
    config[0x72] = linkStatus & 0xFF;
    config[0x73] = linkStatus >> 8;
    return config;
}

// ID n sets bit n - 1: IDs 1, 5 and 0x10 give 0x0001 + 0x0010 + 0x8000 = 0x8011. ID 0 wraps round
// to bit 31, and the walk goes on. The lane count is bits 4 to 9 of Link Status: 0x0103 holds 0x10
// = 16 lanes, which maps to code 11. Code 2 covers a missing link, zero lanes and a count without
// a code.
TEST(PciConfigSpace, CapabilitiesWidthAndType)
{
    struct Case {
        const char* what;
        Bytes config;
        uint32_t caps;
        uint8_t width;
    };
    auto with = [](Bytes config, std::size_t offset, uint8_t value) {
        config[offset] = value;
        return config;
    };
    Bytes pciExpressLast = configSpace();
    pciExpressLast[0x34] = 0xF0;  // a PCI Express capability whose Link Status lies past the 256 bytes
    // Link Status would be at 0xF0 + 0x12 = 0x102, beyond the last offset 0xFF. The capability bit
    // is still set, but the width stays 2.
    pciExpressLast[0xF0] = 0x10;
    pciExpressLast[0xF1] = 0x00;
    // Pointers lose their low two bits, so 0x43 leads to 0x40 and 0xFF to 0xFC, where an ID of 3
    // adds bit 2. A pointer below 0x40 would land in the header and stops the walk. An entry at
    // 0x40 that points to itself must end the walk too, with its bit already recorded.
    const Case cases[] = {
        { "x16", configSpace(0x0103), 0x8011, 11 },
        { "x4", configSpace(0x0043), 0x8011, 8 },
        { "x32", configSpace(0x0203), 0x8011, 12 },
        { "x1", configSpace(0x0011), 0x8011, 6 },
        { "x12", configSpace(0x00C1), 0x8011, 10 },
        { "width 0", configSpace(0x0003), 0x8011, 2 },
        { "width 3 has no code", configSpace(0x0033), 0x8011, 2 },
        { "no capability list", with(configSpace(), 6, 0x00), 0, 2 },
        { "pointer 0", with(configSpace(), 0x34, 0x00), 0, 2 },
        { "a loop ends", with(configSpace(), 0x41, 0x40), 0x0001, 2 },
        { "a pointer into the header ends the walk", with(configSpace(), 0x51, 0x3C), 0x0011, 2 },
        { "low pointer bits are reserved", with(configSpace(), 0x34, 0x43), 0x8011, 11 },
        { "pointer FFh reads inside", with(with(configSpace(), 0x61, 0xFF), 0xFC, 0x03), 0x8015, 11 },
        { "ID 0 takes bit 31", with(configSpace(), 0x50, 0x00), 0x80008001, 11 },
        { "Link Status past the space", pciExpressLast, 0x8000, 2 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pci_get_caps(c.config.data()), c.caps) << c.what;
        EXPECT_EQ(pci_get_lnkwidth(c.config.data()), c.width) << c.what;
    }
    EXPECT_EQ(pci_get_revision(configSpace().data()), 0x02);

    pci_node node {};
    // The type is derived from node.caps, so that has to be filled in first. The two values differ
    // only in bit 15, PCI Express, which turns type 2 into 6.
    node.caps = pci_get_caps(configSpace().data());
    EXPECT_EQ(get_pci_type(&node), 6);
    node.caps = 0x11;
    EXPECT_EQ(get_pci_type(&node), 2);
}

// A VPD image: identifier string, then resources as given.
Bytes largeResource(uint8_t tag, const std::string& data)
{
    // A large resource has a tag byte, a 16-bit length with the low byte first, then the data: 300
    // characters are stored as 0x2C 0x01.
    Bytes bytes(3 + data.size());
    bytes[0] = tag;
    bytes[1] = static_cast<uint8_t>(data.size() & 0xFF);
    bytes[2] = static_cast<uint8_t>(data.size() >> 8);
    std::copy(data.begin(), data.end(), bytes.begin() + 3);
    return bytes;
}

// The length takes a single byte, so data must not exceed 255 characters.
std::string keyword(const std::string& key, const std::string& data)
{
    return key + static_cast<char>(data.size()) + data;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes endTag { 0x78 };

// The name takes bytes 0 to 13 and the read-only header 14 to 16. The keywords follow with PN at
// 17, SN at 28, EC at 41, V1 at 44 and RV at 53. The read-write section starts at 57, its YA at
// 60, and the end tag is byte 67. The cut positions tested below depend on these offsets.
Bytes nicVpd()
{
    return largeResource(0x82, "FICTIVE NIC")
        + largeResource(0x90,
            keyword("PN", "PN123456") + keyword("SN", "SN00000042") + keyword("EC", "")
                + keyword("V1", "QYNIC2") + keyword("RV", std::string(1, '\x5A')))
        + largeResource(0x91, keyword("YA", "A001")) + endTag;
}

struct Tag {
    std::string key;
    std::string value;
    bool linkedBack;
};

// Copies the list so that it can be compared after the nodes are gone. A null value becomes
// "(null)", which keeps it distinct from an empty one.
std::vector<Tag> tagsOf(const vpd_node* list)
{
    std::vector<Tag> tags;
    for (; list != nullptr; list = list->next)
        tags.push_back({ list->key, list->value != nullptr ? list->value : "(null)", list->prev != nullptr });
    return tags;
}

// Owns one parsed name and one list, released in TearDown. Calling parse() twice in a test would
// lose the first pair.
class PciVpd : public ::testing::Test {
protected:
    void TearDown() override
    {
        vpd_node_destroy(node.vpd_tags);
        std::free(node.vpd_name);
    }
    void parse(const Bytes& raw)
    {
        node.vpd_name = pci_get_vpdname(raw.data(), raw.size());
        node.vpd_tags = pci_get_vpdtags(raw.data(), raw.size());
    }
    pci_node node {};
};

TEST_F(PciVpd, ReadOnlyAndReadWriteKeywords)
{
    Bytes raw = nicVpd();
    ASSERT_EQ(raw.size(), 68u);
    parse(raw);
    EXPECT_STREQ(PciGetVPDProductName(&node), "FICTIVE NIC");
    std::vector<Tag> tags = tagsOf(node.vpd_tags);
    ASSERT_EQ(tags.size(), 6u);
    // EC has no data and gets no node. The list ends with an extra node that has an empty key, a
    // null value and no link back, so code walking the list must expect a null value.
    const Tag expected[] = {
        { "PN", "PN123456", false },
        { "SN", "SN00000042", true },
        { "V1", "QYNIC2", true },
        { "RV", "\x5A", true },
        { "YA", "A001", true },
        { "", "(null)", false },
    };
    for (std::size_t i = 0; i < tags.size(); ++i) {
        EXPECT_EQ(tags[i].key, expected[i].key) << i;
        EXPECT_EQ(tags[i].value, expected[i].value) << i;
        EXPECT_EQ(tags[i].linkedBack, expected[i].linkedBack) << i;
    }
    EXPECT_STREQ(PciGetVPDtag(&node, "PN"), "PN123456");
    // The key is compared only over its given length, so "Y" finds "YA".
    EXPECT_STREQ(PciGetVPDtag(&node, "Y"), "A001");
    EXPECT_EQ(PciGetVPDtag(&node, "EC"), nullptr);
    EXPECT_STREQ(PciGetVPDataProductName(&node), "QYNIC2");
    EXPECT_EQ(PciGetVPDProductName(nullptr), nullptr);
}

TEST_F(PciVpd, NameOfThreeHundredCharacters)
{
    std::string name(300, 'N');
    parse(largeResource(0x82, name) + largeResource(0x90, keyword("PN", "1")) + endTag);
    // Stops here on null, because the comparison with a std::string below would read through the
    // pointer.
    ASSERT_NE(node.vpd_name, nullptr);
    EXPECT_EQ(node.vpd_name, name);
    EXPECT_STREQ(PciGetVPDtag(&node, "PN"), "1");
}

TEST_F(PciVpd, WithoutReadOnlySectionThereAreNoKeywords)
{
    parse(largeResource(0x82, "FICTIVE NIC") + endTag);
    EXPECT_STREQ(node.vpd_name, "FICTIVE NIC");
    EXPECT_EQ(node.vpd_tags, nullptr);
    EXPECT_EQ(PciGetVPDtag(&node, "PN"), nullptr);
    EXPECT_EQ(PciGetVPDataProductName(&node), nullptr);

    // Both parsers require the identifier string, tag 0x82, as the first resource, even when the
    // keywords behind it are intact.
    Bytes noIdentifier = nicVpd();
    noIdentifier[0] = 0x90;
    EXPECT_EQ(pci_get_vpdname(noIdentifier.data(), noIdentifier.size()), nullptr);
    EXPECT_EQ(pci_get_vpdtags(noIdentifier.data(), noIdentifier.size()), nullptr);
}

// A sanitizer build turns any read past the count into a failure.
TEST_F(PciVpd, NothingPastTheBytesReadIsParsed)
{
    Bytes full = nicVpd();
    struct Case {
        std::size_t count;
        bool named;
        std::vector<std::string> keys;
    };
    // An item counts only when its last byte is present: the name ends at byte 13, so it needs 14
    // bytes, and PN ends at 27, so it needs 28. With 17 bytes the section header is complete and
    // the list holds just the empty last node; with 16 there is no list. The end tag is not
    // required, as 67 bytes show.
    const Case cases[] = {
        { 0, false, {} },
        { 2, false, {} },
        { 13, false, {} },
        { 14, true, {} },
        { 16, true, {} },
        { 17, true, { "" } },
        { 27, true, { "" } },
        { 28, true, { "PN", "" } },
        { 57, true, { "PN", "SN", "V1", "RV", "" } },
        { 66, true, { "PN", "SN", "V1", "RV", "" } },
        { 67, true, { "PN", "SN", "V1", "RV", "YA", "" } },
    };
    for (const Case& c : cases) {
        // Copying gives a buffer that ends exactly at count, so a read beyond it leaves the
        // allocation instead of hitting the rest of the image.
        Bytes raw(full.begin(), full.begin() + c.count);
        char* name = pci_get_vpdname(raw.data(), raw.size());
        vpd_node* list = pci_get_vpdtags(raw.data(), raw.size());
        EXPECT_EQ(name != nullptr, c.named) << c.count;
        std::vector<std::string> keys;
        for (const Tag& tag : tagsOf(list))
            keys.push_back(tag.key);
        EXPECT_EQ(keys, c.keys) << c.count;
        std::free(name);
        pci_free_vpdtags(list);
    }

    // A keyword length past the bytes ends the parse.
    Bytes longKeyword = largeResource(0x82, "X") + largeResource(0x90, keyword("PN", "AB") + "SN\xF0" + "12");
    // SN claims 0xF0 = 240 characters with two in its section, so only PN and the empty last node
    // remain. The literal is split before "12" because the hex escape would otherwise take those
    // digits in.
    parse(longKeyword);
    std::vector<Tag> tags = tagsOf(node.vpd_tags);
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].value, "AB");
}

// The search runs past a V1 value that does not qualify and reaches the last node, whose null
// value must not be read. The nodes are on the stack and the value is a literal, so they must not
// go to the destroy functions.
TEST(PciVpdProductName, SkipsTheEmptyLastNode)
{
    vpd_node last {};
    vpd_node first { "V1", const_cast<char*>("PLAIN"), &last, nullptr };
    pci_node node {};
    node.vpd_tags = &first;
    EXPECT_EQ(PciGetVPDataProductName(&node), nullptr);
}

// A tree of nodes linked as the scan links them.
class PciNodes : public ::testing::Test {
protected:
    // Frees the node structures alone, without following links. Strings or buffers attached to a
    // node are released only if the test passes it to destroy().
    void TearDown() override
    {
        for (pci_node* node : created)
            if (node != nullptr)
                std::free(node);
        tyx::pci::resetForTest();
    }

    pci_node* make(uint8_t bus, uint8_t dev, uint8_t func)
    {
        pci_node* node = pci_node_create();
        node->bus = bus;
        node->dev = dev;
        node->func = func;
        created.push_back(node);
        return node;
    }
    static void sibling(pci_node* a, pci_node* b)
    {
        a->next = b;
        b->prev = a;
    }
    // Only the first child gets a parent pointer; later siblings are reached through next.
    // Removing a first child therefore has to hand the pointer on.
    static void firstChild(pci_node* parent, pci_node* child)
    {
        parent->child = child;
        child->parent = parent;
    }
    // Clears the entry in created before the node is freed, so TearDown does not free it a second
    // time.
    void destroy(pci_node* node)
    {
        for (pci_node*& entry : created)
            if (entry == node)
                entry = nullptr;
        pci_node_destroy(node);
    }
    static std::string chain(const pci_node* node)
    {
        std::string text;
        for (; node != nullptr; node = node->next)
            text += std::to_string(node->bus) + "." + std::to_string(node->dev) + " ";
        return text;
    }

    std::vector<pci_node*> created;
};

TEST_F(PciNodes, FindSearchesChildrenFirstAndGetnodeTheTopLevelOnly)
{
    // 0.0 (bridge: children 3.0, 3.1) - 0.1c - 0.1d (bridge: child 5.0)
    pci_node* host = make(0, 0, 0);
    pci_node* port = make(0, 0x1c, 0);
    pci_node* other = make(0, 0x1d, 0);
    pci_node* nic0 = make(3, 0, 0);
    pci_node* nic1 = make(3, 0, 1);
    pci_node* deep = make(5, 0, 0);
    pci_node* sameAddress = make(5, 0, 0);
    sibling(host, port);
    sibling(port, other);
    firstChild(host, nic0);
    sibling(nic0, nic1);
    firstChild(other, deep);
    sameAddress->domain = 1;
    sibling(other, sameAddress);
    // PciGetnode() and PciGetnode_str() start from this global, while pci_node_find() starts from
    // the node it is given.
    pci_root = host;

    EXPECT_EQ(pci_node_find(host, 3, 0, 1), nic1);
    EXPECT_EQ(pci_node_find(host, 0, 0x1d, 0), other);
    // Children come before a later sibling with the same address in another domain.
    EXPECT_EQ(pci_node_find(host, 5, 0, 0), deep);
    EXPECT_EQ(pci_node_find(host, 9, 0, 0), nullptr);
    EXPECT_EQ(pci_node_find(nullptr, 0, 0, 0), nullptr);

    EXPECT_EQ(PciGetnode(0, 0x1c, 0), port);
    // The node at 3.0 function 1 exists but hangs below the host bridge, out of reach of a
    // top-level search. For the same reason 5.0 finds the node of domain 1 below, not the child
    // that pci_node_find() returned.
    EXPECT_EQ(PciGetnode(3, 0, 1), nullptr);
    EXPECT_EQ(PciGetnode(5, 0, 0), sameAddress);
    EXPECT_EQ(PciGetnode_str("0000:00:1c.0"), port);
    EXPECT_EQ(PciGetnode_str("0001:05:00.0"), sameAddress);
    EXPECT_EQ(PciGetnode_str(nullptr), nullptr);
    // Fields that do not parse count as 0: the host bridge.
    EXPECT_EQ(PciGetnode_str(""), host);
    EXPECT_EQ(PciGetnode_str("0000:00"), host);

    pci_root = nullptr;
    EXPECT_EQ(PciGetnode(0, 0, 0), nullptr);
}

TEST_F(PciNodes, DestroyKeepsSiblingsAndChildrenInTheTree)
{
    // root: a - b - c; b's children: b1 - b2; b1's child: b11; c's child c1 - c2
    pci_node* a = make(1, 0, 0);
    pci_node* b = make(2, 0, 0);
    pci_node* c = make(3, 0, 0);
    pci_node* b1 = make(4, 0, 0);
    pci_node* b2 = make(5, 0, 0);
    pci_node* b11 = make(6, 0, 0);
    pci_node* c1 = make(7, 0, 0);
    pci_node* c2 = make(8, 0, 0);
    sibling(a, b);
    sibling(b, c);
    firstChild(b, b1);
    sibling(b1, b2);
    firstChild(b1, b11);
    firstChild(c, c1);
    sibling(c1, c2);
    pci_root = a;
    // Heap memory is needed here, since destroying the node has to release the name and the
    // configuration copy along with it.
    b->vpd_name = strdup("released with the node");
    b->config = static_cast<uint8_t*>(std::calloc(pciConfigSize, 1));

    // A middle node with children: they take its place.
    destroy(b);
    // The children 4.0 and 5.0 are spliced in between 1.0 and 3.0. As 4.0 is now at the top level,
    // its parent pointer must be cleared, while its own child stays attached.
    EXPECT_EQ(chain(pci_root), "1.0 4.0 5.0 3.0 ");
    EXPECT_EQ(b1->prev, a);
    EXPECT_EQ(c->prev, b2);
    EXPECT_EQ(b1->parent, nullptr);
    EXPECT_EQ(b1->child, b11);

    // A first child without children: its sibling becomes the first child.
    destroy(c1);
    EXPECT_EQ(c->child, c2);
    EXPECT_EQ(c2->parent, c);
    EXPECT_EQ(c2->prev, nullptr);

    // The root: the next node becomes the root.
    destroy(a);
    EXPECT_EQ(pci_root, b1);
    EXPECT_EQ(b1->prev, nullptr);

    // The root with a child: the child becomes the root, parentless.
    destroy(b1);
    EXPECT_EQ(pci_root, b11);
    EXPECT_EQ(b11->parent, nullptr);
    // The promoted child also takes over the old root's next link, so 5.0 and 3.0 remain reachable
    // behind 6.0.
    EXPECT_EQ(chain(pci_root), "6.0 5.0 3.0 ");

    // A first child with siblings keeps them under its parent.
    pci_node* c3 = make(9, 0, 0);
    sibling(c2, c3);
    destroy(c2);
    EXPECT_EQ(c->child, c3);
    EXPECT_EQ(c3->parent, c);
}

// A null table with a count of -1 is the state before slot records are loaded. The lookups then
// return their defaults: width code 2, slot 0 and extended info 0.
TEST(PciSlotTable, NoRecordsMatchNothing)
{
    pci_node node {};
    EXPECT_EQ(slots, nullptr);
    EXPECT_EQ(slotcount, -1);
    EXPECT_EQ(get_pci_width(&node), 2);
    EXPECT_EQ(get_pci_slot(&node), 0);
    EXPECT_EQ(get_pci_extended_info(&node), 0);
}

// Two records share bus 3, and table order decides: the slot is 4 from plain, not 5 from express.
// The node's function 1 plays no part in the match, but a different domain rules the records out.
TEST(PciSlotTable, FirstMatchingRecordWithoutTheFunction)
{
    slot_info other { 0, 0x5e, 0, 0xA5, 0x0D, 0, 0, 1 };
    slot_info plain { 0, 3, 0, 0xA4, 0x0B, 0, 0, 4 };
    slot_info express { 0, 3, 0, 0xB0, 0x0D, 0, 0, 5 };
    slot_info* table[] = { &other, &plain, &express };
    slots = table;
    slotcount = 3;
    pci_node node {};
    node.bus = 3;
    node.func = 1;
    EXPECT_EQ(get_pci_width(&node), 9);
    EXPECT_EQ(get_pci_slot(&node), 4);
    EXPECT_EQ(get_pci_extended_info(&node), 2);
    node.domain = 1;
    EXPECT_EQ(get_pci_slot(&node), 0);
    EXPECT_EQ(get_pci_extended_info(&node), 0);
    node.domain = 0;
    // The count alone limits the search, so with 0 the records are not consulted although the
    // table is still set.
    slotcount = 0;
    EXPECT_EQ(get_pci_slot(&node), 0);
    // The table lives on this test's stack, so both globals go back to their unloaded values,
    // which the test above also expects to find.
    slots = nullptr;
    slotcount = -1;
}

}  // namespace
