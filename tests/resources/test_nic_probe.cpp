// The Ethernet probe on a Brin host with the location stand-in
// (LD_LIBRARY_PATH, set by CMake): one row of the NIC list in, one record out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <linux/sockios.h>
#include <net/if.h>

#include <cstring>

#include "hardware/internal/DeviceIoSeam.h"
#include "resources/NICPhysicalAdapter.h"
#include "tests/resources/FakeNicHost.h"
#include "tests/support/FakeCommandRunner.h"
#include "tests/support/FakeSysfsTree.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

using tyx::test::FakeNicHost;

// Sixteen F characters, the same length as a real location, stand for an adapter whose location
// could not be found.
constexpr const char* noLocation = "FFFFFFFFFFFFFFFF";

// The probe searches this text twice, for "Firmware Version" and for "Cable ". The plain Version
// line below must not match, and the firmware value contains spaces, so it has to be taken up to
// the end of the line.
const std::string vmnic0Details = R"(   Advertised Auto Negotiation: true
   Cable Type: Twisted Pair
   Driver Info:
         Bus Info: 0000:3b:00:0
         Driver: nvxgbe
         Firmware Version: 3.60 0x800016d8 1.2829.0
         Version: 4.5.3.0
   Link Status: Up
   Name: vmnic0
)";

// The two blocks differ in their subdevice id: 0x01c4 leads to the 10Gb model and 0x0253 to the
// 25Gb one.
const std::string pciList = R"(0000:3b:00.0
   Address: 0000:3b:00.0
   VMkernel Name: vmnic0
   Vendor ID: 0x1e7c
   SubVendor ID: 0x7311
   SubDevice ID: 0x01c4
   Device Class Name: Ethernet controller

0000:5d:00.0
   Address: 0000:5d:00.0
   VMkernel Name: vmnic2
   SubVendor ID: 0x7311
   SubDevice ID: 0x0253

)";

// The ten fields in column order, already split. The description is a single element here although
// it contains a space.
std::vector<std::string> row(const std::string& name, const std::string& pci, const std::string& link = "Up",
    const std::string& speed = "10000")
{
    return { name, pci, "nvxgbe", "Up", link, speed, "Full", "3c:a8:2a:10:00:01", "1500", "NV-X550 10GbE" };
}

// Each test hands the adapter a row and looks at three things: the record, the commands that were
// run, and whether the details file is gone.
class NicProbe : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The third address has no block in pciList, so a lookup for it runs but finds nothing.
        host.start(pciList, { "0000:3b:00.0", "0000:5d:00.0", "0000:5c:00.0" });
        host.nicDetails("vmnic0", vmnic0Details);
    }

    // Expects 0 even in the tests where commands fail or a name is refused: such trouble shows in
    // the fields and the log, not in the return value.
    PhyAdapterInventory probe(const std::vector<std::string>& row)
    {
        PhyAdapterInventory record;
        EXPECT_EQ(adapter.discoverPhyAdapterInventory(record, row), 0);
        return record;
    }
    // The commands run since the hardware list was written.
    std::vector<std::string> commands() const
    {
        std::vector<std::string> all = shell.commands();
        // Skips the first command, which wrote the hardware list. This relies on SetUp() having
        // run; on an empty list begin() + 1 would be invalid.
        return std::vector<std::string>(all.begin() + 1, all.end());
    }
    bool detailsLeft() const { return access(host.details().c_str(), F_OK) == 0; }

    tyx::test::TempDir root;
    tyx::test::LogCapture log;
    tyx::test::FakeCommandRunner shell;
    // Must come after root and shell, since members are initialised in the order they are
    // declared.
    FakeNicHost host { shell, root };
    NICPhysicalAdapter adapter;
};

