/*
 * Checks the small text file in which the daemon records its current start, last start and last
 * stop. The first tests cover the functions that build or rewrite the text; the later ones go
 * through tyxStartFileOperations, where mode 0 records a start and mode 1 a stop. New content is
 * written to a temporary copy that then takes the place of the real file, so failures are expected
 * to leave the old content whole. A temporary install root, a fake clock and a fake uptime reader
 * make the paths and times predictable.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>

#include "core/internal/PlatformCheckSeam.h"
#include "core/tyxUtils.h"
#include "daemon/StartStopFile.h"
#include "daemon/internal/JobManagerSeam.h"
#include "daemon/tyxJobManager.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

using tyx::test::readFile;
namespace startstop = tyx::startstop;

constexpr std::time_t startTime = 1700000000;
// One day of uptime puts the expected boot time at 1700000000 - 86400 = 1699913600.
constexpr long uptimeSeconds = 86400;

int uptimeOneDay(struct sysinfo* info)
{
    info->uptime = uptimeSeconds;
    return 0;
}

// Mimics a failing sysinfo call. EFAULT is 14 on Linux, the number the log message is later
// checked for.
int uptimeFails(struct sysinfo*)
{
    errno = EFAULT;
    return -1;
}

TEST(StartStopRecords, Texts)
{
    EXPECT_EQ(
        startstop::firstStartRecord(1700000000), "current_start 1700000000\nlast_start 0\nlast_stop 0\n");
    // Starting from empty text must give the same record as a first start.
    EXPECT_EQ(startstop::startRecord("", 1700000000), startstop::firstStartRecord(1700000000));
    EXPECT_EQ(startstop::stopRecord(1700000000, 1700003600),
        "last_start 1700000000\nlast_stop 1700003600\ncurrent_start 0\n");
}

TEST(StartStopRecords, LineRewrites)
{
    struct Case {
        const char* name;
        std::string content;
        std::string start;      // startRecord(content, 500)
        std::string lastStart;  // lastStartRecord(content, 500)
    };
    // A key matches anywhere in a line and the whole line is replaced where it stands, which is
    // why xcurrent_starty also becomes a current_start line. Only startRecord adds missing keys;
    // lastStartRecord leaves empty text empty and at most ends the last line. The fragment last_st
    // does not contain last_start, so it stays and a full line is added after it.
    const Case cases[] = {
        { "AfterOrderlyStop", "last_start 400\nlast_stop 450\ncurrent_start 0\n",
            "last_start 400\nlast_stop 450\ncurrent_start 500\n",
            "last_start 500\nlast_stop 450\ncurrent_start 0\n" },
        { "AfterCrash", "current_start 300\nlast_start 200\nlast_stop 250\n",
            "current_start 500\nlast_start 200\nlast_stop 250\n",
            "current_start 300\nlast_start 500\nlast_stop 250\n" },
        { "EveryMatchingLine", "current_start 1\nxcurrent_starty\nlast_start 2\nlast_stop 3\n",
            "current_start 500\ncurrent_start 500\nlast_start 2\nlast_stop 3\n",
            "current_start 1\nxcurrent_starty\nlast_start 500\nlast_stop 3\n" },
        // A start cut short (a kill before its lines were on disk) is
        // completed: each key no line contains gets its line at the end.
        { "EmptyBecomesTheFirstStart", "", "current_start 500\nlast_start 0\nlast_stop 0\n", "" },
        { "PartialIsCompleted", "current_start 3\nlast_st",
            "current_start 500\nlast_st\nlast_start 0\nlast_stop 0\n", "current_start 3\nlast_st\n" },
        { "LastLineGetsNewline", "last_stop 7\nlast_start 1\ncurrent_start 3",
            "last_stop 7\nlast_start 1\ncurrent_start 500\n",
            "last_stop 7\nlast_start 500\ncurrent_start 3\n" },
        { "EmptyLinesKept", "\nlast_stop 7\n\n", "\nlast_stop 7\n\ncurrent_start 500\nlast_start 0\n",
            "\nlast_stop 7\n\n" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(startstop::startRecord(c.content, 500), c.start) << c.name;
        EXPECT_EQ(startstop::lastStartRecord(c.content, 500), c.lastStart) << c.name;
    }
    // With no current start the host's rewrite leaves the lines as they are.
    EXPECT_EQ(startstop::lastStartRecord("current_start 0\nlast_start 400", 0),
        "current_start 0\nlast_start 400\n");
}

class StartStopFileTest : public ::testing::Test {
protected:
    // The directory must exist beforehand, because recording a start does not create it.
    void SetUp() override
    {
        std::filesystem::create_directories(root.file("vital"));
        platformCheckAccess::setInstallRoot(root.path());
        tyx::setUptimeReaderForTest(uptimeOneDay);
    }
    void TearDown() override
    {
        // The reader and install root are set for the whole process, so they are put back before
        // another test runs.
        tyx::setUptimeReaderForTest(nullptr);
        platformCheckAccess::setInstallRoot("");
    }

    std::string bookkeeping() const { return root.file("vital/korvTYXStartStop.txt"); }
    std::string temporary() const { return root.file("vital/korvTYXStartStoptmp.txt"); }
    void prepare(const std::string& content) const { root.write("vital/korvTYXStartStop.txt", content); }
    // The job manager is a single shared object, so the start time it remembers carries over from
    // one call to the next.
    static void record(int mode) { tyxJobManager::getInstance()->tyxStartFileOperations(mode); }

    tyx::test::TempDir root;
    tyx::test::LogCapture log;
    tyx::test::FakeClock clock { startTime };
};

TEST_F(StartStopFileTest, PathsFollowTheStartupPrefix)
{
    EXPECT_EQ(startstop::filePath(), bookkeeping());
    EXPECT_EQ(startstop::tempPath(), temporary());
}

TEST_F(StartStopFileTest, FirstStartCreatesTheThreeLines)
{
    // A copy left behind by an earlier run must not end up in the new record, and it has to be
    // gone afterwards.
    root.write("vital/korvTYXStartStoptmp.txt", "stale copy\n");
    record(0);
    EXPECT_FALSE(std::filesystem::exists(temporary()));
    EXPECT_EQ(readFile(bookkeeping()), "current_start 1700000000\nlast_start 0\nlast_stop 0\n");
    EXPECT_TRUE(log.contains("[INFO]") && log.contains("Successful in creating a file"));
    // Recording a start also works out the boot time, as the current time minus the uptime.
    EXPECT_EQ(tyxUtils().getSystemCurrentBootTime(), startTime - uptimeSeconds);
}

TEST_F(StartStopFileTest, EmptyOrPartialFileGetsAWholeStartRecord)
{
    prepare("");
    record(0);
    EXPECT_EQ(readFile(bookkeeping()), "current_start 1700000000\nlast_start 0\nlast_stop 0\n");
    // The existing last_start is kept, the cut line stays as it is, and just the two missing keys
    // are added at the end.
    prepare("last_start 1600000000\nlast_st");
    record(0);
    EXPECT_EQ(
        readFile(bookkeeping()), "last_start 1600000000\nlast_st\ncurrent_start 1700000000\nlast_stop 0\n");
    EXPECT_FALSE(std::filesystem::exists(temporary()));
}

TEST_F(StartStopFileTest, FileThatCannotBeReadOrAppendedToIsReported)
{
    // A directory in place of the file makes opening it for writing fail even for root, whom file
    // permissions would not stop.
    std::filesystem::create_directories(bookkeeping());
    record(0);
    EXPECT_TRUE(log.contains("[ERROR]") && log.contains("Error opening the tyx startup file")) << log.text();
    EXPECT_TRUE(std::filesystem::is_directory(bookkeeping()));
}

TEST_F(StartStopFileTest, StartReplacesTheCurrentStartInPlace)
{
    prepare("last_start 1600000000\nlast_stop 1600003600\ncurrent_start 0\n");
    // The old copy holds a last_start line of its own, so adding to it instead of overwriting it
    // would show up in the result.
    root.write("vital/korvTYXStartStoptmp.txt", "stale copy\nlast_start 1\n");
    record(0);
    EXPECT_EQ(
        readFile(bookkeeping()), "last_start 1600000000\nlast_stop 1600003600\ncurrent_start 1700000000\n");
    EXPECT_FALSE(std::filesystem::exists(temporary()));
    EXPECT_FALSE(log.contains("Successful in creating a file"));
}

// The stop record is built from the start time held in memory, not from the file. The last_start 5
// written in between is therefore ignored and 1700000000 appears, with the stop 3600 seconds
// later.
TEST_F(StartStopFileTest, StopRecordReplacesWhateverTheFileHeld)
{
    record(0);
    prepare("garbage\nlast_start 5\nmore\n");
    clock.set(startTime + 3600);
    record(1);
    EXPECT_EQ(readFile(bookkeeping()), "last_start 1700000000\nlast_stop 1700003600\ncurrent_start 0\n");
    EXPECT_FALSE(std::filesystem::exists(temporary()));
}

// When the uptime cannot be read, an uptime of one second is assumed and the start goes on, giving
// a boot time of 1699999999.
TEST_F(StartStopFileTest, UptimeFailureTakesOneSecondBeforeTheStart)
{
    tyx::setUptimeReaderForTest(uptimeFails);
    record(0);
    EXPECT_EQ(tyxUtils().getSystemCurrentBootTime(), startTime - 1);
    EXPECT_TRUE(log.contains("Unable to fetch system Up Time - -1, 14 : Bad address")) << log.text();
}

TEST_F(StartStopFileTest, MissingDirectoryLeavesNoRecord)
{
    std::filesystem::remove_all(root.file("vital"));
    record(0);
    EXPECT_TRUE(log.contains("[ERROR]") && log.contains("Error opening the tyx startup file"));
    EXPECT_FALSE(std::filesystem::exists(bookkeeping()));
    record(1);  // lost silently
    EXPECT_FALSE(std::filesystem::exists(bookkeeping()));
}

// A copy that cannot be made, or a write that runs out of room, leaves the
// bookkeeping file as it was and no copy behind, for all three rewrites.
class BookkeepingFailureTest : public StartStopFileTest {
protected:
    static constexpr const char* original = "last_start 1600000000\nlast_stop 1600003600\ncurrent_start 0\n";

    void expectOriginalKept(const char* what)
    {
        EXPECT_EQ(readFile(bookkeeping()), original) << what;
        EXPECT_FALSE(std::filesystem::exists(temporary())) << what;
        // These failures are silent: neither a warning nor an error is logged, so the unchanged
        // file is the only sign of them.
        EXPECT_EQ(log.count("[WARNING]") + log.count("[ERROR]"), 0u) << what << log.text();
    }
};

TEST_F(BookkeepingFailureTest, CopyCannotBeCreated)
{
    prepare(original);
    // The entry inside keeps the directory from being removed as a simple leftover, so the copy
    // can neither be opened nor cleared out of the way.
    std::filesystem::create_directories(temporary() + "/blocked");
    EXPECT_FALSE(startstop::replaceFile(bookkeeping(), temporary(), "last_start 1\n"));
    record(0);
    record(1);
    // The shared check is not used here because it expects the temporary path to be gone, while
    // the blocking directory is still there.
    EXPECT_EQ(readFile(bookkeeping()), original);
    std::filesystem::remove_all(temporary());
}

TEST_F(BookkeepingFailureTest, WriteRunsOutOfRoom)
{
    prepare(original);
    // The file-size limit makes write() fail part-way (EFBIG), as a full disk would.
    struct sigaction ignore = {};
    struct sigaction previousAction = {};
    // By default SIGXFSZ ends the process. With the signal ignored, write() returns the error
    // instead.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previousAction), 0);
    struct rlimit previousLimit = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
    struct rlimit limit = previousLimit;
    // Twenty bytes is less than a start or stop record needs, so both rewrites run into the limit.
    // Only the soft limit is lowered, which allows it to be raised again later.
    limit.rlim_cur = 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

    // The result is stored and checked after the limit is lifted, since the limit applies to all
    // files the process writes.
    const bool replaced = startstop::replaceFile(bookkeeping(), temporary(), std::string(100, 'x'));
    record(0);
    expectOriginalKept("start record");
    clock.set(startTime + 60);
    record(1);
    expectOriginalKept("stop record");

    // The limit is lifted before the signal action is put back; in the other order an oversized
    // write in between could end the process.
    setrlimit(RLIMIT_FSIZE, &previousLimit);
    sigaction(SIGXFSZ, &previousAction, nullptr);
    EXPECT_FALSE(replaced);
    // The same write now succeeds, which shows that the limit alone caused the earlier failure.
    EXPECT_TRUE(startstop::replaceFile(bookkeeping(), temporary(), std::string(100, 'x')));
    EXPECT_EQ(readFile(bookkeeping()), std::string(100, 'x'));
}

}  // namespace
