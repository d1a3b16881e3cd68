/*
 * Checks how adapter text is parsed and how the lookups use the results, mostly through tables of
 * cases whose name or input is added to a failure message. The subjects follow the path of the
 * data: a listing becomes rows, detail output becomes firmware, cable and subsystem texts, the
 * subsystem IDs give a model, the model gives a part number, and cable type with link state gives
 * a status. The last test covers which names and addresses are accepted as command arguments. The
 * tests share only constant strings, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/NicText.h"

namespace {

using namespace tyx::nic;
using Rows = std::vector<NicRow>;

const std::string header = "Name    PCI Device    Driver  Admin Status  Link Status  Speed  Duplex  MAC "
                           "Address        MTU   Description\n"
                           "------  ------------  ------  ------------  -----------  -----  ------  "
                           "-----------------  ----  -----------\n";
const std::string vmnic0 = "vmnic0  0000:5c:00.0  nxe     Up            Up           10000  Full    "
                           "3c:fd:fe:a1:b2:c0  1500  X10\n";
// This line has twelve blank-separated tokens. The first nine fill one column each, and the last
// three are joined with single blanks into the tenth, "Example USB Ethernet".
const std::string vusb0 = "vusb0   Pseudo        cdce    Up            Up             100  Full    "
                          "02:4b:aa:01:02:03  1500  Example USB "
                          "Ethernet\n";

TEST(NicList, RowsOfTenTextsOrTheWholeListingFails)
{
    const NicRow row0 { "vmnic0", "0000:5c:00.0", "nxe", "Up", "Up", "10000", "Full", "3c:fd:fe:a1:b2:c0",
        "1500", "X10" };
    const NicRow usb { "vusb0", "Pseudo", "cdce", "Up", "Up", "100", "Full", "02:4b:aa:01:02:03", "1500",
        "Example USB Ethernet" };
    // The expected rows matter for failures too: ShortLine keeps the rows read before the bad
    // line, while NoHeader leaves none even though a good adapter line follows.
    struct Case {
        const char* name;
        std::string listing;
        ListResult result;
        Rows rows;
    };
    const Case cases[] = {
        { "two adapters, the rest of a line joined", header + vmnic0 + vusb0, ListResult::Listed,
            { row0, usb } },
        { "last line without a newline", header + vmnic0.substr(0, vmnic0.size() - 1), ListResult::Listed,
            { row0 } },
        { "tabs and runs of blanks",
            header + "vmnic0\t0000:5c:00.0 \t nxe Up Up 10000 Full 3c:fd:fe:a1:b2:c0 1500 X10\n",
            ListResult::Listed, { row0 } },
        { "only the header lines", header, ListResult::Listed, {} },
        { "nothing at all", "", ListResult::Listed, {} },
        { "nine tokens after a good line",
            header + vmnic0 + "vmnic1  0000:5c:00.1  nxe  Up  Down  0  Half  3c:fd:fe:a1:b2:c1  1500\n",
            ListResult::ShortLine, { row0 } },
        { "a trailing empty line", header + vmnic0 + "\n", ListResult::ShortLine, { row0 } },
        { "no Name in the first line", "Interface PCI\n------\n" + vmnic0, ListResult::NoHeader, {} },
    };
    for (const Case& c : cases) {
        // The output starts with a stale row that no case expects, so a parser that appended
        // without clearing would fail, also on empty input and on a missing header.
        Rows rows { { "left from before" } };
        EXPECT_EQ(parseNicList(c.listing, rows), c.result) << c.name;
        EXPECT_EQ(rows, c.rows) << c.name;
    }
}

TEST(NicList, LinkCheckTakesLinesOfTwoTokensAfterTheHeader)
{
    // "localcli network nic list | awk '{print$1, $5}'", plus odd lines.
    const std::string listing = "Name Admin\n------ -----------\nvmnic0 Up\nvmnic1 Down\n \nvusb0 Up extra\n"
                                "vmnic2\tUnknown";
    // The dashes line has two tokens as well, so it must be skipped as part of the header. The
    // blank line has no token and the vusb0 line has three, so both are dropped without ending the
    // parse.
    EXPECT_EQ(parseLinkList(listing),
        (std::vector<std::pair<std::string, std::string>> {
            { "vmnic0", "Up" }, { "vmnic1", "Down" }, { "vmnic2", "Unknown" } }));
    // Without the header, even well-formed lines of two tokens give no result.
    EXPECT_TRUE(parseLinkList("vmnic0 Up\nvmnic1 Down\n").empty());
}

TEST(NicDetails, FirmwareAndCableTypeFromTheirGrepLines)
{
    // Both functions run on the same output because neither looks at the label: firmwareVersion
    // returns "DA" from a Cable Type line. They differ in the line end, which firmwareVersion
    // drops and cableType keeps. A missing colon gives nullopt, which differs from the empty text
    // of a colon with no value.
    struct Case {
        const char* name;
        std::string output;
        std::optional<std::string> firmware;
        std::optional<std::string> cable;
    };
    const Case cases[] = {
        { "one line", "         Firmware Version: 0x80000a4b, 1.2829.0\n", "0x80000a4b, 1.2829.0",
            "0x80000a4b, 1.2829.0\n" },
        { "two lines: the first", "   Cable Type: DA\n   Firmware Version: 2.0\n", "DA", "DA\n" },
        { "a blank and nothing else", "   Cable Type: \n", "", "\n" },
        // The value does not run into the next line.
        { "nothing after the colon", "   Firmware Version:\n   Firmware Version: 9.9\n", "", "" },
        { "colon at the very end", "   Firmware Version:", "", "" },
        { "no colon", "   Firmware Version\n", std::nullopt, std::nullopt },
        { "no newline", "Cable Type: FIBRE", "FIBRE", "FIBRE" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(firmwareVersion(c.output), c.firmware) << c.name;
        EXPECT_EQ(cableType(c.output), c.cable) << c.name;
    }
}

TEST(NicDetails, SubsystemIdTextsKeepTheirBlankAndNewline)
{
    // Unlike the firmware and cable values, these texts start directly after the colon, so the
    // leading blank stays in.
    SubsystemIds ids = parseSubsystemIds("   SubVendor ID: 0x7311\n   SubDevice ID: 0x01c4\n");
    EXPECT_EQ(ids.vendor, " 0x7311\n");
    EXPECT_EQ(ids.device, " 0x01c4\n");
    EXPECT_EQ(ids.otherLines, 0);

    // The plain Vendor ID line matches neither subsystem label and is the one counted in
    // otherLines.
    ids = parseSubsystemIds(
        "   SubVendor ID: 0x7311\n   Vendor ID: 0x8086\nSubDevice ID 0x9\n   SubVendor ID: 0x7312");
    EXPECT_EQ(ids.vendor, " 0x7312");             // the later line wins
    EXPECT_EQ(ids.device, "SubDevice ID 0x9\n");  // no colon: the whole line
    EXPECT_EQ(ids.otherLines, 1);

    ids = parseSubsystemIds("");
    EXPECT_EQ(ids.vendor, "");
    EXPECT_EQ(ids.otherLines, 0);
}

TEST(NicTables, ModelsOfTheMakersAdaptersAndTheirPartNumbers)
{
    struct Case {
        const char* vendor;
        const char* device;
        std::optional<std::string> model;
        const char* part;
    };
    // IDs are read as hexadecimal with or without 0x, in either case and with surrounding white
    // space, so "253" means 0x253. A device counts only together with its vendor: 0x01c4 is known
    // under 0x7311 but not under 0x7312. The value 0x1000001c4 needs 33 bits; cut to 32 it would
    // become 0x1c4 and wrongly match the first row, so it must be refused.
    const Case cases[] = {
        { " 0x7311\n", " 0x01c4\n", "KORV Ethernet 10Gb 2-port 278T Adapter", "503194-001" },
        { "7311", "253", "KORV Ethernet 25Gb 2-port 726SFP28 Adapter", "503162-001" },
        { "0x7311", "0x025A", "KORV Ethernet 10/25Gb 2p 724SFP28 Adapter", "517438-001" },
        { "0x7311", "0x0261", "KORV Ethernet 10Gb 2-port 269T Adapter", "517482-001" },
        { "0x7312", "0x2b47", "KORV Ethernet 10Gb 2-port 278SFP+ Adapter", "471038-001" },
        { "0x7312", "0x3a16", "KORV Ethernet 1Gb 4-port 143T Adapter", "392746-001" },
        { "0x7311", "0x0000", std::nullopt, "" },
        { "0x7312", "0x01c4", std::nullopt, "" },
        { "", " 0x01c4\n", std::nullopt, "" },
        { " zz", "0x01c4", std::nullopt, "" },
        { "0x7311", "0x1000001c4", std::nullopt, "" },
    };
    for (const Case& c : cases) {
        std::optional<std::string> model = modelName(c.vendor, c.device);
        EXPECT_EQ(model, c.model) << c.vendor << "/" << c.device;
        // An unknown adapter passes an empty model on, and that must give an empty part number
        // rather than match some key.
        EXPECT_EQ(partNumber(model.value_or("")), c.part) << c.vendor << "/" << c.device;
    }
}

TEST(NicTables, PartNumbersByKeyInOrderAndTheVariantsOfOneCode)
{
    struct Case {
        const char* model;
        const char* part;
    };
    // A key is found anywhere in the model text, and table order decides between two hits, not
    // their position: 278T stands first in the mixed text, yet the part of 718SFP28 is returned.
    // For 985QSFP56 the key alone is not enough; speed and port count select the variant, with
    // "2p" and "2-port" equal. A combination without a part, such as 200Gb with 2 ports, gives an
    // empty text.
    const Case cases[] = {
        { "X 718SFP28", "503127-001" },
        { "X 274T", "486215-002" },
        { "X 147T", "398561-002" },
        { "X 915QSFP28", "520913-001" },
        { "X 149T", "482670-001" },
        { "X 913QSFP28", "520957-001" },
        { "both 278T and 718SFP28", "503127-001" },  // the earlier key
        { "100Gb 2p 985QSFP56", "R41962-001" },
        { "100Gb 2-port 985QSFP56", "R41962-001" },
        { "100Gb 1p 985QSFP56", "R41963-001" },
        { "200Gb 1-port 985QSFP56", "R41961-001" },
        { "100Gb 4-port 985QSFP56 200Gb", "" },
        { "200Gb 2-port 985QSFP56", "" },
        { "985QSFP56", "" },
        { "", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(partNumber(c.model), c.part) << c.model;
}

TEST(NicTables, StatusFromCableTypeAndLink)
{
    struct Case {
        const char* cable;
        const char* link;
        int status;
    };
    // The link text is compared without regard to case and decides first: up gives 1, down 3,
    // unknown 2. For another text such as "Testing" the cable type decides, 1 if there is one and
    // 4 if it is empty.
    const Case cases[] = {
        { "Twisted Pair\n", "Up", 1 }, { "Twisted Pair\n", "uP", 1 }, { "FIBRE\n", "DOWN", 3 },
        { "DA\n", "unknown", 2 }, { "DA\n", "Testing", 1 }, { "", "up", 1 }, { " \n\n", "Down", 3 },
        { "", "Unknown", 2 }, { "", "Testing", 4 }, { "\t", "Testing", 1 },  // a tab is a cable type
    };
    for (const Case& c : cases)
        EXPECT_EQ(adapterStatus(c.cable, c.link), c.status) << "[" << c.cable << "] " << c.link;

    // Status 0 is not a result in the table above; it shows that a number outside 1 to 3 gets the
    // same names as 4.
    const std::pair<int, std::pair<std::string, std::string>> names[] = {
        { 1, { "Running", "OK" } },
        { 2, { "Failed", "Critical" } },
        { 3, { "Down", "Unknown" } },
        { 4, { "Other", "Unknown" } },
        { 0, { "Other", "Unknown" } },
    };
    for (const auto& [status, expected] : names) {
        EXPECT_EQ(statusNames(status).state, expected.first) << status;
        EXPECT_EQ(statusNames(status).health, expected.second) << status;
    }
}

TEST(NicTables, SpeedColumn)
{
    struct Case {
        const char* column;
        std::optional<int32_t> speed;
    };
    // Leading blanks, a sign and trailing text are accepted, and a negative speed becomes 0. The
    // range is checked before that: 2147483647 is the largest int32_t, one more gives nullopt, and
    // so does the huge negative number instead of 0.
    const Case cases[] = {
        { "1000", 1000 },
        { "  +25000Mb", 25000 },
        { "-1", 0 },
        { "0", 0 },
        { "2147483647", 2147483647 },
        { "Auto", std::nullopt },
        { "", std::nullopt },
        { "2147483648", std::nullopt },
        { "-99999999999999999999", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseSpeed(c.column), c.speed) << c.column;
}

TEST(NicTables, OnlyPlainNamesAndAddressesMayReachACommand)
{
    // The 31-character name here and the 32-character one below fix the length limit from both
    // sides.
    const std::string good[] = { "vmnic0", "vusb0", "vmnic1.100", "a_b-c:d", "0", std::string(31, 'n') };
    for (const std::string& name : good)
        EXPECT_TRUE(isValidInterfaceName(name)) << name;
    // A leading dash is refused because a command would take the name for an option, although a
    // dash inside a name is allowed. The trailing newline checks that the whole text is matched,
    // not just its start.
    const std::string hostile[] = { "", "vmnic0;reboot", "$(reboot)", "`id`", "a b", "../x", "x/y", "-n",
        ".hidden", "vmnic0\n", "vmnic0'", "vmnic0>x", std::string(32, 'n') };
    for (const std::string& name : hostile)
        EXPECT_FALSE(isValidInterfaceName(name)) << name;
    for (const char* pci : { "0000:3b:00.0", "0000:AF:1f.7", "ffff:ff:ff.0" })
        EXPECT_TRUE(isValidPciAddress(pci)) << pci;
    // "Pseudo" is what the listing shows for a USB adapter, so that column cannot be passed on
    // unchecked. The function digit ends at 7, which is why 00.8 fails while 1f.7 passes.
    for (const char* pci : { "Pseudo", "", "0000:3b:00.8", "0000:3b:00.0x", "0000:3b:00.0/", "0000:3b:00:0",
             "0000:3b:0.0", "0000:3b:00.0' /etc/passwd '", " 0000:3b:00.0", "000g:3b:00.0" })
        EXPECT_FALSE(isValidPciAddress(pci)) << pci;
}

}  // namespace
