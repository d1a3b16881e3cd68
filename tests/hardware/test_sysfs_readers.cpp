/*
 * Checks the free functions that read sysfs and proc files, plus the time, directory filter and
 * port helpers declared with them. A test first builds a local FakeSysfsTree, with files,
 * directories and links at absolute paths, then calls a function with such a path and compares the
 * result. Results handed over on the heap go to Owned or through taken, so ownership passes to the
 * test at the call. The elapsed time test sets a FakeClock instead of a tree, and one filter test
 * needs neither.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hardware/SysfsReaders.h"
#include "tests/hardware/ReplyBytes.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeSysfsTree.h"

namespace {

using tyx::test::FakeSysfsTree;

using tyx::test::Owned;
using tyx::test::taken;

// Makes a directory entry that carries just a name, which is what the filters are given here. The
// entry starts zeroed and the copy stops one byte short of the array, so d_name stays terminated
// even if a long name is cut.
dirent entry(const std::string& name)
{
    dirent e {};
    std::strncpy(e.d_name, name.c_str(), sizeof e.d_name - 1);
    return e;
}

// The reader returns the text up to the first line feed, taken from a single read of 4096 bytes.
// An empty file, a leading zero byte and a missing file all give null, so a caller cannot tell
// them apart.
TEST(SysfsText, FirstLineOfOneReadOrNullForNothing)
{
    FakeSysfsTree tree;
    const std::string long4096(4096, 'x');
    // The content is a std::string because one case holds a zero byte; that case passes its length
    // of 5, or the text would end before it begins. With 4096 characters and then "yz", the tail
    // is lost and the first 4096 come back.
    struct Case {
        const char* name;
        std::string content;
        std::optional<std::string> expected;
    } cases[] = {
        { "line", "abc\n", "abc" },
        { "two lines", "a\nb\n", "a" },
        { "no line feed", "whole text", "whole text" },
        { "empty", "", std::nullopt },
        { "first byte zero", std::string("\0abc\n", 5), std::nullopt },
        { "exactly one read", long4096, long4096 },
        { "longer than one read", long4096 + "yz\n", long4096 },
    };
    for (const auto& c : cases) {
        tree.file(std::string("/sys/t/") + c.name, c.content);
        EXPECT_EQ(taken(get_sysfs_str((std::string("/sys/t/") + c.name).c_str())), c.expected) << c.name;
    }
    EXPECT_EQ(taken(get_sysfs_str("/sys/t/missing")), std::nullopt);
}

TEST(SysfsBytes, RawBytesOfOneReadWithTheirCount)
{
    FakeSysfsTree tree;
    // Zeros and line feeds stand in the middle on purpose: a reader that treated the data as text
    // would stop at the first byte, while the expected count is 10.
    const std::vector<uint8_t> bytes = { 0x00, 0x80, 0x00, 0x0A, 'A', 0x00, '\n', 'B', 0xFF, 0x00 };
    tree.file("/sys/b/ten", bytes);
    ssize_t size = -1;
    Owned<char> got(get_sysfs_buf("/sys/b/ten", size));
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(size, 10);
    EXPECT_EQ(std::memcmp(got.get(), bytes.data(), 10), 0);

    tree.file("/sys/b/empty", "");
    // The successful read left 10 here. Starting again from -1 lets the last check show that a
    // null result comes with no new count.
    size = -1;
    EXPECT_EQ(get_sysfs_buf("/sys/b/empty", size), nullptr);
    EXPECT_EQ(get_sysfs_buf("/sys/b/missing", size), nullptr);
    EXPECT_EQ(size, -1);
}

// The readers have different return types, and the common Reader signature widens them to 64 bits.
// Signed results are sign-extended, so -1 becomes 64 one bits, while the failure value of an
// unsigned 32-bit reader stays 0xFFFFFFFF and that of shex stays 0xFFFF. The file text 4294967295
// therefore reads the same as a failure of get_sysfs_uint.
TEST(SysfsNumbers, EachReaderItsFormatAndItsFailureValue)
{
    FakeSysfsTree tree;
    using Reader = std::function<uint64_t(const char*)>;
    struct Case {
        const char* reader;
        Reader read;
        const char* content;  // null: no file
        uint64_t expected;
    } cases[] = {
        { "shex", get_sysfs_shex, "0x8086\n", 0x8086 },
        { "shex", get_sysfs_shex, nullptr, 0xFFFF },
        { "shex", get_sysfs_shex, "zz\n", 0xFFFF },
        { "ihex", get_sysfs_ihex, "0x020000\n", 0x20000 },
        { "ihex", get_sysfs_ihex, "", 0xFFFFFFFF },
        { "chex", get_sysfs_chex, "ff\n", 0xFF },
        { "chex", get_sysfs_chex, "0x01\n", 0x01 },
        { "chex", get_sysfs_chex, "zz\n", 0xFFFFFFFF },
        { "chex", get_sysfs_chex, nullptr, 0xFFFFFFFF },
        { "lhex", get_sysfs_lhex, "0x123456789a\n", 0x123456789a },
        { "lhex", get_sysfs_lhex, "zz", ~0ULL },
        { "llhex", get_sysfs_llhex, "ffffffffffff\n", 0xffffffffffff },
        { "llhex", get_sysfs_llhex, nullptr, ~0ULL },
        { "uint", get_sysfs_uint, "10000\n", 10000 },
        { "uint", get_sysfs_uint, "4294967295\n", 0xFFFFFFFF },
        { "uint", get_sysfs_uint, "abc\n", 0xFFFFFFFF },
        { "ullong", get_sysfs_ullong, "7814037168\n", 7814037168ULL },
        { "ullong", get_sysfs_ullong, "abc", ~0ULL },
        { "int", get_sysfs_int, "-12\n", static_cast<uint64_t>(-12) },
        { "int", get_sysfs_int, "abc\n", static_cast<uint64_t>(-1) },
        { "llong", get_sysfs_llong, "-9000000000\n", static_cast<uint64_t>(-9000000000LL) },
        { "llong", get_sysfs_llong, nullptr, static_cast<uint64_t>(-1) },
    };
    int n = 0;
    for (const auto& c : cases) {
        // A fresh path for each case keeps a null content a missing file; a shared path would
        // still hold the text of the case before.
        std::string path = "/sys/n/" + std::to_string(n++);
        if (c.content)
            tree.file(path, c.content);
        EXPECT_EQ(c.read(path.c_str()), c.expected)
            << c.reader << " of " << (c.content ? c.content : "no file");
    }
}

// A return of 0 means that text was read, not that it was converted. For "junk" the variable keeps
// its old 7, so a caller has to preset it with its own failure value; -1 is returned for the
// missing file.
TEST(SysfsNumbers, GenericParseReportsOnlyWhetherThereWasText)
{
    FakeSysfsTree tree;
    tree.file("/sys/g/hex", "0x1f\n");
    tree.file("/sys/g/junk", "junk\n");
    unsigned value = 7;
    EXPECT_EQ(_get_sysfs_numeric("/sys/g/hex", "%x", &value), 0);
    EXPECT_EQ(value, 0x1Fu);
    value = 7;
    EXPECT_EQ(_get_sysfs_numeric("/sys/g/junk", "%x", &value), 0);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(_get_sysfs_numeric("/sys/g/missing", "%x", &value), -1);
}

TEST(ReadFile, WholeFileTerminatedWithAStepOfRoomBehind)
{
    FakeSysfsTree tree;
    // The sizes lie around the step of 2048: 2047 bytes and the terminator fill one step exactly,
    // 2048 bytes need one byte more, and 5000 take several steps.
    for (std::size_t size : { 0, 1, 2047, 2048, 5000 }) {
        std::string content;
        // The letters repeat every 26 bytes, which does not divide 2048: offset 2048 holds 'u',
        // not 'a'. A step stored at the wrong place would thus show in the comparison.
        for (std::size_t i = 0; i < size; ++i)
            content += static_cast<char>('a' + i % 26);
        std::string path = "/proc/f" + std::to_string(size);
        tree.file(path, content);
        Owned<FileBuffer> block(ReadFile(path.c_str()));
        ASSERT_NE(block, nullptr) << size;
        ASSERT_EQ(block->length, size);
        EXPECT_EQ(std::string(block->data, size), content);
        EXPECT_EQ(block->data[size], '\0');
        // The allocator may round a block up, so this is a lower bound. For 5000 bytes of content
        // it asks for 7048 bytes behind the header.
        EXPECT_GE(malloc_usable_size(block.get()), sizeof(FileBuffer) + size + 2048) << size;
    }
    EXPECT_EQ(ReadFile("/proc/missing"), nullptr);
    EXPECT_EQ(ReadFile(nullptr), nullptr);
}

// A line counts once its line feed is found, so "a\nb" gives "a" and the unfinished "b" is
// dropped. An empty file still gives a result, with a count of 0, whereas a missing file gives
// null.
TEST(ReadFileLines, LinesEndAtLineFeedsAndTheSplitAtTheFirstZero)
{
    FakeSysfsTree tree;
    struct Case {
        std::string content;
        std::vector<std::string> lines;
    } cases[] = {
        { "a\nb", { "a" } },
        { "a\nb\n", { "a", "b" } },
        { "", {} },
        { "no line feed", {} },
        { "\n\nlast\n", { "", "", "last" } },
        { std::string("x\n\0y\nz\n", 7), { "x" } },
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string path = "/proc/l" + std::to_string(n++);
        tree.file(path, c.content);
        FileLines* lines = ReadFileLines(path.c_str());
        ASSERT_NE(lines, nullptr);
        // The result consists of two allocations, the FileLines and the block it names. Both get
        // an owner before the next assertion, which may leave the test early.
        Owned<FileBuffer> block(lines->block);
        Owned<FileLines> hold(lines);
        ASSERT_EQ(lines->count, c.lines.size()) << path;
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(lines->lines[i], c.lines[i]) << path << " line " << i;
    }
    EXPECT_EQ(ReadFileLines("/proc/missing"), nullptr);
}

// The first number is in seconds, so 12.34 becomes 1234 and the second number is ignored. A
// missing file and text without a number both give 0.
TEST(Uptime, HundredthsFromTheUptimeFile)
{
    FakeSysfsTree tree;
    EXPECT_EQ(uptime(), 0u);
    tree.file("/proc/uptime", "12.34 56.78\n");
    EXPECT_EQ(uptime(), 1234u);
    tree.file("/proc/uptime", "garbage\n");
    EXPECT_EQ(uptime(), 0u);
}

TEST(ElapsedTime, BorrowsMicrosecondsAndWrapsIn32Bits)
{
    tyx::test::FakeClock clock(0);
    etime_rec rec {};
    clock.setTimeOfDay({ 100, 900000 });
    init_etime(&rec);
    clock.setTimeOfDay({ 102, 400000 });
    // From 100.9 s to 102.4 s the microseconds go down, so one second is borrowed: 1 s and 500000
    // microseconds make 1500 ms.
    EXPECT_EQ(get_etime(&rec), 1500u);
    // The call also stores the time it read as the new start. The next call therefore measures
    // from 102.4 s, not from init_etime.
    EXPECT_EQ(rec.last.tv_sec, 102);
    EXPECT_EQ(rec.last.tv_usec, 400000);
    clock.setTimeOfDay({ 102, 400250 });
    EXPECT_EQ(get_uetime(&rec), 250u);
    // About 49.7 days of milliseconds and 71.6 minutes of microseconds fill
    // 32 bits.
    clock.setTimeOfDay({ 102 + 4294968, 400250 });
    // 4294968 s are 4294968000 ms, and taking off 2^32 = 4294967296 leaves 704.
    EXPECT_EQ(get_etime(&rec), 704u);
    clock.setTimeOfDay({ 102 + 4294968 + 4295, 400250 });
    // The cast does the same wrap for the expected value: 4295000000 - 4294967296 = 32704.
    EXPECT_EQ(get_uetime(&rec), static_cast<uint32_t>(4295000000ULL));
}

// The two PCI filters differ on port service names: pci_select keeps "0000:00:1c.0:pcie001",
// pci_dev_filter wants the bare address. Both refuse an address without its function digit.
TEST(DirectoryFilters, NamesEachFilterKeeps)
{
    struct Case {
        int (*filter)(const dirent*);
        const char* name;
        bool kept;
    } cases[] = {
        { file_select, ".", false },
        { file_select, "..", false },
        { file_select, ".hidden", true },
        { file_select, "eth0", true },
        { pci_select, "0000:03:00.0", true },
        { pci_select, "0000:00:1c.0:pcie001", true },
        { pci_select, "pci0000:00", false },
        { pci_select, "0000:03:00", false },
        { proc_select, "1234", true },
        { proc_select, "0", false },
        { proc_select, "self", false },
        { pci_dev_filter, "0000:03:00.0", true },
        { pci_dev_filter, "0000:00:1c.0:pcie001", false },
        { pci_dev_filter, "pci0000:00", false },
        { pci_dev_filter, "power", false },
        { pci_dev_filter, "0000:03:00", false },
    };
    for (const auto& c : cases) {
        dirent e = entry(c.name);
        EXPECT_EQ(c.filter(&e) != 0, c.kept) << c.name;
    }
}

TEST(DirectoryFilters, EthernetInterfacesHaveSixByteAddressesAndPathsAreNeverCut)
{
    FakeSysfsTree tree;
    tree.file("/sys/class/net/eth1/addr_len", "6\n");
    tree.file("/sys/class/net/lo/addr_len", "0\n");
    // A name whose path would be cut after "/addr": a file there must not
    // make it an Ethernet interface.
    const std::string longName(235, 'n');
    // The shortened path has 15 + 235 + 5 = 255 characters, the full one with "/addr_len" has 259.
    // A buffer of 256 bytes would hold just the shortened one and find this 6.
    tree.file("/sys/class/net/" + longName + "/addr", "6\n");
    for (auto [name, kept] :
        { std::pair { "eth1", true }, { "lo", false }, { "ib0", false }, { "..", false } }) {
        dirent e = entry(name);
        EXPECT_EQ(enet_select(&e) != 0, kept) << name;
    }
    dirent e = entry(longName);
    EXPECT_EQ(enet_select(&e), 0);
}

// The second interface below a device gets its position, 2. The first one falls back on the last
// digit of the link target: function 1 gives 2 for eth0, function 3 gives 4 for eth7. Without a
// device link the result is -1.
TEST(NicPort, PositionAmongTheDevicesInterfacesOrItsPciFunction)
{
    FakeSysfsTree tree;
    const std::string twoPorts = "/sys/devices/pci0000:00/0000:00:1c.0/0000:03:00.1";
    tree.directory(twoPorts + "/net/eth0");
    tree.directory(twoPorts + "/net/eth1");
    tree.link("/sys/class/net/eth0/device", "../../../devices/pci0000:00/0000:00:1c.0/0000:03:00.1");
    tree.link("/sys/class/net/eth1/device", "../../../devices/pci0000:00/0000:00:1c.0/0000:03:00.1");
    const std::string alone = "/sys/devices/pci0000:00/0000:00:1d.0/0000:04:00.3";
    tree.directory(alone + "/net/eth7");
    tree.link("/sys/class/net/eth7/device", "../../../devices/pci0000:00/0000:00:1d.0/0000:04:00.3");
    tree.directory("/sys/devices/virtual/x/net/veth9");
    tree.link("/sys/class/net/veth9/device", "../../../devices/virtual/x");
    tree.directory("/sys/class/net/lo");

    EXPECT_EQ(get_nic_port("eth1"), 2);
    // The first of two, and the only one: the function digit + 1.
    EXPECT_EQ(get_nic_port("eth0"), 2);
    EXPECT_EQ(get_nic_port("eth7"), 4);
    // A link target that does not end in a digit counts as function 0.
    EXPECT_EQ(get_nic_port("veth9"), 1);
    EXPECT_EQ(get_nic_port("lo"), -1);
    EXPECT_EQ(get_nic_port("eth9"), -1);
}

TEST(NicPort, ADeviceLinkThatFillsTheTargetBufferCountsAsUnread)
{
    FakeSysfsTree tree;
    // A target of more than 1024 characters whose 1024th is a digit: read
    // cut, it would pass for function 5.
    std::string below;
    // Four rounds of 201 characters give 804, in components short enough for a file name. With the
    // 17 characters of the prefix, 202 more reach index 1023, where the '5' has to stand.
    while (below.size() < 800)
        below += std::string(200, 'p') + "/";
    below += std::string(1023 - std::string("../../../devices/").size() - below.size(), 'q') + "50000:04:00.3";
    const std::string target = "../../../devices/" + below;
    ASSERT_EQ(target[1023], '5');
    tree.directory("/sys/devices/" + below + "/net/eth8");
    tree.link("/sys/class/net/eth8/device", target);
    // A cut target would give 5 + 1 = 6 and a complete one 3 + 1 = 4. The expected 1 is function
    // 0, the value for a link that could not be read.
    EXPECT_EQ(get_nic_port("eth8"), 1);
}

}  // namespace
