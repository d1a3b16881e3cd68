/*
 * Lays out directories in the shape of sysfs and checks the node tree that pci_node_scan builds
 * from them, then the slot lookups and the choice of pci.ids path. The scan fills the node it is
 * given, adds siblings and children to it, and registers their identifiers in global lists. Nodes
 * point at those shared records, so a name that scan_hw_ids attaches later is visible through each
 * node that uses the record. The fixtures free the tree and reset the lists after each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "hardware/PciTree.h"
#include "hardware/internal/PciTestReset.h"
#include "tests/support/FakeSysfsTree.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using tyx::test::FakeSysfsTree;
using tyx::test::TempDir;

// A configuration space whose one capability, at 40h, is PCI Express with
// the given Link Status.
std::string expressConfig(uint16_t linkStatus)
{
    std::string config(pciConfigSize, '\0');
    // Bit 4 of the Status register announces a capability list. The pointer at 34h then leads to
    // 40h, where the identifier 10h stands for PCI Express and the zero byte after it ends the
    // list.
    config[6] = 0x10;
    config[8] = 0x05;
    config[0x34] = 0x40;
    config[0x40] = 0x10;
    // Link Status lies 12h into the capability, so at 52h, with the low byte first.
    config[0x52] = static_cast<char>(linkStatus & 0xFF);
    config[0x53] = static_cast<char>(linkStatus >> 8);
    return config;
}

std::string resource(char tag, const std::string& data)
{
    // A large resource is a tag byte, a 16-bit length with the low byte first, and the data.
    // "FICT" becomes 82 04 00 followed by its four letters.
    return std::string { tag, static_cast<char>(data.size() & 0xFF), static_cast<char>(data.size() >> 8) }
    + data;
}

// An identifier string, a read-only area and the end tag 78h. The area holds the keyword PN, a
// length byte of 8 and eight characters, which makes the 11 bytes passed as its size.
const std::string vpdImage
    = resource('\x82', "FICT") + resource('\x90', std::string("PN\x08PN123456", 11)) + "\x78";

// Frees what a scan allocated, children first.
void destroyTree(pci_node* node)
{
    while (node != nullptr) {
        destroyTree(node->child);
        // Must be read before the links are cleared and the node is freed, or the rest of the
        // sibling list would be lost.
        pci_node* next = node->next;
        node->child = nullptr;
        node->next = nullptr;
        node->prev = nullptr;
        node->parent = nullptr;
        pci_node_destroy(node);
        node = next;
    }
}

class PciTreeScan : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The nodes point at registered records, so the tree goes first, while those records still
        // exist.
        destroyTree(top);
        tyx::pci::resetForTest();
    }
    void device(const std::string& address, const std::string& attributes)
    {
        // attributes: "name=value;..."
        std::size_t at = 0;
        while (at < attributes.size()) {
            std::size_t end = attributes.find(';', at);
            // For the last pair end is npos, and the oversized count makes substr take everything
            // that is left.
            std::string pair = attributes.substr(at, end - at);
            std::size_t equals = pair.find('=');
            dir.write(address + "/" + pair.substr(0, equals), pair.substr(equals + 1) + "\n");
            // Adding 1 to npos would wrap to 0 and start the string over without end, so the last
            // pair moves the position to the end instead.
            at = end == std::string::npos ? attributes.size() : end + 1;
        }
    }

    TempDir dir;
    // The scan writes the first device it finds into this node, so it is both the head of the
    // result and the node that stays blank when nothing is found.
    pci_node* top = pci_node_create();
};

TEST_F(PciTreeScan, TwoLevelsWithRegistration)
{
    const std::string bridge = "pci0000:00/0000:00:1c.0";
    device(bridge,
        "vendor=0x8086;device=0xa110;subsystem_vendor=0x0000;subsystem_device=0x0000;class=0x060400;irq=16");
    dir.write(bridge + "/config", expressConfig(0x0043));
    // Neither this service entry, which begins like a PCI address, nor the power directory is a
    // device. The child list checked below must hold just the two functions of 03:00.
    fs::create_directories(dir.file(bridge + "/0000:00:1c.0:pcie001"));
    fs::create_directories(dir.file(bridge + "/power"));
    device(bridge + "/0000:03:00.0",
        "vendor=0x7311;device=0x0001;subsystem_vendor=0x7311;subsystem_device=0x0101;class=0x010400;irq="
        "70000");
    dir.write(bridge + "/0000:03:00.0/config", expressConfig(0x0103));
    dir.write(bridge + "/0000:03:00.0/vpd", vpdImage);
    // Has no irq and no subsystem attributes, so the values used for a failed read can be seen in
    // its node.
    device(bridge + "/0000:03:00.1", "vendor=0x7311;device=0x0001;class=0x010400");
    // Too short to be kept, although the byte at offset 6 has the capability bit set: config must
    // stay null and caps zero.
    dir.write(bridge + "/0000:03:00.1/config", std::string(64, '\x10'));
    device("pci0000:00/0000:00:1f.0", "vendor=0x8086;device=0xa111;class=0x060100");
    fs::create_directories(dir.file("pci0000:00/power"));

    // Counts the entries of the scanned directory itself, 1c.0 and 1f.0. The two functions below
    // the bridge are not included.
    ASSERT_EQ(pci_node_scan(top, dir.file("pci0000:00").c_str()), 2);

    pci_node* port = top;
    EXPECT_STREQ(port->name, "0000:00:1c.0");
    EXPECT_EQ(port->dev, 0x1c);
    EXPECT_EQ(port->vendor_id, 0x8086);
    EXPECT_EQ(port->class_code, 0x060400u);
    EXPECT_EQ(port->irq, 16u);
    EXPECT_EQ(port->caps, 0x8000u);
    EXPECT_EQ(port->revision, 0x05);
    EXPECT_EQ(port->link_width, 8);
    EXPECT_NE(port->config, nullptr);
    // Both subsystem identifiers are zero, a pair for which subsystem_search returns no record.
    EXPECT_EQ(port->subsystem, nullptr);
    EXPECT_EQ(port->vpd_name, nullptr);
    EXPECT_EQ(port->vpd_tags, nullptr);
    EXPECT_EQ(port->vpd_raw, nullptr);
    EXPECT_EQ(get_pci_type(port), 6);

    pci_node* nic0 = port->child;
    ASSERT_NE(nic0, nullptr);
    EXPECT_STREQ(nic0->name, "0000:03:00.0");
    EXPECT_EQ(nic0->parent, port);
    EXPECT_EQ(nic0->bus, 3);
    EXPECT_EQ(nic0->subdevice_id, 0x0101);
    // The value is cut to 16 bits: 70000 is 11170h, which leaves 1170h, or 4464.
    EXPECT_EQ(nic0->irq, 70000u & 0xFFFF);
    // This is a code and not a lane count. The width field of Link Status 0103h is 16 and gives 11
    // here, while that of 0043h is 4 and gives 8 for the port.
    EXPECT_EQ(nic0->link_width, 11);
    EXPECT_STREQ(PciGetVPDProductName(nic0), "FICT");
    EXPECT_STREQ(PciGetVPDtag(nic0, "PN"), "PN123456");
    // The product name and the tags outlive the raw image, which is no longer attached once they
    // have been extracted.
    EXPECT_EQ(nic0->vpd_raw, nullptr);

    pci_node* nic1 = nic0->next;
    ASSERT_NE(nic1, nullptr);
    EXPECT_STREQ(nic1->name, "0000:03:00.1");
    EXPECT_EQ(nic1->prev, nic0);
    // The parent link is set on the first child only. From a later sibling the way up is back
    // through prev and then to parent.
    EXPECT_EQ(nic1->parent, nullptr);
    EXPECT_EQ(nic1->next, nullptr);
    EXPECT_EQ(nic1->config, nullptr);
    EXPECT_EQ(nic1->caps, 0u);
    EXPECT_EQ(nic1->irq, 0xFFFFu);
    // Equal vendor and device identifiers share one record, so naming it once names both
    // functions.
    EXPECT_EQ(nic1->device, nic0->device);
    // A missing attribute's failure value is registered like any other.
    ASSERT_NE(nic1->subsystem, nullptr);
    EXPECT_EQ(nic1->subsystem->subvendor_id, 0xFFFF);

    pci_node* lpc = port->next;
    ASSERT_NE(lpc, nullptr);
    EXPECT_STREQ(lpc->name, "0000:00:1f.0");
    EXPECT_EQ(lpc->prev, port);
    EXPECT_EQ(lpc->child, nullptr);
    EXPECT_EQ(lpc->config, nullptr);
    EXPECT_EQ(get_pci_type(lpc), 2);

    // The first registration of each list made its head; the rest follow in order.
    ASSERT_NE(vendor_root, nullptr);
    // Registration runs depth first: the port, then its children, then 1f.0. The device list shows
    // this order, while 1f.0 adds no vendor because 8086 is already there.
    EXPECT_EQ(vendor_root, port->vendor);
    EXPECT_EQ(vendor_root->next, nic0->vendor);
    EXPECT_EQ(vendor_root->next->next, nullptr);
    EXPECT_EQ(device_root, port->device);
    EXPECT_EQ(device_root->next, nic0->device);
    EXPECT_EQ(device_root->next->next, lpc->device);
    EXPECT_EQ(subsystem_root, nic0->subsystem);
    EXPECT_EQ(subsystem_root->next, nic1->subsystem);
    EXPECT_EQ(class_root, port->pclass);
    EXPECT_EQ(class_root->next, nic0->pclass);
    EXPECT_EQ(class_root->next, nic1->pclass);
    EXPECT_EQ(class_root->next->next, lpc->pclass);

    // PciGetnode_str takes no starting node and depends on this global. It finds the sibling 1f.0
    // but not the nested 03:00.1, which pci_node_find does reach from top.
    pci_root = top;
    EXPECT_EQ(PciGetnode_str("0000:00:1f.0"), lpc);
    EXPECT_EQ(PciGetnode_str("0000:03:00.1"), nullptr);
    EXPECT_EQ(pci_node_find(top, 3, 0, 1), nic1);

    // The registered identifiers are then named from pci.ids.
    FakeSysfsTree root;
    root.file("/usr/share/misc/pci.ids",
        "7311  Fict Vendor Q\n\t0001  Fict RAID Adapter\n\t\t7311 0101  Fict RAID Adapter 8i\n"
        "8086  Fict Chip Maker\nC 01  Mass storage controller\n\t04  RAID bus controller\n");
    // Has to follow the scan, since names go only to records that exist by then. The text has no
    // class 06, so the class name of 1f.0 stays null.
    scan_hw_ids();
    EXPECT_STREQ(nic0->vendor->name, "Fict Vendor Q");
    EXPECT_STREQ(get_vname(0x8086), "Fict Chip Maker");
    EXPECT_STREQ(nic1->device->name, "Fict RAID Adapter");
    EXPECT_STREQ(nic0->subsystem->name, "Fict RAID Adapter 8i");
    EXPECT_STREQ(nic0->pclass->subclass_name, "RAID bus controller");
    EXPECT_EQ(lpc->pclass->class_name, nullptr);
}

TEST_F(PciTreeScan, NothingListedLeavesTheNodeAlone)
{
    // A directory without devices gives 0 and one that cannot be opened gives -1. In both cases
    // the node passed in keeps its empty name.
    fs::create_directories(dir.file("empty/power"));
    EXPECT_EQ(pci_node_scan(top, dir.file("empty").c_str()), 0);
    EXPECT_EQ(pci_node_scan(top, dir.file("missing").c_str()), -1);
    EXPECT_STREQ(top->name, "");
    EXPECT_EQ(vendor_root, nullptr);
}

// An attribute whose path would be cut at 255 characters is not read: the
// cut path names another file.
TEST_F(PciTreeScan, AttributePathsPastTheLimitAreNotRead)
{
    const std::string address = "0000:03:00.0";
    // With 245 characters before the attribute name, "vendor" ends at 251 and "class" at 250, but
    // "subsystem_vendor" and "subsystem_device" would reach 261. Cut at 255 they both become
    // "subsystem_", the file planted below with 0x1234.
    std::size_t devdirLength = 245;
    // Takes off the slash after the temporary directory, the address and the two slashes around
    // it, so the total is the same whatever the length of the temporary path.
    std::string pad(devdirLength - dir.path().size() - 1 - address.size() - 2, 'p');
    ASSERT_LT(pad.size(), 255u);
    device(pad + "/" + address, "vendor=0x7311;subsystem_vendor=0x7311;subsystem_=0x1234;class=0x010400");
    ASSERT_EQ((dir.file(pad) + "/" + address + "/").size(), devdirLength);

    ASSERT_EQ(pci_node_scan(top, dir.file(pad).c_str()), 1);
    EXPECT_EQ(top->vendor_id, 0x7311);
    EXPECT_EQ(top->class_code, 0x010400u);
    EXPECT_EQ(top->subvendor_id, 0xFFFF);
    EXPECT_EQ(top->subdevice_id, 0xFFFF);
}

TEST(PciSlotString, LastComponentThatBeginsWithADigit)
{
    TempDir dir;
    auto link = [&](const std::string& name, const std::string& target) {
        fs::create_directories(fs::path(dir.file(name)).parent_path());
        // The targets do not exist and need not, because only the text of the link is examined.
        fs::create_symlink(target, dir.file(name));
    };
    link("eth0", "../../devices/pci0000:00/0000:00:1c.0/0000:03:00.1");
    link("port/device", "../../../0000:5e:00.0");
    link("lo", "../../devices/virtual/net/lo");
    // Begins with a digit but contains no slash, so no last component is found and the answer is
    // the placeholder text.
    link("bare", "0000:03:00.0");
    dir.write("plain", "not a link");
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        { "eth0", "0000:03:00.1" },
        { "port", "0000:5e:00.0" },
        { "lo", "NotAvailable" },
        { "bare", "NotAvailable" },
        { "plain", nullptr },
        { "missing", nullptr },
    };
    for (const Case& c : cases) {
        char* text = getPCISlotString(dir.file(c.path).c_str());
        if (c.expected == nullptr)
            EXPECT_EQ(text, nullptr) << c.path;
        else
            EXPECT_STREQ(text, c.expected) << c.path;
        // The returned string belongs to the caller. Freeing the null result of the last two cases
        // does nothing.
        std::free(text);
    }
    EXPECT_EQ(getPCISlotString(nullptr), nullptr);
}

TEST(PciSlotNumber, PositionOfTheLastSlotWhoseAddressBeginsTheDevice)
{
    FakeSysfsTree tree;
    EXPECT_EQ(get_pcislot("0000:03:00.0"), 0);
    // A slot address has no function number, so it is a prefix of the address of each function in
    // that slot.
    tree.file("/sys/bus/pci/slots/1/address", "0000:03:00\n");
    tree.file("/sys/bus/pci/slots/2/address", "0000:5e:00\n");
    // Without its newline this address is empty, and an empty prefix would match any device if it
    // were compared.
    tree.file("/sys/bus/pci/slots/7/address", "\n");
    tree.directory("/sys/bus/pci/slots/8");
    struct Case {
        const char* address;
        int slot;
    };
    // Name order: 1, 2, 7, 8.
    const Case cases[] = {
        { "0000:03:00.1", 1 },
        { "0000:5e:00.0", 2 },
        // The slot without an address matches nothing.
        { "0000:99:00.0", 0 },
        { "0000:5e", 0 },
    };
    // "0000:5e" is itself the beginning of slot 2's address and still gives 0: the slot's address
    // must begin the device's, not the reverse.
    for (const Case& c : cases)
        EXPECT_EQ(get_pcislot(c.address), c.slot) << c.address;

    // Of two matching slots the later one in name order counts: "10" sorts after "1".
    tree.file("/sys/bus/pci/slots/10/address", "0000:03:00\n");
    // The result is a position and not a directory name. The order is now 1, 10, 2, 7, 8, and the
    // last match, 10, stands second.
    EXPECT_EQ(get_pcislot("0000:03:00.0"), 2);
}

class PciIdsFile : public ::testing::Test {
protected:
    void TearDown() override { tyx::pci::resetForTest(); }
};

TEST_F(PciIdsFile, FirstPathThatOpensIsRead)
{
    struct Case {
        bool hwdata;
        bool share;
        bool misc;
        const char* name;
    };
    const Case cases[] = {
        { true, true, true, "Fict Vendor Q" },
        { false, true, true, "Second Path" },
        { false, false, true, "Third Path" },
        { false, false, false, nullptr },
    };
    for (const Case& c : cases) {
        // Made anew for each case, so files of an earlier case cannot be found by a later one. The
        // files all name vendor 7311, and the name read back tells which of them was used.
        FakeSysfsTree tree;
        if (c.hwdata)
            tree.file("/usr/share/hwdata/pci.ids", tyx::test::readFile(TYX_PCI_IDS_FIXTURE));
        if (c.share)
            tree.file("/usr/share/pci.ids", "7311  Second Path\n");
        if (c.misc)
            tree.file("/usr/share/misc/pci.ids", "7311  Third Path\n");
        vendor_root = vendor_search(nullptr, 0x7311);
        scan_hw_ids();
        if (c.name == nullptr)
            EXPECT_EQ(get_vname(0x7311), nullptr);
        else
            EXPECT_STREQ(get_vname(0x7311), c.name);
        // Drops the record named in this round. The next round then starts with a fresh, unnamed
        // one.
        tyx::pci::resetForTest();
    }
}

}  // namespace
