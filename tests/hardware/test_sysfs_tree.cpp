/*
 * Checks SysFs, which mirrors a directory tree in memory and answers questions about names, values
 * and paths, and the element classes it is built from. The fixture makes real files and links in a
 * temporary directory and calls synchronize once they all stand; the queries then run against that
 * mirror. Before synchronize, and again after deleteAll, the queries find nothing. Other tests
 * build attributes, links and directories directly and check their text, status and ownership.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "hardware/SysFs.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using tyx::test::TempDir;

// Opens the internal steps to the tests.
class SysFsProbe : public SysFs {
public:
    using SysFs::_makeAbsolutePath;
    using SysFs::_tokenizePath;
    // Meaningful after toCout, which records the depth; deleteAll sets it back to 0.
    int depth() const { return maxDepth; }
};

// A small sysfs-like tree under <temp>/sys:
//   class/net/eth0 -> ../../devices/pci0000:00/0000:03:00.0/net/eth0
//   class/class (a "class" below the "class" directory)
//   devices/pci0000:00/0000:03:00.0/{class, words, net/eth0/{address, device -> ../../../0000:03:00.0}}
//   devices/pci0000:00/0000:03:00.1/class
//   kernel/debug/tracing/trace   (never read)
//   loop/{a -> b, b -> a}, abs -> <temp>/sys/devices (absolute), up -> ../.. (past /) then back down
class SysFsTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The mirror starts one level below the temporary directory, so dir.path() is a real path
        // outside it that the tests can ask for.
        root = dir.file("sys");
        const std::string nic = "devices/pci0000:00/0000:03:00.0";
        write(nic + "/class", "0x020000\n");
        write(nic + "/words", "two\nwords   here \n");
        write(nic + "/net/eth0/address", "aa:bb:cc:dd:ee:ff\n");
        // This link leads back to a directory above itself. A walk that followed links would come
        // round to it again and again.
        link(nic + "/net/eth0/device", "../../../0000:03:00.0");
        write("devices/pci0000:00/0000:03:00.1/class", "0x010400\n");
        link("class/net/eth0", "../../" + nic + "/net/eth0");
        write("class/class", "nested\n");
        write("kernel/debug/tracing/trace", "secret\n");
        link("loop/a", "b");
        link("loop/b", "a");
        link("abs", root + "/devices");
        std::string up;
        // More steps up than the path is deep do no harm, since the parent of "/" is "/" itself.
        // The substr drops the leading slash of root, as the steps already end in one.
        for (int i = 0; i < 20; ++i)
            up += "../";
        link("up", up + root.substr(1) + "/devices");
        tree.synchronize(root);
    }

    void write(const std::string& name, const std::string& text) { dir.write("sys/" + name, text); }
    void link(const std::string& name, const std::string& target)
    {
        // Creating a link does not create its parent directories, and class/net and loop come into
        // being just here.
        fs::create_directories(fs::path(root + "/" + name).parent_path());
        fs::create_symlink(target, root + "/" + name);
    }

    // Members are destroyed in reverse order, so the directory object outlives the mirror made
    // from it.
    TempDir dir;
    std::string root;
    SysFsProbe tree;
};

// One line feed at the end is dropped, an inner one becomes a blank, and a run of blanks shrinks
// to one. A blank before the final line feed stays, so "word \n" gives "word " and not "word".
// Tabs are left as they are.
TEST(SysFsAttribText, MakePretty)
{
    struct Case {
        const char* raw;
        const char* pretty;
    };
    const Case cases[] = {
        { "0x020000\n", "0x020000" },
        { "two\nwords", "two words" },
        { "two   words", "two words" },
        { "word \n", "word " },
        { "tab\tkept\n", "tab\tkept" },
        { "", "" },
        { " \n", " " },
    };
    for (const Case& c : cases)
        EXPECT_EQ(SysFsAttrib::_makePretty(c.raw), c.pretty) << c.raw;
}

// A name is looked for at any depth, and a value must equal the whole prettified text: "0x0200"
// does not match "0x020000". The device class query is the one that takes the shorter code, so
// 0x0200 finds "0x020000" and 0x0104 finds "0x010400".
TEST_F(SysFsTree, NamesAndValues)
{
    EXPECT_TRUE(tree.exists("class"));
    EXPECT_TRUE(tree.exists("class", "0x020000"));
    EXPECT_FALSE(tree.exists("class", "0x0200"));
    EXPECT_FALSE(tree.exists(""));
    EXPECT_TRUE(tree.exists("words", "two words here "));
    EXPECT_TRUE(tree.existsDeviceClass(0x0200));
    EXPECT_TRUE(tree.existsDeviceClass(0x0104));
    EXPECT_FALSE(tree.existsDeviceClass(0x0300));
    // A code that does not fit the text finds nothing rather than a cut one.
    EXPECT_FALSE(tree.existsDeviceClass(0x2000000));
    // Nothing under the debug directory is mirrored.
    EXPECT_FALSE(tree.exists("trace"));
    // The skip starts below the debug directory, so its own name is still found.
    EXPECT_TRUE(tree.exists("debug"));
    EXPECT_FALSE(tree.exists("tracing"));
}

// The search does not go on below a match, so class/class is missing from the list. The value
// "notset" stands for no condition on the value, which lets the directory named class match too.
// The comparison also fixes the order of the paths.
TEST_F(SysFsTree, PathsOfOutermostElements)
{
    std::list<std::string> expected = { root + "/class", root + "/devices/pci0000:00/0000:03:00.0/class",
        root + "/devices/pci0000:00/0000:03:00.1/class" };
    EXPECT_EQ(tree.getPaths("class", "notset"), expected);
    EXPECT_EQ(tree.getPaths("class", "0x010400"), std::list<std::string> { expected.back() });
    EXPECT_TRUE(tree.getPaths("class", "0x030000").empty());
}

// Doubled and trailing slashes do not matter, but the full path of the root has to match: neither
// its parent nor another directory that ends in "sys" is accepted.
TEST_F(SysFsTree, ExistsPath)
{
    EXPECT_TRUE(tree.existsPath(root));
    EXPECT_TRUE(tree.existsPath(root + "//devices/pci0000:00/0000:03:00.0/net/eth0/address/"));
    EXPECT_FALSE(tree.existsPath(dir.path()));
    EXPECT_FALSE(tree.existsPath("/elsewhere/sys/devices"));
    EXPECT_FALSE(tree.existsPath(root + "/devices/missing"));
    EXPECT_TRUE(tree.existsPath(root + "/class/net/eth0"));
    // Links are not followed.
    EXPECT_FALSE(tree.existsPath(root + "/class/net/eth0/address"));
    EXPECT_FALSE(tree.existsPath(""));
}

// Unlike existsPath, this query goes through links. For class/net/eth0/device/class it moves to
// the eth0 directory below the device, from there through device back to 0000:03:00.0, and reads
// its class.
TEST_F(SysFsTree, GetValueFollowsLinks)
{
    const std::string nic = root + "/devices/pci0000:00/0000:03:00.0";
    struct Case {
        std::string path;
        std::string value;
    };
    // A link as the last component gives its target: made absolute if it climbs with "..",
    // unchanged otherwise, as "b" shows. Two links that point at each other end in an empty text,
    // the same answer as for a directory, a missing name or a path outside the root.
    const Case cases[] = {
        { nic + "/class", "0x020000" },
        { nic, "" },
        { root + "/class/net/eth0", nic + "/net/eth0" },
        { root + "/class/net/eth0/address", "aa:bb:cc:dd:ee:ff" },
        { root + "/class/net/eth0/device/class", "0x020000" },
        { root + "/abs/pci0000:00/0000:03:00.1/class", "0x010400" },
        { root + "/up/pci0000:00/0000:03:00.1/class", "0x010400" },
        { root + "/class/net/eth0/missing", "" },
        { root + "/loop/a/x", "" },
        { root + "/loop/a", "b" },
        { dir.path(), "" },
        { root + "/kernel/debug", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(tree.getValue(c.path), c.value) << c.path;
}

TEST_F(SysFsTree, ToCoutWritesNothingAndRecordsTheDepth)
{
    testing::internal::CaptureStdout();
    tree.toCout(true, true, 1);
    tree.stats();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // sys/devices/pci0000:00/0000:03:00.0/net/eth0/address
    EXPECT_EQ(tree.depth(), 6);
    tree.deleteAll();
    EXPECT_EQ(tree.depth(), 0);
    EXPECT_FALSE(tree.exists("class"));
    EXPECT_EQ(tree.getValue(root + "/devices/pci0000:00/0000:03:00.0/class"), "");
    EXPECT_FALSE(tree.existsPath(root));
    EXPECT_TRUE(tree.getPaths("class", "notset").empty());
}

TEST_F(SysFsTree, DirListAsTheUtilitiesList)
{
    std::list<std::string> names { "kept" };
    EXPECT_EQ(tree.dirList(root + "/devices/pci0000:00", names), 4);
    EXPECT_EQ(names, (std::list<std::string> { "0000:03:00.0", "0000:03:00.1", "kept" }));
    names.clear();
    EXPECT_EQ(tree.dirList(root + "/class/net/eth0", names), 0);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(tree.dirList(root + "/missing", names), -1);
}

TEST(SysFsPaths, TokenizeAndMakeAbsolute)
{
    SysFsProbe tree;
    EXPECT_EQ(tree._tokenizePath("a//b/"), (std::vector<std::string> { "a", "b" }));
    EXPECT_TRUE(tree._tokenizePath("/").empty());
    EXPECT_EQ(tree._makeAbsolutePath("../../devices/pci0000:00/0000:03:00.0", "/sys/class/net/eth0"),
        "/sys/devices/pci0000:00/0000:03:00.0");
    EXPECT_EQ(tree._makeAbsolutePath("devices/x", "/sys/class/net/eth0"), "devices/x");
    EXPECT_EQ(tree._makeAbsolutePath("../../../../../x", "/sys/a"), "/x");
}

TEST(SysFsUnsynchronised, FindsNothing)
{
    SysFsProbe tree;
    EXPECT_FALSE(tree.exists("class"));
    EXPECT_FALSE(tree.existsPath("/"));
    EXPECT_EQ(tree.getValue("/"), "");
    EXPECT_TRUE(tree.getPaths("class", "notset").empty());
    tree.toCout(false, false, 0);
    EXPECT_EQ(tree.depth(), 0);
    EXPECT_STREQ(SysFs::networkPath, "/sys/class/net");
}

TEST(SysFsElements, StatusPermissionsAndCopies)
{
    TempDir dir;
    std::string file = dir.write("value", "first\n");
    fs::create_symlink("value", dir.file("link"));
    ::chmod(file.c_str(), 0644);
    ::chmod(dir.path().c_str(), 0755);

    SysFsAttrib attribute("value", file);
    EXPECT_EQ(attribute.getValue(), "first");
    EXPECT_EQ(attribute.getValueSeparator(), " = ");
    EXPECT_EQ(attribute.getPermissions(), "[-rw-r--r--]");
    EXPECT_EQ(SysFsDirectory("dir", dir.path()).getPermissions(), "[drwxr-xr-x]");
    SysFsLink link("link", dir.file("link"));
    EXPECT_EQ(link.getPermissions(), "[lrwxrwxrwx]");
    EXPECT_EQ(link.getValue(), "value");
    EXPECT_EQ(link.getValueSeparator(), " -> ");

    // A copy keeps the value it was given and loads its status afresh.
    dir.write("value", "second\n");
    ::chmod(file.c_str(), 0600);
    SysFsAttrib copy(attribute);
    EXPECT_EQ(copy.getValue(), "first");
    EXPECT_EQ(copy.getPermissions(), "[-rw-------]");
    EXPECT_EQ(attribute.getPermissions(), "[-rw-r--r--]");

    SysFsElement missing("gone", dir.file("gone"));
    EXPECT_EQ(missing.getStat().st_mode, 0u);
    EXPECT_FALSE(missing.loadStatData(dir.file("gone")));
    EXPECT_EQ(missing.getPermissions(), "[----------]");
    EXPECT_EQ(SysFsAttrib("gone", dir.file("gone")).getValue(), "");
    EXPECT_EQ(SysFsLink("gone", dir.file("gone")).getValue(), "");
}

TEST(SysFsElements, AttributeTextEndsAtTheBytesRead)
{
    TempDir dir;
    std::string full = dir.write("full", std::string(5000, 'a'));
    EXPECT_EQ(SysFsAttrib("full", full).getValue(), std::string(4096, 'a'));
    std::string zero = dir.write("zero", std::string("ab\0cd", 5));
    EXPECT_EQ(SysFsAttrib("zero", zero).getValue(), "ab");
}

TEST(SysFsElements, DebugAttributesAreNotRead)
{
    TempDir dir;
    std::string debugRoot = dir.file("host/kernel/debug");
    dir.write("host/kernel/debug/value", "1\n");
    SysFs tree;
    tree.synchronize(debugRoot);
    // The directory is mirrored (it is no "/sys/kernel/debug"), its attribute stays empty.
    EXPECT_TRUE(tree.exists("value"));
    EXPECT_TRUE(tree.exists("value", ""));
    EXPECT_FALSE(tree.exists("value", "1"));
}

TEST(SysFsTreeElements, SetElementLeavesTheOldOneToItsHolder)
{
    SysFsElement* held = new SysFsDirectory("held", "/");
    {
        SysFsTreeElement node(held);
        node.setElement(new SysFsDirectory("new", "/"));
        EXPECT_EQ(node.getElement()->getName(), "new");
        node.addChildtoBack(new SysFsTreeElement(new SysFsElement()));
    }
    EXPECT_EQ(held->getName(), "held");
    delete held;
}

}  // namespace
