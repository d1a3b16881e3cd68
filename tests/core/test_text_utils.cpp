/*
 * Tests the tyxUtils helpers for trimming, cutting and finding text, looking up an adapter's PCI
 * address and listing directories. The text helpers run over tables of inputs, the adapter lookup
 * gets its command output from a FakeCommandRunner, and the listings read real files in a
 * temporary directory. Several methods write to a caller's variable and return a separate status
 * or count, so the tests fill that variable beforehand to see whether it was replaced, extended or
 * left alone.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "core/tyxUtils.h"
#include "tests/support/FakeCommandRunner.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

using Names = std::list<std::string>;

TEST(TextUtils, TrimExtraSpaces)
{
    struct Case {
        const char* input;
        const char* expected;
    };
    // In front only spaces go, so the tab of "\tx \r\n" stays; at the end spaces, tabs and line
    // ends go. A lone tab is kept, but two spaces and a tab leave nothing.
    const Case cases[] = {
        { "  a b\t  ", "a b" },
        { "\t", "\t" },
        { "  ", "" },
        { " ", "" },
        { "", "" },
        { "  \t", "" },
        { "\tx \r\n", "\tx" },
        { "x ", "x" },
    };
    tyxUtils utils;
    for (const Case& c : cases) {
        // The old content must be gone afterwards, also when the result is empty.
        std::string output = "old";
        utils.trimExtraSpaces(c.input, output);
        EXPECT_EQ(output, c.expected) << '"' << c.input << '"';
    }
}

TEST(TextUtils, SubStrBetweenMarkers)
{
    struct Case {
        const char* start;
        const char* end;
        const char* text;
        const char* expected;
    };
    // A missing start marker means the text is taken from its beginning, and a missing end marker
    // means it runs to the end. An end marker counts only behind the start marker: the "Adapter"
    // before "Node Name:" is passed over.
    const Case cases[] = {
        { "[", "]", "a[b]c", "b" },
        { "Node Name:", "Adapter", "Adapter: vmhba2 Node Name: 20:00", " 20:00" },  // end before start
        { "x", "end", "abc end", "abc " },
        { "x", "y", "abc", "abc" },
        { "[", "y", "a[bc", "bc" },
        { "r", "i", "r001i01s03", "001" },
        { "i", "s", "r001i01s03", "01" },
    };
    tyxUtils utils;
    for (const Case& c : cases)
        EXPECT_EQ(utils.getSubStr(c.start, c.end, c.text), c.expected) << c.text;
}

TEST(TextUtils, ErrorDescriptionIsTheSystemsText)
{
    tyxUtils utils;
    EXPECT_EQ(utils.getErrorDescription(ENOENT), std::strerror(ENOENT));
    EXPECT_FALSE(utils.getErrorDescription(ENOENT).empty());
}

TEST(TextUtils, LineFromFileKeepsItsLineEnd)
{
    tyx::test::TempDir dir;
    std::string path = dir.write("lines.txt", "alpha\nbeta gamma\nbeta\nlast");
    tyxUtils utils;
    // The first match wins: "beta gamma" comes before the line that is exactly "beta". An empty
    // search text matches the first line.
    EXPECT_EQ(utils.getLineFromFile(path.c_str(), "beta"), "beta gamma\n");
    EXPECT_EQ(utils.getLineFromFile(path.c_str(), ""), "alpha\n");
    // The file ends without a newline, and none is added.
    EXPECT_EQ(utils.getLineFromFile(path.c_str(), "last"), "last");
    EXPECT_EQ(utils.getLineFromFile(path.c_str(), "zeta"), "");
    // A missing file and a null path give the same empty result as a search without a match.
    EXPECT_EQ(utils.getLineFromFile(dir.file("missing").c_str(), ""), "");
    EXPECT_EQ(utils.getLineFromFile(nullptr, ""), "");
}

const std::string adapterList
    = R"(HBA Name  Driver      Link State  UID                                   Capabilities         Description
--------  ----------  ----------  ------------------------------------  -------------------  -----------
vmhba0    vmw_ahci    link-n/a    sata.vmhba0                                                (0000:00:17.0) Intel Corporation SATA AHCI Controller
vmhba2    qlnativefc  link-up     fc.2000f4e9d4567a2b:2100f4e9d4567a2b  Second Level Lun ID  (0000:03:00.0) QLogic Corp QLE2692
vmhba20   lpfc        link-up     fc.20000090fa1b2c3d:10000090fa1b2c3d  Second Level Lun ID  (0000:5e:00.0) Emulex LPe32002
vmhba7    odd         x) y        (rest
vmhba9    nodriver    link-down   unknown.vmhba9
)";

TEST(TextUtils, PciStringFromTheAdapterListMatchedLiterally)
{
    struct Case {
        const char* adapter;
        const char* expected;
    };
    // VMHBA0 finds the lower-case row, so case does not matter in the match.
    const Case cases[] = {
        { "vmhba2", "0000:03:00.0" },  // the first match; vmhba20 also contains it
        { "VMHBA0", "0000:00:17.0" },
        { "vmhba7", "rest\n" },     // ")" before "(": everything after "("
        { "vmhba9", "unchanged" },  // no parentheses
        { "vmhba.", "unchanged" },  // no regex meaning
        { "x'; touch /tmp/tyx-injected; echo '", "unchanged" },
    };
    tyx::test::LogCapture log;
    tyx::test::FakeCommandRunner shell;
    shell.answer("localcli storage core adapter list", adapterList);
    tyxUtils utils;
    for (const Case& c : cases) {
        std::string pci = "unchanged";
        // The result is 1 even when no address was found; only the unchanged output string tells
        // the caller.
        EXPECT_EQ(utils.getPCIString(c.adapter, pci), 1);
        EXPECT_EQ(pci, c.expected) << c.adapter;
    }
    // The adapter name is not part of the command. It is compared with the output afterwards, so
    // quotes and semicolons in it stay plain search text.
    for (const auto& command : shell.commands())
        EXPECT_EQ(command, "localcli storage core adapter list");
}

TEST(TextUtils, PciStringReportsACommandThatCannotStart)
{
    tyx::test::LogCapture log;
    tyx::test::FakeCommandRunner shell;
    shell.failToStart("localcli storage core adapter list");
    std::string pci = "unchanged";
    // A command that cannot start gives -1, unlike an adapter that is not in the list, which gives
    // 1.
    EXPECT_EQ(tyxUtils().getPCIString("vmhba2", pci), -1);
    EXPECT_EQ(pci, "unchanged");
    EXPECT_TRUE(log.contains("[ERROR]  "));
    EXPECT_TRUE(log.contains("TYX_UTILS: Error occurred in identifying PCI string.\n"));
}

class DirectoryListing : public ::testing::Test {
protected:
    // Creates empty plain files, so in these tests the entries differ by name alone.
    void entries(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            dir.write(std::string("d/") + name, "");
    }
    std::string path() const { return dir.file("d"); }

    tyx::test::TempDir dir;
    tyxUtils utils;
};

TEST_F(DirectoryListing, FiltersAndPlacement)
{
    using List = std::function<int(tyxUtils&, const std::string&, Names&)>;
    struct Case {
        const char* what;
        List list;
        Names expected;
    };
    entries({ "b", "a", "ib0", "mlx_ib1", "0000:5d:00.0", "0000:03:00.0", "pci0000:00", "nvme0n1", "nvme0n2",
        "nvme1n1" });
    // The first three methods put their names in ascending order in front of "held", while the
    // nvme variant appends behind it in descending order. An empty prefix lets every name through,
    // and "pci0000:00" does not pass as a PCI address.
    const Case cases[] = {
        { "dirList", &tyxUtils::dirList,
            { "0000:03:00.0", "0000:5d:00.0", "a", "b", "ib0", "mlx_ib1", "nvme0n1", "nvme0n2", "nvme1n1",
                "pci0000:00", "held" } },
        { "dirListIB", &tyxUtils::dirListIB, { "ib0", "mlx_ib1", "held" } },
        { "dirPciList", &tyxUtils::dirPciList, { "0000:03:00.0", "0000:5d:00.0", "held" } },
        { "nvme prefix",
            [](tyxUtils& u, const std::string& p, Names& n) {
                return u.dirListNvmeNameSpaces(p, "nvme0n", n);
            },
            { "held", "nvme0n2", "nvme0n1" } },
        { "nvme no prefix",
            [](tyxUtils& u, const std::string& p, Names& n) { return u.dirListNvmeNameSpaces(p, "", n); },
            { "held", "pci0000:00", "nvme1n1", "nvme0n2", "nvme0n1", "mlx_ib1", "ib0", "b", "a",
                "0000:5d:00.0", "0000:03:00.0" } },
    };
    for (const Case& c : cases) {
        Names names { "held" };
        // The count ignores the filter: ten files and the two dot entries make 12, even where
        // dirPciList adds only two names.
        EXPECT_EQ(c.list(utils, path(), names), 12) << c.what;  // "." and ".." counted
        EXPECT_EQ(names, c.expected) << c.what;
    }
}

TEST_F(DirectoryListing, TwoEntriesGoInFrontAndCountFour)
{
    entries({ "b", "a" });
    Names names { "x" };
    EXPECT_EQ(utils.dirList(path(), names), 4);
    EXPECT_EQ(names, (Names { "a", "b", "x" }));
    // A path without its leading "/" gets one.
    names.clear();
    EXPECT_EQ(utils.dirList(path().substr(1), names), 4);
    EXPECT_EQ(names, (Names { "a", "b" }));
}

TEST_F(DirectoryListing, SymbolicLinkIsListedOnlyByTheNvmeVariant)
{
    entries({ "nvme0n1" });
    std::string link = dir.file("link");
    ASSERT_EQ(symlink(path().c_str(), link.c_str()), 0);
    Names names;
    // A link gives 0 and not -1, so these methods do not treat it as an error. The nvme variant
    // follows the link and counts 3: one file and the two dot entries.
    EXPECT_EQ(utils.dirList(link, names), 0);
    EXPECT_EQ(utils.dirListIB(link, names), 0);
    EXPECT_EQ(utils.dirPciList(link, names), 0);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(utils.dirListNvmeNameSpaces(link, "", names), 3);
    EXPECT_EQ(names, (Names { "nvme0n1" }));
}

TEST_F(DirectoryListing, UnreadableDirectoryGivesMinusOne)
{
    Names names { "held" };
    std::string missing = dir.file("missing");
    std::string file = dir.write("plain", "");
    // Neither a missing path nor a plain file can be opened as a directory. Both give -1, and the
    // names already in the list must survive.
    for (const std::string& target : { missing, file }) {
        EXPECT_EQ(utils.dirList(target, names), -1);
        EXPECT_EQ(utils.dirListIB(target, names), -1);
        EXPECT_EQ(utils.dirPciList(target, names), -1);
        EXPECT_EQ(utils.dirListNvmeNameSpaces(target, "", names), -1);
    }
    EXPECT_EQ(names, (Names { "held" }));
}

}  // namespace
