/*
 * Checks which host events follow a boot, and how the file with the start and stop times is read
 * and rewritten. One table tests decideBootEvents alone; the fixture runs HostResourceManager in a
 * temporary install root, with fakes for clock, shell and host and a capture of what is sent. A
 * run of genOSBootLogic waits, sends the events the file calls for, copies current_start to
 * last_start and ends with a sync command. The file is rewritten by a run, so each case has to
 * prepare it anew.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <json/json.h>

#include "core/internal/PlatformCheckSeam.h"
#include "core/internal/UtilsStateSeam.h"
#include "core/tyxUtils.h"
#include "daemon/internal/AggregatorSeam.h"
#include "resources/BootDecision.h"
#include "resources/HostResourceManager.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeCommandRunner.h"
#include "tests/support/FakeHostApi.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RmcTransferCapture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using tyx::test::readFile;

const std::string syncCommand = "/bin/vim-cmd hostsvc/firmware/sync_config";

// The later of last start and last stop decides: a later stop means an orderly shutdown (359), a
// later start means a crash (360), and 356 follows either. The boot must be newer than that later
// time. With 2000 and 3000, boot 5000 gives events while boot 3000, being equal, gives none. A
// last start of 0, or equal times, gives neither events nor text.
TEST(BootDecision, Table)
{
    struct Case {
        int64_t boot, lastStart, lastStop;
        std::vector<int> events;
        // Null when nothing is to be logged. EXPECT_STREQ accepts two null pointers as equal but
        // keeps null and "" apart.
        const char* debugText;
    };
    const Case cases[] = {
        { 5000, 0, 0, {}, nullptr },  // first start ever
        { 5000, 0, 3000, {}, nullptr },
        { 5000, 2000, 3000, { 359, 356 }, "In gen OS boot logic.Last shutdown was graceful." },
        { 3000, 2000, 3000, {}, "TYX crashed in current boot so do nothing in point 2" },
        { 2500, 2000, 3000, {}, "TYX crashed in current boot so do nothing in point 2" },
        { 5000, 3000, 2000, { 360, 356 }, "In gen OS boot logic.Last shutdown was not-graceful." },
        { 3000, 3000, 2000, {}, "TYX crashed in current boot so do nothing in point 3" },
        { 5000, 3000, 0, { 360, 356 }, "In gen OS boot logic.Last shutdown was not-graceful." },
        { 5000, 3000, 3000, {}, nullptr },
        { 5000, -1, -2, { 360, 356 }, "In gen OS boot logic.Last shutdown was not-graceful." },  // signed
    };
    for (const Case& c : cases) {
        tyx::BootEvents decision = tyx::decideBootEvents(c.boot, c.lastStart, c.lastStop);
        std::string where = "B " + std::to_string(c.boot) + " L " + std::to_string(c.lastStart) + " S "
            + std::to_string(c.lastStop);
        EXPECT_EQ(decision.events, c.events) << where;
        EXPECT_STREQ(decision.debugText, c.debugText) << where;
    }
}

class HostBootLogicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(root.file("vital"));
        platformCheckAccess::setInstallRoot(root.path());
        tyxUtils().setSystemCurrentBootTime(5000);
        // Before the first push: the host events must pass the gate.
        tyx::setInventorySentForTest(false);
        tyx::resetHostIdentityStateForTest();
        host.identity("VMkernel", "esx01", "7.0.3", "#1 SMP", "x86_64");
        host.interfaces({ { "vmk0", AF_INET, "10.20.30.40" } });
    }
    // The boot time and the install root live outside the fixture and would carry over into the
    // next test.
    void TearDown() override
    {
        tyxUtils().setSystemCurrentBootTime(0);
        platformCheckAccess::setInstallRoot("");
    }

    std::string bookkeeping() const { return root.file("vital/korvTYXStartStop.txt"); }
    // ID and Source of every delivered event document, checking that none
    // carries a location or variable data.
    std::vector<std::string> delivered() const
    {
        std::vector<std::string> events;
        for (const std::string& payload : rmc.payloads("MPEventGen")) {
            Json::Value document;
            EXPECT_TRUE(Json::Reader().parse(payload, document)) << payload;
            EXPECT_FALSE(document.isMember("PhysicalLocation")) << payload;
            EXPECT_FALSE(document.isMember("VariableData")) << payload;
            // Gives text such as "359 TYX", so one comparison covers both the number and the
            // sender.
            events.push_back(std::to_string(document["ID"].asInt()) + " " + document["Source"].asString());
        }
        return events;
    }
    std::string temporary() const { return root.file("vital/korvTYXStartStoptmp.txt"); }
    void prepare(const std::string& content) const { root.write("vital/korvTYXStartStop.txt", content); }

    tyx::test::TempDir root;
    tyx::test::LogCapture log;
    // Later than the boot time of 5000 set above, and equal to the current_start used in the event
    // cases.
    tyx::test::FakeClock clock { 6000 };
    tyx::test::FakeCommandRunner shell;
    tyx::test::FakeHostApi host;
    tyx::test::RmcTransferCapture rmc;
    // Declared last, so it is built after the fakes and destroyed before them.
    HostResourceManager manager;
};

TEST_F(HostBootLogicTest, BootEventsFromTheBookkeepingFile)
{
    struct Case {
        const char* name;
        int64_t boot;
        std::string file;
        std::vector<std::string> events;
    };
    // The order of the keys differs between cases on purpose: values are found by key, not by
    // line.
    const Case cases[] = {
        { "FirstStart", 5000, "current_start 6000\nlast_start 0\nlast_stop 0\n", {} },
        { "RebootAfterOrderlyStop", 5000, "last_start 2000\nlast_stop 3000\ncurrent_start 6000\n",
            { "359 TYX", "356 TYX" } },
        { "RestartWithoutReboot", 2500, "last_start 2000\nlast_stop 3000\ncurrent_start 6000\n", {} },
        { "RebootAfterCrash", 5000, "current_start 6000\nlast_start 3000\nlast_stop 2000\n",
            { "360 TYX", "356 TYX" } },
        { "CrashWithinTheBoot", 3000, "current_start 6000\nlast_start 3000\nlast_stop 2000\n", {} },
        { "NoFile", 5000, "", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The run before may have left a rewritten file. An empty `file` stands for no file at
        // all, not for an empty one.
        std::filesystem::remove(bookkeeping());
        if (!c.file.empty())
            prepare(c.file);
        tyxUtils().setSystemCurrentBootTime(c.boot);
        size_t before = rmc.commands().size();
        manager.genOSBootLogic();
        std::vector<std::string> events = delivered();
        // delivered() returns the events of all cases so far, so those sent before this run are
        // dropped. This relies on one captured command per event: after the orderly stop `before`
        // is 2, and two entries go.
        events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(events, c.events);
    }
    // The log gathers over all cases, so both texts can be looked for once at the end.
    EXPECT_TRUE(log.contains("HOST_RM: In gen OS boot logic.Last shutdown was graceful.\n"));
    EXPECT_TRUE(log.contains("HOST_RM: In gen OS boot logic.Last shutdown was not-graceful.\n"));
}

TEST_F(HostBootLogicTest, TestEventComesFromTheCli)
{
    manager.generateTestEvent(359);
    EXPECT_EQ(delivered(), std::vector<std::string> { "359 TYX-CLI" });
    // The wait belongs to the boot logic; a test event goes out at once.
    EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(HostBootLogicTest, ReadStartupValue)
{
    // Words, not lines: the first word equal to the key, then the leading digits of the next word.
    prepare("xlast_start 7\nlast_start\n12abc last_start 400\ncurrent_start -5\nlast_stop none\n");
    // "xlast_start" is a different word, so its 7 is passed over. The value may stand on the next
    // line, "12abc" yields 12, and the first match wins over the later 400.
    EXPECT_EQ(manager.readStartupValue("last_start"), 12);
    EXPECT_EQ(manager.readStartupValue("current_start"), -5);
    // A value without digits reads as 0, just like a missing key or a stored 0, so callers cannot
    // tell the three apart.
    EXPECT_EQ(manager.readStartupValue("last_stop"), 0);
    EXPECT_EQ(manager.readStartupValue("nothing"), 0);
    EXPECT_TRUE(log.contains("HOST_RM: content to match =last_start\n"));
    EXPECT_TRUE(log.contains("HOST_RM: Successful in opening tyx startup file\n"));
    EXPECT_TRUE(log.contains("HOST_RM: Found a match 12\n"));
    EXPECT_FALSE(log.contains("[ERROR]"));
}

TEST_F(HostBootLogicTest, RewriteMovesTheCurrentStartToLastStart)
{
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    // Only the value of last_start changes, and a current_start of 0 leaves even that as it was.
    // The order of the lines is kept, and the last case shows that a missing final newline is
    // added.
    const Case cases[] = {
        { "FirstStart", "current_start 6000\nlast_start 0\nlast_stop 0\n",
            "current_start 6000\nlast_start 6000\nlast_stop 0\n" },
        { "OrderKept", "current_start 500\nlast_start 400\nlast_stop 300\n",
            "current_start 500\nlast_start 500\nlast_stop 300\n" },
        { "NoCurrentStart", "current_start 0\nlast_start 400\nlast_stop 300",
            "current_start 0\nlast_start 400\nlast_stop 300\n" },
    };
    tyxUtils().setSystemCurrentBootTime(100);  // before every run: no event
    for (const Case& c : cases) {
        prepare(c.before);
        // Left over from an interrupted run, so to speak: its text must not end up in the result,
        // and the file must be gone afterwards.
        root.write("vital/korvTYXStartStoptmp.txt", "stale\n");
        manager.genOSBootLogic();
        EXPECT_EQ(readFile(bookkeeping()), c.after) << c.name;
        EXPECT_FALSE(std::filesystem::exists(temporary())) << c.name;
    }
    // Every run sleeps 20 seconds first and synchronises the host's storage last.
    EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::milliseconds>(3, 20s));
    EXPECT_EQ(shell.commands(), std::vector<std::string>(3, syncCommand));
    EXPECT_TRUE(rmc.commands().empty());
}

TEST_F(HostBootLogicTest, MissingFileSkipsTheRewriteButNotTheSync)
{
    manager.genOSBootLogic();
    EXPECT_TRUE(
        log.contains("[ERROR]") && log.contains("HOST_RM: Error occurred in opening tyx startup file\n"));
    // A missing file is reported but not created by the rewrite.
    EXPECT_FALSE(std::filesystem::exists(bookkeeping()));
    EXPECT_EQ(shell.commands(), std::vector<std::string> { syncCommand });
}

TEST_F(HostBootLogicTest, FailedRewriteKeepsTheFile)
{
    const std::string before = "current_start 500\nlast_start 400\nlast_stop 300\n";
    prepare(before);
    // A directory with something in it cannot be opened for writing or removed by a plain delete.
    // That makes the rewrite fail even for root, whom file permissions would not stop.
    std::filesystem::create_directories(temporary() + "/blocked");
    manager.genOSBootLogic();
    EXPECT_EQ(readFile(bookkeeping()), before);
    ASSERT_FALSE(shell.commands().empty());
    // Just the last command is compared, so the check holds whatever ran before the sync.
    EXPECT_EQ(shell.commands().back(), syncCommand);
}

}  // namespace