TEST_F(NicProbe, RecordFromTheCommandsOfOneAdapter)
{
    PhyAdapterInventory record = probe(row("vmnic0", "0000:3b:00.0"));
    EXPECT_EQ(record.getIntfName(), "vmnic0");
    EXPECT_EQ(record.getDeviceName(), "vmnic0");
    EXPECT_EQ(record.getFirmVersion(), "3.60 0x800016d8 1.2829.0");
    EXPECT_EQ(record.getNICModel(), "KORV Ethernet 10Gb 2-port 278T Adapter");
    EXPECT_EQ(record.getPartNumber(), "503194-001");
    EXPECT_EQ(record.getSerialNumber(), "");
    EXPECT_EQ(record.getState(), "Running");
    EXPECT_EQ(record.getHealth(), "OK");
    EXPECT_EQ(record.getLinkStatus(), "Up");
    EXPECT_EQ(record.getSpeed(), 10000);
    EXPECT_EQ(record.getMACAddress(), "3c:a8:2a:10:00:01");
    // The text is "PCI ", the address, a space and the readable location. Without a location the
    // trailing space remains.
    EXPECT_EQ(record.getPCIDescription(), "PCI 0000:3b:00.0 r001u01p0i00");
    // The embedded-network code of the stand-in: type 59, rack 1, unit 1, p 0, i 0.
    EXPECT_EQ(record.getPhyLocation(), "003B010100000002");
    // The order is part of the check. The details are fetched once into a file, both searches read
    // that file, and it can be removed only after the second one.
    EXPECT_EQ(commands(),
        (std::vector<std::string> { host.nicGetCommand("vmnic0"),
            "grep \"Firmware Version\" " + host.details(), host.subsystemCommand("0000:3b:00.0"),
            "grep \"Cable \" " + host.details() }));
    EXPECT_FALSE(detailsLeft());
    // "Twisted Pair" has 12 characters; the logged value still carries its line end, which makes
    // 13 and explains the break before "length".
    EXPECT_TRUE(log.contains("NIC_CTRL: Cable Type value: Twisted Pair\n length 13\n"));
}

TEST_F(NicProbe, AddressWithoutGeoIDHasNoLocationAndAnUnreadSpeedIsZero)
{
    // Three fallbacks in one row: an address missing from the hardware list, a speed that is no
    // number, and a link that is down.
    PhyAdapterInventory record = probe(row("vmnic7", "0000:5c:00.0", "Down", "Auto"));
    EXPECT_EQ(record.getPhyLocation(), noLocation);
    EXPECT_EQ(record.getPCIDescription(), "PCI 0000:5c:00.0 ");
    EXPECT_EQ(record.getSpeed(), 0);
    EXPECT_EQ(record.getNICModel(), "");
    EXPECT_EQ(record.getPartNumber(), "");
    EXPECT_EQ(record.getState(), "Down");
    EXPECT_EQ(record.getHealth(), "Unknown");
    EXPECT_TRUE(log.contains("NIC_CTRL: Error occurred in identifying the speed\n"));
    EXPECT_TRUE(log.contains("NIC_CTRL: Unable to fetch the Model string for 0000:5c:00.0\n"));
    EXPECT_TRUE(log.contains("NIC_CTRL: Unable to obtain the PartNumber of Ethernet/Infiniband instance\n"));
}

TEST_F(NicProbe, DetailsGiveFirmwareAndWithTheLinkTheStatus)
{
    struct Case {
        const char* name;
        std::string details;
        const char* link;
        const char* firmware;
        const char* state;
        const char* health;
    };
    // With a cable type, "down" gives Down, "unknown" gives Failed, and other links count as
    // Running. Without one, only "up" is Running, and "Testing" ends as Other. The case of the
    // link text does not matter here, unlike in the manager's link check.
    const Case cases[] = {
        { "cable, link down", "   Cable Type: FIBRE\n   Firmware Version: 14.32\n", "Down", "14.32", "Down",
            "Unknown" },
        { "cable, link unknown", "   Cable Type: DA\n", "unknown", "", "Failed", "Critical" },
        { "cable, other link", "   Cable Type: DA\n", "Testing", "", "Running", "OK" },
        { "empty cable type, link up", "   Cable Type: \n   Firmware Version: \n", "UP", "", "Running",
            "OK" },
        { "empty cable type, other link", "   Cable Type: \n", "Testing", "", "Other", "Unknown" },
        { "empty values run into no other line", "   Cable Type:\n   Firmware Version:\n   Cable Kind: x\n",
            "Testing", "", "Other", "Unknown" },
        { "localcli printed nothing", "", "Up", "", "Running", "OK" },
    };
    for (const Case& c : cases) {
        // Replaces the answer for the next probe, which has to fetch the details anew; a kept
        // value from the case before would show in the firmware column.
        host.nicDetails("vmnic0", c.details);
        PhyAdapterInventory record = probe(row("vmnic0", "0000:3b:00.0", c.link));
        EXPECT_EQ(record.getFirmVersion(), c.firmware) << c.name;
        EXPECT_EQ(record.getState(), c.state) << c.name;
        EXPECT_EQ(record.getHealth(), c.health) << c.name;
        EXPECT_FALSE(detailsLeft()) << c.name;
    }
}

