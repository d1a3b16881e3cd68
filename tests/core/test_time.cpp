/*
 * Checks the time texts, stamp parsing, boot and shutdown lookups and storage sync of tyxUtils
 * against a scripted clock and command runner. The fixture puts the process in UTC before each of
 * its tests, because texts and parsed stamps depend on local time. Lookup tests script the output
 * of an exact shell command, let tyxUtils run it, and compare the results with the two epoch
 * constants. Output variables start at 7, so a value left alone can be told from one set to 0.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "core/tyxUtils.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeCommandRunner.h"
#include "tests/support/LogCapture.h"

namespace {

constexpr std::time_t jan5_030405 = 1704423845;   // 2024-01-05 03:04:05 UTC
constexpr std::time_t dec18_173140 = 1734543100;  // 2024-12-18 17:31:40 UTC

// tail -2 prints the older match first, so the first line of output is the previous boot and the
// second the latest.
const std::string bootCommand
    = "grep \"Host has booted\" /var/log/vmksummary.log | tail -2 | awk '{print $1}'";
const std::string shutdownCommand
    = "grep \"Host is rebooting\" /var/log/vmksummary.log | tail -1 | awk '{print $1}'";

class TimeTest : public ::testing::Test {
protected:
    void SetUp() override { useZone("UTC"); }
    // TZ and the C library's zone are shared by the whole process. tzset takes up the new value at
    // once, as localtime_r need not reread TZ. A test may switch zones without undoing it, since
    // SetUp puts the next one back to UTC.
    static void useZone(const char* zone)
    {
        setenv("TZ", zone, 1);
        tzset();
    }

    tyx::test::FakeClock clock { jan5_030405 };
    tyx::test::LogCapture log;
    tyxUtils utils;
};

TEST_F(TimeTest, EventAndLogDateTexts)
{
    EXPECT_EQ(utils.getTime(), "2024-01-05 03:04:05");
    // A one-digit day is neither zero-filled nor padded: "Jan 5", not "Jan 05".
    EXPECT_EQ(utils.getDateTime(), "Jan 5 03:04:05");
    clock.set(dec18_173140);
    EXPECT_EQ(utils.getTime(), "2024-12-18 17:31:40");
    EXPECT_EQ(utils.getDateTime(), "Dec 18 17:31:40");
    EXPECT_EQ(utils.getTimeZone(), "UTC");
}

TEST_F(TimeTest, ToEpocNeedsMoreThanNineteenCharacters)
{
    // This stamp has exactly 19 characters and gives 0. A twentieth is enough, whether it is a Z
    // or a blank.
    EXPECT_EQ(utils.toEpoc("2024-01-05 03:04:05"), 0);
    EXPECT_TRUE(log.contains("[DEBUG] "));
    EXPECT_TRUE(log.contains("TYX_UTILS: Invalid time stamp format.\n"));
    EXPECT_EQ(utils.toEpoc("2024-01-05T03:04:05Z"), jan5_030405);
    EXPECT_EQ(utils.toEpoc("2024-12-18 17:31:40 "), dec18_173140);
}

TEST_F(TimeTest, ToEpocUsesTheStampsOwnDaylightSavingState)
{
    // The zone is one hour ahead of UTC in winter and two in summer. Stamps are read as local time
    // in spite of their Z, so noon in July is 10:00 UTC and 04:04:05 in January is 03:04:05 UTC.
    useZone("CET-1CEST,M3.5.0,M10.5.0/3");                        // now (January) is winter time
    EXPECT_EQ(utils.toEpoc("2024-07-01T12:00:00Z"), 1719828000);  // 10:00 UTC in summer time
    EXPECT_EQ(utils.toEpoc("2024-01-05T04:04:05Z"), jan5_030405);
}

TEST_F(TimeTest, DiffTimespecBorrowsFromSeconds)
{
    timespec result {};
    // 100 - 200 is negative, so a second is borrowed: 1000000100 - 200 = 999999900 nanoseconds and
    // 10 - 1 - 9 = 0 seconds.
    utils.diffTimespec({ 10, 100 }, { 9, 200 }, result);
    EXPECT_EQ(result.tv_sec, 0);
    EXPECT_EQ(result.tv_nsec, 999999900);
    utils.diffTimespec({ 10, 500 }, { 9, 200 }, result);
    EXPECT_EQ(result.tv_sec, 1);
    EXPECT_EQ(result.tv_nsec, 300);
}

TEST_F(TimeTest, BootTimesFromTheLastTwoBootLines)
{
    tyx::test::FakeCommandRunner shell;
    int64_t latest = 7;
    int64_t previous = 7;
    shell.answer(bootCommand, "2024-01-05T03:04:05Z\n2024-12-18T17:31:40Z\n");
    EXPECT_EQ(utils.fetchSystemBootTime(latest, previous), 0);
    EXPECT_EQ(previous, jan5_030405);
    EXPECT_EQ(latest, dec18_173140);

    // A lone line counts as the latest boot; previous is set to 0 instead of keeping the value
    // from the lookup above.
    shell.answer(bootCommand, "2024-01-05T03:04:05Z\n");
    EXPECT_EQ(utils.fetchSystemBootTime(latest, previous), 0);
    EXPECT_EQ(previous, 0);
    EXPECT_EQ(latest, jan5_030405);

    latest = previous = 7;
    // No output still counts as success: previous becomes 0, while latest keeps its value.
    shell.answer(bootCommand, "");
    EXPECT_EQ(utils.fetchSystemBootTime(latest, previous), 0);
    EXPECT_EQ(previous, 0);
    EXPECT_EQ(latest, 7);
    // Three lookups ran the command three times, so no answer came from an earlier call.
    EXPECT_EQ(shell.commands(), std::vector<std::string>(3, bootCommand));
}

TEST_F(TimeTest, ShutdownTimeFromTheLastRebootLine)
{
    tyx::test::FakeCommandRunner shell;
    int64_t time = 7;
    shell.answer(shutdownCommand, "");
    EXPECT_EQ(utils.fetchSystemShutdownTime(time), 0);
    EXPECT_EQ(time, 7);
    shell.answer(shutdownCommand, "2024-12-18T17:31:40Z\n");
    EXPECT_EQ(utils.fetchSystemShutdownTime(time), 0);
    EXPECT_EQ(time, dec18_173140);
}

TEST_F(TimeTest, LookupFailuresLeaveValuesAndWarn)
{
    tyx::test::FakeCommandRunner shell;
    int64_t latest = 7;
    int64_t previous = 7;
    int64_t time = 7;
    // 0x100 is the wait status of a command that exited with 1. Its output is well formed, yet it
    // must not reach the variables.
    shell.answer(bootCommand, "2024-01-05T03:04:05Z\n", 0x100);
    shell.failToStart(shutdownCommand);
    EXPECT_EQ(utils.fetchSystemBootTime(latest, previous), -1);
    EXPECT_EQ(utils.fetchSystemShutdownTime(time), -1);
    // 7 + 7 + 7: none of the three was touched.
    EXPECT_EQ(latest + previous + time, 21);
    EXPECT_TRUE(log.contains("[WARNING] "));
    EXPECT_TRUE(log.contains("TYX_UTILS: Error occurred in gathering system boot time information.\n"));
    EXPECT_TRUE(
        log.contains("TYX_UTILS: Error occurred in gathering system last shutdown time information.\n"));
}

TEST_F(TimeTest, PersistentStorageSyncReportsTheRawWaitStatus)
{
    tyx::test::FakeCommandRunner shell;
    const std::string sync = "/bin/vim-cmd hostsvc/firmware/sync_config";
    struct Case {
        int result;
        const char* expected;  // nullptr: nothing logged
    };
    // The status is logged in hex as it came, so exit code 2 shows as 0x200. For -1 there is no
    // status, and the errno number and text are logged instead.
    const Case cases[] = {
        { 0, nullptr },
        { 0x100, "Failed to synchronize persistent storage. (0x100)\n" },
        { 0x200, "Failed to synchronize persistent storage. (0x200)\n" },
        { -1, "Failed to synchronize persistent storage: [10] - [No child processes]\n" },
    };
    for (const auto& c : cases) {
        log.clear();
        shell.onRun(sync, c.result);
        utils.synchronizePersistentStorage();
        if (c.expected == nullptr)
            EXPECT_TRUE(log.lines().empty());
        else
            EXPECT_TRUE(log.contains(c.expected)) << log.text();
    }
    EXPECT_EQ(shell.commands().back(), sync);
}

TEST(TimeQuiet, PersistentStorageSyncWarnsOnlyAtWarningLevel)
{
    // Capturing at level Error hides the warning that the same 0x100 result logs in the test
    // above.
    tyx::test::LogCapture log("Error");
    tyx::test::FakeCommandRunner shell;
    shell.onRun("/bin/vim-cmd hostsvc/firmware/sync_config", 0x100);
    tyxUtils().synchronizePersistentStorage();
    EXPECT_TRUE(log.lines().empty());
}

TEST(BootTime, StoredForEveryObject)
{
    // Each tyxUtils() is a new object. The boot time set through one is read through another,
    // while the refresh interval belongs to its own object and is 0 in a new one.
    tyxUtils().setSystemCurrentBootTime(1234);
    EXPECT_EQ(tyxUtils().getSystemCurrentBootTime(), 1234);
    tyxUtils own;
    own.setCacheRefreshTimeInterval(60);
    EXPECT_EQ(own.getCacheRefreshTimeInterval(), 60);
    EXPECT_EQ(tyxUtils().getCacheRefreshTimeInterval(), 0);
}

}  // namespace
