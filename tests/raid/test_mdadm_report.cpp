/*
 * Checks how the text printed by mdadm becomes a table of controller and version rows, and how a
 * PCI address is then turned into a firmware version. The parsing tests feed report texts straight
 * to fillPlatformTable() and lookupPlatformVersion(), whose rows and results point into the
 * caller's buffer. The MdadmLookup tests go through getFirmwareVersionFromMdadm(), which finds the
 * tool, runs it and keeps the outcome for the whole process. That kept outcome is why these tests
 * reset the state around each case and count the commands that were run.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "raid/MdadmPlatformReport.h"
#include "tests/raid/LewisburgFixture.h"
#include "tests/support/FakeCommandRunner.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace tyx::test;
using Rows = std::vector<std::pair<std::string, std::string>>;

// Takes the report by value because the parser needs a writable buffer and the table points into
// it. The rows are copied into strings before that buffer goes away.
Rows rowsOf(std::string report)
{
    tyx::mdadm::PlatformTable table = tyx::mdadm::fillPlatformTable(report.data());
    Rows rows;
    for (uint64_t i = 0; i < table.count; ++i)
        rows.emplace_back(table.rows[i].controller, table.rows[i].version);
    return rows;
}

// Gives each pair its own number: pair i has version 1.i and device 10 + i, so a row shows which
// pair it came from.
std::string pairs(int count)
{
    std::string report;
    for (int i = 0; i < count; ++i)
        report += "Version : 1." + std::to_string(i)
            + "\nController : /pci0000:00/0000:00:" + std::to_string(10 + i) + ".0\n";
    return report;
}

TEST(MdadmReport, VersionAndControllerLinesPairUp)
{
    const std::string longPath(300, 'p');
    struct Case {
        const char* what;
        std::string report;
        Rows rows;
    };
    // A marker includes exactly one blank after its colon, and the value is the rest of the line.
    // So "Version :  5.1 Version : x" yields " 5.1 Version : x", with the second blank kept. A row
    // is complete only when a controller follows a version; until then a repeated version does not
    // replace the first.
    const std::vector<Case> cases = {
        { "two platforms", twoPlatformReport,
            { { "/sys/devices/pci0000:00/0000:00:17.0 (SATA)", "6.2.0.1034" },
                { "/sys/devices/pci0000:00/0000:00:11.5 (SATA)", "6.2.0.1047" } } },
        { "two versions, one controller: the first version",
            "Version : 5.1\nVersion : 5.2\nController : /0000:00:17.0\n", { { "/0000:00:17.0", "5.1" } } },
        { "one version, two controllers: the first controller",
            "Version : 5.1\nController : /0000:00:17.0\nController : /0000:00:11.5\n",
            { { "/0000:00:17.0", "5.1" } } },
        { "a controller before any version is passed over",
            "Controller : /0000:00:11.5\nVersion : 5.1\nController : /0000:00:17.0\n",
            { { "/0000:00:17.0", "5.1" } } },
        { "nothing after the marker: an empty version", "Version : \nController : /0000:00:17.0\n",
            { { "/0000:00:17.0", "" } } },
        { "the rest of the line as it stands, after the first marker",
            "  Version :  5.1 Version : x\n Controller : a Controller : b",
            { { "a Controller : b", " 5.1 Version : x" } } },
        { "empty lines and other lines drop out",
            "\n\nPlatform : x\nVersion : 5.1\n\n\nPort0 : y\nController : c\n\n", { { "c", "5.1" } } },
        { "a line longer than a read piece", "Version : 7\nController : " + longPath + "\n",
            { { longPath, "7" } } },
        { "a version without its controller", "Version : 5.1\n", {} },
        { "no output", "", {} },
        { "markers need their blanks", "Version: 5.1\nController: c\nVersion :5.2\n", {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(rowsOf(c.report), c.rows) << c.what;

    // The table holds ten rows. Of twelve pairs, numbered 0 to 11, the last two are dropped
    // without disturbing earlier rows, so the last row is pair 9: version 1.9 at device 19.
    Rows ten = rowsOf(pairs(12));
    ASSERT_EQ(ten.size(), 10u);
    EXPECT_EQ(ten.back(), (std::pair<std::string, std::string>("/pci0000:00/0000:00:19.0", "1.9")));
}

TEST(MdadmReport, LookupIsBySubstringOfTheControllerText)
{
    std::string report = twoPlatformReport;
    tyx::mdadm::PlatformTable table = tyx::mdadm::fillPlatformTable(report.data());
    const char* found = tyx::mdadm::lookupPlatformVersion(table, "0000:00:11.5");
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found, "6.2.0.1047");
    // The result points into the parsed text.
    EXPECT_GE(found, report.data());
    EXPECT_LT(found, report.data() + report.size());
    EXPECT_STREQ(tyx::mdadm::lookupPlatformVersion(table, "0000:00:17.0"), "6.2.0.1034");
    EXPECT_EQ(tyx::mdadm::lookupPlatformVersion(table, "0000:00:1f.2"), nullptr);
    EXPECT_EQ(tyx::mdadm::lookupPlatformVersion(tyx::mdadm::PlatformTable {}, "0000:00:17.0"), nullptr);

    // The first row that names the location wins.
    std::string twice = "Version : 1\nController : /0000:00:17.0\nVersion : 2\nController : /0000:00:17.0\n";
    // The table now points into twice, so that string has to outlive the lookup below.
    table = tyx::mdadm::fillPlatformTable(twice.data());
    EXPECT_STREQ(tyx::mdadm::lookupPlatformVersion(table, "0000:00:17.0"), "1");
}

// The process-wide lookup: the tool found through the file-access seam, its
// command through the command runner.
class MdadmLookup : public ::testing::Test {
protected:
    // The lookup's outcome outlives a test, so it is cleared before and after; otherwise one
    // test's report would answer the next.
    void SetUp() override { tyx::resetLewisburgForTest(); }
    void TearDown() override { tyx::resetLewisburgForTest(); }
    std::string lookup(const std::string& pci)
    {
        const char* version = getFirmwareVersionFromMdadm(pci);
        // A null result gets a text of its own, since a std::string cannot be built from null and
        // an empty version is a valid answer.
        return version == nullptr ? "(none)" : version;
    }

    LogCapture log { "Info", true };
    FakeSysfsTree tree;
    FakeCommandRunner shell;
};

TEST_F(MdadmLookup, TheReportIsReadOnceFromTheFirstToolFound)
{
    toolFile(tree, "/usr/sbin/mdadm");
    toolFile(tree, "/sbin/mdadm");
    // The answer comes with 0x100 in place of the default, and its output must be used all the
    // same.
    shell.answer(mdadmCommand, twoPlatformReport, 0x100);
    EXPECT_EQ(lookup(intelPci), "6.2.0.1034");
    EXPECT_EQ(lookup("0000:00:11.5"), "6.2.0.1047");
    EXPECT_EQ(lookup("0000:00:1f.2"), "(none)");
    // Three lookups, one of them without a match, cost a single command, and the tool in /sbin is
    // not tried.
    EXPECT_EQ(shell.commands(), std::vector<std::string> { mdadmCommand });
    EXPECT_TRUE(log.hasLine("[DEBUG]", std::string("STOR_LB: mdadm output:\n") + twoPlatformReport + "\n\n"));
}

TEST_F(MdadmLookup, TheSecondPathServesWhenTheFirstCannotBeRun)
{
    toolFile(tree, "/usr/sbin/mdadm", false);
    toolFile(tree, "/sbin/mdadm");
    shell.answer(sbinMdadmCommand, twoPlatformReport);
    EXPECT_EQ(lookup(intelPci), "6.2.0.1034");
    EXPECT_EQ(shell.commands(), std::vector<std::string> { sbinMdadmCommand });
}

TEST_F(MdadmLookup, WithoutTheToolNothingIsLookedForAgain)
{
    EXPECT_EQ(lookup(intelPci), "(none)");
    EXPECT_EQ(log.count("STOR_LB: Unable to find mdadm at standard locations.\n"), 1u);
    // The tool appears only after the first search failed. That failure is remembered, so neither
    // a second search message nor a command follows.
    toolFile(tree, "/usr/sbin/mdadm");
    shell.answer(mdadmCommand, twoPlatformReport);
    EXPECT_EQ(lookup(intelPci), "(none)");
    EXPECT_EQ(log.count("STOR_LB: Unable to find mdadm at standard locations.\n"), 1u);
    EXPECT_TRUE(shell.commands().empty());
}

TEST_F(MdadmLookup, AFailedStartIsTriedAgainAnEmptyReportIsNot)
{
    toolFile(tree, "/usr/sbin/mdadm");
    shell.failToStart(mdadmCommand);
    EXPECT_EQ(lookup(intelPci), "(none)");
    EXPECT_TRUE(log.hasLine("[ERROR]", std::string("STOR_LB: popen(") + mdadmCommand + ") failed: 24\n"));
    // The failed start was not remembered, so this lookup runs the command again. Its output has
    // no rows, but it counts as the final report: the good answer set next is never fetched.
    shell.answer(mdadmCommand, "mdadm: no platform found\n", 0x100);
    EXPECT_EQ(lookup(intelPci), "(none)");
    shell.answer(mdadmCommand, twoPlatformReport);
    EXPECT_EQ(lookup(intelPci), "(none)");
    // Three lookups, two commands: the failed start and the report without platforms.
    EXPECT_EQ(shell.commands().size(), 2u);
}

}  // namespace