// One failing command must cost only the fields that depend on it. Losing the cable query turns
// the state to Other although the link is Up, while an empty cable type would leave it Running.
TEST_F(NicProbe, FailingCommandsLeaveTheirFieldsAtTheFallback)
{
    const std::string firmwareGrep = "grep \"Firmware Version\" " + host.details();
    const std::string cableGrep = "grep \"Cable \" " + host.details();
    struct Case {
        const char* name;
        // Run after the good answers have been set up, so that it overrides just one of them.
        std::function<void()> fail;
        const char* tag;
        const char* message;
        const char* firmware;
        const char* state;
        const char* model;
    };
    const Case cases[] = {
        { "details cannot start", [&] { shell.onRun(host.nicGetCommand("vmnic0"), -1); }, "[ERROR]",
            "Error occurred in identifying fw version.", "", "Running",
            "KORV Ethernet 10Gb 2-port 278T Adapter" },
        { "firmware grep cannot start", [&] { shell.failToStart(firmwareGrep); }, "[ERROR]",
            "Error occurred in identifying fw version.", "", "Running",
            "KORV Ethernet 10Gb 2-port 278T Adapter" },
        { "cable grep cannot start", [&] { shell.failToStart(cableGrep); }, "[ERROR]",
            "Error occurred in identifying status.", "3.60 0x800016d8 1.2829.0", "Other",
            "KORV Ethernet 10Gb 2-port 278T Adapter" },
        { "cable line without a colon", [&] { shell.answer(cableGrep, "   Cable Type DA\n"); }, "[ERROR]",
            "Error occurred in identifying status of NIC.", "3.60 0x800016d8 1.2829.0", "Other",
            "KORV Ethernet 10Gb 2-port 278T Adapter" },
        { "hardware list cannot start", [&] { shell.failToStart(host.subsystemCommand("0000:3b:00.0")); },
            "[INFO]",
            "Error(Too many open files) occurred in identifying SubVendor and SubDevice id for "
            "0000:3b:00.0",
            "3.60 0x800016d8 1.2829.0", "Running", "" },
    };
    for (const Case& c : cases) {
        // Subsystem ids are kept for the whole process. Without this reset the last case would
        // find the model in the cache, and its failing lookup would never be run.
        tyx::resetNicSubsystemCacheForTest();
        host.nicDetails("vmnic0", vmnic0Details);
        host.pciList(pciList, { "0000:3b:00.0" });
        // Puts back the good answers, since an earlier case may have broken one of these searches.
        shell.answerFrom(firmwareGrep, [&] { return "   Firmware Version: 3.60 0x800016d8 1.2829.0\n"; });
        shell.answerFrom(cableGrep, [&] { return "   Cable Type: Twisted Pair\n"; });
        c.fail();
        log.clear();
        PhyAdapterInventory record = probe(row("vmnic0", "0000:3b:00.0"));
        EXPECT_TRUE(log.hasLine(c.tag, std::string("NIC_CTRL: ") + c.message + "\n")) << c.name << "\n"
                                                                                      << log.text();
        EXPECT_EQ(record.getFirmVersion(), c.firmware) << c.name;
        EXPECT_EQ(record.getState(), c.state) << c.name;
        EXPECT_EQ(record.getNICModel(), c.model) << c.name;
        EXPECT_FALSE(detailsLeft()) << c.name;
    }
}

// The names hold shell syntax or are the dashes of a listing's second line. They must not reach a
// command line, yet the record is still filled from the row.
TEST_F(NicProbe, NamesThatAreNoPlainInterfaceNameRunNoCommand)
{
    for (const char* name : { "vmnic0;reboot", "$(reboot)", "`id`", "vmnic0 >/etc/x", "------" }) {
        tyx::resetNicSubsystemCacheForTest();
        // Bait: if this file were searched, the firmware would read 9.9, and the cable type would
        // turn the "Testing" link into Running instead of Other.
        root.write("tmp/tyx_nicAddDetails.txt", "   Cable Type: DA\n   Firmware Version: 9.9\n");
        log.clear();
        size_t before = shell.commands().size();
        PhyAdapterInventory record = probe(row(name, "0000:3b:00.0", "Testing"));
        std::vector<std::string> all = shell.commands();
        // The address in the row is valid, so its lookup is the one command expected. The reset
        // above makes it run again for each name.
        EXPECT_EQ(std::vector<std::string>(all.begin() + before, all.end()),
            std::vector<std::string> { host.subsystemCommand("0000:3b:00.0") })
            << name;
        EXPECT_EQ(record.getIntfName(), name);
        EXPECT_EQ(record.getFirmVersion(), "") << name;
        // No cable type: a link that is neither up, down nor unknown is "Other".
        EXPECT_EQ(record.getState(), "Other") << name;
        EXPECT_EQ(record.getNICModel(), "KORV Ethernet 10Gb 2-port 278T Adapter") << name;
        EXPECT_FALSE(detailsLeft()) << name;
        EXPECT_TRUE(log.hasLine("[WARNING]",
            std::string("NIC_CTRL: Interface name [") + name
                + "] is not queried for firmware and cable type.\n"))
            << name;
    }
}

TEST_F(NicProbe, AddressesThatAreNoPciAddressAreNotLookedUp)
{
    // The whole text has to fit, not just its beginning, hence the variants with one character too
    // many. The last fails on its function number, which ranges from 0 to 7 in PCI.
    for (const char* pci :
        { "Pseudo", "0000:3b:00.0' /etc/shadow '", "0000:3b:00.0/", "0000:3b:00.0x", "0000:3b:00.8" }) {
        log.clear();
        size_t before = shell.commands().size();
        PhyAdapterInventory record = probe(row("vusb0", pci));
        std::vector<std::string> all = shell.commands();
        // The interface name is valid, so other commands may run; awk marks the subsystem lookup,
        // which must not.
        for (size_t i = before; i < all.size(); ++i)
            EXPECT_EQ(all[i].find("awk"), std::string::npos) << all[i];
        EXPECT_EQ(record.getNICModel(), "") << pci;
        EXPECT_EQ(record.getPhyLocation(), noLocation) << pci;
        // The refused text still appears unchanged in the description, as it is only displayed
        // there.
        EXPECT_EQ(record.getPCIDescription(), std::string("PCI ") + pci + " ") << pci;
        EXPECT_TRUE(log.hasLine("[WARNING]",
            std::string("NIC_CTRL: PCI address [") + pci
                + "] is not looked up for SubVendor and SubDevice id.\n"))
            << pci;
    }
}

TEST_F(NicProbe, DetailsLeftByAnEarlierRunAreNotRead)
{
    root.write(
        "tmp/tyx_nicAddDetails.txt", "   Cable Type: DA\n   Firmware Version: 1.0 of another adapter\n");
    host.nicDetails("vmnic2", "   Link Status: Up\n");
    // "Testing" makes the cable type visible in the state: with the stale "DA" it would be
    // Running.
    PhyAdapterInventory record = probe(row("vmnic2", "0000:5d:00.0", "Testing"));
    EXPECT_EQ(record.getFirmVersion(), "");
    EXPECT_EQ(record.getState(), "Other");  // no cable type of its own
    EXPECT_EQ(record.getNICModel(), "KORV Ethernet 25Gb 2-port 726SFP28 Adapter");
    EXPECT_EQ(record.getPhyLocation().size(), 16u);
    EXPECT_NE(record.getPhyLocation(), noLocation);
}

TEST_F(NicProbe, SubsystemIdsAreLookedUpOncePerAddressForTheProcess)
{
    // Each pass stands for one rebuild. Three passes over two addresses must give two lookups, not
    // six, and an address that is not found counts as answered too.
    for (int rebuild = 0; rebuild < 3; ++rebuild) {
        probe(row("vmnic0", "0000:3b:00.0"));
        probe(row("vmnic9", "0000:5c:00.0"));  // not in the list: nothing found, also kept
    }
    std::vector<std::string> all = shell.commands();
    for (const char* pci : { "0000:3b:00.0", "0000:5c:00.0" })
        EXPECT_EQ(std::count(all.begin(), all.end(), host.subsystemCommand(pci)), 1) << pci;
}

TEST_F(NicProbe, UncalledQueriesTakeOnlyPlainNamesAndAddresses)
{
    // The name becomes part of a path under /sys/class/net, so one with dots and slashes could
    // leave that directory.
    EXPECT_EQ(adapter.getSpeedMbps("../../../etc"), 0);
    EXPECT_EQ(adapter.getMACAddress("vmnic0;reboot"), "");
    EXPECT_EQ(adapter.getMACAddress("vmnic0123456789ab"), "");  // 17 characters: no interface request
    EXPECT_EQ(adapter.get_ethtool_info("$(id)"), std::make_tuple("", "", "", ""));
    EXPECT_EQ(adapter.get_lspci_info("0000:3b:00.0;reboot"), std::make_tuple("", ""));
    // None of the refused values above may have started a command.
    EXPECT_EQ(commands(), std::vector<std::string> {});

    shell.answer("lspci -D -vv -s 0000:3b:00.0 | grep \"Product Name\"", "\t\tProduct Name: NV-X550 10GbE\n");
    shell.answer("lspci -D -vv -s 0000:3b:00.0 | grep \"Serial number\"", ":\n");
    EXPECT_EQ(adapter.get_lspci_info("0000:3b:00.0"), std::make_tuple("NV-X550 10GbE", ""));
    // A query that cannot be started gives neither text; after the first, no second runs.
    shell.answer("lspci -D -vv -s 0000:3b:00.0 | grep \"Serial number\"", "\tSerial number: SN7\n");
    EXPECT_EQ(adapter.get_lspci_info("0000:3b:00.0"), std::make_tuple("NV-X550 10GbE", "SN7"));
    shell.failToStart("lspci -D -vv -s 0000:3b:00.0 | grep \"Serial number\"");
    // Both texts come back empty although the product name was answered: the pair is given whole
    // or not at all.
    EXPECT_EQ(adapter.get_lspci_info("0000:3b:00.0"), std::make_tuple("", ""));
    shell.failToStart("lspci -D -vv -s 0000:3b:00.0 | grep \"Product Name\"");
    size_t before = shell.commands().size();
    EXPECT_EQ(adapter.get_lspci_info("0000:3b:00.0"), std::make_tuple("", ""));
    // The failed start counts as one command; a second would mean that the serial number was still
    // asked for.
    EXPECT_EQ(shell.commands().size(), before + 1);
    EXPECT_TRUE(log.contains("NIC_CTRL: File pointer returns null value while obtaining Product Name\n"));
    EXPECT_EQ(adapter.getOemValues("0000:3b:00.0"),
        std::make_tuple("PCI 0000:3b:00.0 r001u01p0i00", "003B010100000002"));
    EXPECT_EQ(adapter.getOemValues("Pseudo"), std::make_tuple("PCI Pseudo ", noLocation));
}

// Answers SIOCGIFHWADDR with a fixed address and records the interface
// name it was given.
class FakeInterfaceRequests : public tyx::DeviceIo {
public:
    // Registers itself for as long as it exists. The destructor clears the pointer, so that later
    // requests do not reach a destroyed object.
    FakeInterfaceRequests() { tyx::setDeviceIo(this); }
    ~FakeInterfaceRequests() override { tyx::setDeviceIo(nullptr); }
    int open(const char*, int) override { return -1; }
    int ioctl(int, unsigned long request, void* argument) override
    {
        auto* ifr = static_cast<ifreq*>(argument);
        // The length is bounded because the kernel's name field holds 16 bytes and need not end in
        // a zero. Whether it does is recorded separately below.
        name.assign(ifr->ifr_name, strnlen(ifr->ifr_name, IFNAMSIZ));
        terminated = std::memchr(ifr->ifr_name, 0, IFNAMSIZ) != nullptr;
        if (request != SIOCGIFHWADDR)
            return -1;
        // The byte 0x0f shows whether a leading zero is kept: the expected text has 0F, not F.
        const unsigned char address[] = { 0x3c, 0xa8, 0x2a, 0x10, 0x0f, 0xe1 };
        std::memcpy(ifr->ifr_hwaddr.sa_data, address, sizeof address);
        return 0;
    }
    // open() above gives out no descriptor, so one that arrives here was opened elsewhere and has
    // to be really closed.
    int close(int fd) override { return ::close(fd); }

    std::string name;
    bool terminated = false;
};

TEST_F(NicProbe, UncalledQueriesThroughTheirSeams)
{
    FakeInterfaceRequests requests;
    // The longest name that fits, as 15 characters and the closing zero fill the 16 bytes. The
    // result is in capitals, whereas the address taken from a row keeps its lower case.
    EXPECT_EQ(adapter.getMACAddress("vmnic123456789a"), "3C:A8:2A:10:0F:E1");  // 15 characters
    EXPECT_EQ(requests.name, "vmnic123456789a");
    EXPECT_TRUE(requests.terminated);

    tyx::test::FakeSysfsTree sysfs;
    sysfs.file("/sys/class/net/vmnic0/speed", "10000\n");
    sysfs.file("/sys/class/net/vmnic1/speed", "65535\n");
    sysfs.file("/sys/class/net/vmnic2/speed", "unknown\n");
    EXPECT_EQ(adapter.getSpeedMbps("vmnic0"), 10000);
    EXPECT_EQ(adapter.getSpeedMbps("vmnic1"), 0);  // the driver's "unknown" value
    EXPECT_EQ(adapter.getSpeedMbps("vmnic2"), 0);
    // No speed file exists for this name, which gives 0 just like an unreadable value.
    EXPECT_EQ(adapter.getSpeedMbps("vmnic3"), 0);
}

}  // namespace
