/*
 * Checks Logger's line layout, its filtering by level, the choice between files and syslog, the
 * symbolic links and the backup of large logs. A test fills a LoggerSettings through the fixture,
 * constructs a Logger and then reads back the log file or the captured syslog. Construction
 * already does much of the work: it creates directories, opens files, makes links and may write
 * messages of its own. Tests therefore prepare the file system before it, and several clear the
 * capture after it. The clock and time zone are fixed, so that timestamps can be compared exactly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "core/Logger.h"
#include "tests/support/FakeClock.h"
#include "tests/support/SyslogCapture.h"
#include "tests/support/TempDir.h"

using CoreLogging::Logger;
using CoreLogging::LoggerSettings;
using tyx::test::readFile;

namespace {

constexpr std::time_t jan5_030405 = 1704423845;   // 2024-01-05 03:04:05 UTC
constexpr std::time_t dec18_173140 = 1734543100;  // 2024-12-18 17:31:40 UTC

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected clock times are in UTC and must hold on a machine in another zone; tzset
        // makes the C library take up the changed variable.
        setenv("TZ", "UTC", 1);
        tzset();
    }

    LoggerSettings settings(const std::string& main, const std::string& debug = "syslog")
    {
        LoggerSettings s;
        s.logLocation = main;
        s.debugLogLocation = debug;
        s.levelText = "Info";
        s.debugLogEnabled = true;
        s.linkDirectory = dir.file("tmp");
        s.backupDirectory = dir.file("backup_log");
        // The link directory is created but the backup directory is not; tests below rely on its
        // absence.
        std::filesystem::create_directories(s.linkDirectory);
        return s;
    }

    tyx::test::TempDir dir;
    tyx::test::SyslogCapture syslog;
    tyx::test::FakeClock clock { jan5_030405 };
};

// Line numbers are padded to three digits and cut after four: 7 becomes 007 and 12345 becomes
// 1234. Error, warning and info tags fill ten columns, while always and debug put one blank after
// the tag. The day of the month is not padded.
TEST_F(LoggerTest, FileLinesHaveDateTagPaddingLineNumberAndModule)
{
    std::string main = dir.file("log/tyx.log");
    std::string debug = dir.file("log/debug.log");
    Logger logger(settings(main, debug));
    logger.error("e", "MOD", 7);
    logger.warning("w", "MOD", 99);
    logger.info("i", "MOD", 100);
    logger.always("a", "MOD", 2474);
    // Moved after construction and the first four lines, so the debug line also shows that the
    // time is read anew and how a two-digit day looks.
    clock.set(dec18_173140);
    logger.debug("d", "DBG", 12345);
    EXPECT_EQ(readFile(main),
        "Jan 5 03:04:05 [ERROR]   007 MOD: e\n"
        "Jan 5 03:04:05 [WARNING] 099 MOD: w\n"
        "Jan 5 03:04:05 [INFO]    100 MOD: i\n"
        "Jan 5 03:04:05 [INFO] 2474 MOD: a\n");
    EXPECT_EQ(readFile(debug), "Dec 18 17:31:40 [DEBUG] 1234 DBG: d\n");
}

TEST_F(LoggerTest, SyslogTextsCarryPriorityByTagAndEndInNewline)
{
    // The mixed case is deliberate: "SysLog" must select syslog and not name a file.
    Logger logger(settings("SysLog"));
    syslog.clear();
    // The message is data, not a format. Its "%s" has to come out unchanged, so it must not reach
    // a printf-style call as the format string.
    logger.error("boom %s", "MOD", 2474);
    logger.warning("w", "MOD", 1);
    logger.info("i", "MOD", 2);
    logger.always("a", "MOD", 3);
    logger.debug("d", "MOD", 4);
    auto lines = syslog.lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].priority, LOG_ERR);
    EXPECT_EQ(lines[0].text, "[ERROR]   2474 MOD: boom %s\n");
    EXPECT_EQ(lines[1].priority, LOG_WARNING);
    EXPECT_EQ(lines[1].text, "[WARNING] 001 MOD: w\n");
    EXPECT_EQ(lines[2].priority, LOG_INFO);
    EXPECT_EQ(lines[2].text, "[INFO]    002 MOD: i\n");
    EXPECT_EQ(lines[3].priority, LOG_INFO);
    EXPECT_EQ(lines[3].text, "[INFO] 003 MOD: a\n");
    EXPECT_EQ(lines[4].priority, LOG_DEBUG);
    EXPECT_EQ(lines[4].text, "[DEBUG] 004 MOD: d\n");
}

TEST_F(LoggerTest, LevelTextDecidesWhichLinesAreWritten)
{
    struct Case {
        const char* levelText;
        bool debugOn;
        const char* written;  // initials of the lines written: e w i a d
    };
    // The level is found inside the text regardless of case, so "my-info-level" acts as Info.
    // "Bogus" and the empty text act as Warning. Debug lines depend on the flag alone: with level
    // Error they are still written, giving "ead".
    const Case cases[] = {
        { "Info", false, "ewia" },
        { "Warning", false, "ewa" },
        { "Error", true, "ead" },
        { "Bogus", false, "ewa" },
        { "", true, "ewad" },
        { "my-info-level", false, "ewia" },
    };
    for (const auto& c : cases) {
        auto s = settings("syslog");
        s.levelText = c.levelText;
        s.debugLogEnabled = c.debugOn;
        Logger logger(s);
        syslog.clear();
        logger.error("e", "M", 1);
        logger.warning("w", "M", 1);
        logger.info("i", "M", 1);
        logger.always("a", "M", 1);
        logger.debug("d", "M", 1);
        std::string written;
        // A text ends in the one-letter message and a newline, so the last character but one is
        // the initial.
        for (const auto& line : syslog.lines())
            written += line.text.substr(line.text.size() - 2, 1);
        EXPECT_EQ(written, c.written) << c.levelText;
    }
}

TEST_F(LoggerTest, EnableAndDisableLeaveOnlyAlwaysLines)
{
    Logger logger(settings("syslog"));
    // Both functions have the same effect here. They run one after the other on the same logger,
    // so disableLog is applied to the state that enaleLog left.
    for (auto set : { &Logger::enaleLog, &Logger::disableLog }) {
        (logger.*set)();
        syslog.clear();
        logger.error("e", "M", 1);
        logger.warning("w", "M", 1);
        logger.info("i", "M", 1);
        logger.always("a", "M", 1);
        ASSERT_EQ(syslog.lines().size(), 1u);
        EXPECT_EQ(syslog.lines()[0].text, "[INFO] 001 M: a\n");
    }
    // The same value that getDebugLoglevel gives when debug logging is off.
    EXPECT_EQ(logger.getLoglevel(), 12);
}

TEST_F(LoggerTest, DebugOffOpensNoDebugFileButStillLinksIt)
{
    std::string main = dir.file("log/tyx.log");
    // Written beforehand, so that an open that truncated the file would show and the link has an
    // existing target.
    std::string debug = dir.write("log/debug.log", "old\n");
    auto s = settings(main, debug);
    s.debugLogEnabled = false;
    Logger logger(s);
    EXPECT_EQ(logger.getDebugLoglevel(), 12);
    logger.debug("d", "M", 1);
    EXPECT_EQ(readFile(debug), "old\n");
    EXPECT_EQ(std::filesystem::read_symlink(dir.file("tmp/debug.log")), debug);
    EXPECT_EQ(std::filesystem::read_symlink(dir.file("tmp/tyx.log")), main);
}

// With syslog as the main log the debug file's directory is not created, so opening the file fails
// with 2, ENOENT. With a file as main log that directory is created, as the directory failure test
// shows.
TEST_F(LoggerTest, DebugFileInMissingDirectoryWithSyslogMainIsReportedAndLost)
{
    std::string debug = dir.file("missing/debug.log");
    Logger logger(settings("syslog", debug));
    auto lines = syslog.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].priority, LOG_ERR);
    EXPECT_EQ(
        lines[0].text, "Error opening the TYX debug log file[" + debug + "]: 2 - No such file or directory");
    syslog.clear();
    // Debug lines do not fall back to syslog when their file could not be opened.
    logger.debug("d", "M", 1);
    EXPECT_TRUE(syslog.lines().empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

// A link is named after the log file, so for a log already in the link directory it would take the
// place of the log itself. The logger must notice this, skip the link and warn.
TEST_F(LoggerTest, LogInsideTheLinkDirectoryIsNotReplacedByItsLink)
{
    // The second spelling passes a text comparison but names the same file.
    for (const std::string& location : { dir.file("tmp/tyx.log"), dir.file("tmp//tyx2.log") }) {
        syslog.clear();
        Logger logger(settings(location));
        logger.error("kept", "M", 1);
        // The path the link would get. For "tmp//tyx2.log" this is "tmp/tyx2.log", a different
        // text for the same file, so comparing the strings is not enough.
        std::string link = dir.file("tmp/") + std::filesystem::path(location).filename().string();
        EXPECT_FALSE(std::filesystem::is_symlink(link)) << location;
        EXPECT_NE(readFile(location).find("kept"), std::string::npos) << location;
        bool warned = false;
        for (const auto& line : syslog.lines())
            warned |= line.priority == LOG_WARNING
                && line.text
                    == "Target path(" + location + ") matches symbolic link path(" + link
                        + "). Hence, symbolic link will not be created.";
        EXPECT_TRUE(warned) << location;
    }
}

TEST_F(LoggerTest, LinksReplaceOldLinksAndSkipUnreadableTargets)
{
    std::string main = dir.file("log/tyx.log");
    // settings() would create this directory too, but it runs later, and the old link has to be in
    // place before the logger is constructed.
    std::filesystem::create_directories(dir.file("tmp"));
    // The old link dangles. A check that follows links would report nothing there, yet the name is
    // taken and must be freed before the new link can be made.
    std::filesystem::create_symlink("/nowhere", dir.file("tmp/tyx.log"));
    Logger logger(settings(main));
    EXPECT_EQ(std::filesystem::read_symlink(dir.file("tmp/tyx.log")), main);
    // No backup directory exists: no link and no message for it.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.file("tmp/backup_log"))));
    EXPECT_TRUE(syslog.lines().empty());
}

TEST_F(LoggerTest, DirectoryFailuresEndTheProcess)
{
    // A plain file used as a directory makes the creation fail whatever the user's rights. The two
    // exit codes tell a failure for the main log, 246, from one for the debug log, 245.
    // EXPECT_EXIT runs the constructor in a child process, so the test itself goes on.
    std::string blocker = dir.write("file", "x");
    // An existing path counts as a created directory, so the failure comes one level down.
    EXPECT_EXIT(Logger { settings(blocker + "/sub/tyx.log") }, ::testing::ExitedWithCode(246), "");
    // The debug directory is created even with debug logging off.
    auto s = settings(dir.file("log/tyx.log"), blocker + "/sub/debug.log");
    s.debugLogEnabled = false;
    EXPECT_EXIT(Logger { s }, ::testing::ExitedWithCode(245), "");
}

// For "a/b/c/file" the directories a, b and c are made, for the owner alone, and the last
// component is left to the caller. "syslog" has no directory part and succeeds without doing
// anything. Under the plain file f, creating x fails, which gives -1.
TEST_F(LoggerTest, MakeParentDirectoriesCreatesAllButTheLastComponent)
{
    std::string path = dir.file("a/b/c/file");
    EXPECT_EQ(Logger::makeParentDirectories(path), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("a/b/c")));
    EXPECT_FALSE(std::filesystem::exists(path));
    struct stat info { };
    ASSERT_EQ(stat(dir.file("a/b").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(Logger::makeParentDirectories("syslog"), 0);
    EXPECT_EQ(Logger::makeParentDirectories(dir.write("f", "") + "/x/y"), -1);
}

TEST_F(LoggerTest, OversizedLogIsBackedUpAndStartedAnew)
{
    std::string main = dir.file("log/tyx.log");
    auto s = settings(main);
    s.backupThreshold = 64;
    // The backup's name takes its month letters from the clock, so the date has to be fixed before
    // the backup is made.
    clock.set(dec18_173140);
    Logger logger(s);
    // The size is set directly, without logging, to test the limit exactly: 63 bytes stay below
    // the threshold of 64 and 64 bytes trigger the backup.
    std::filesystem::resize_file(main, 63);
    logger.isFileExceeded(main);
    EXPECT_EQ(std::filesystem::file_size(main), 63u);
    EXPECT_FALSE(std::filesystem::exists(s.backupDirectory));

    std::filesystem::resize_file(main, 64);
    logger.isFileExceeded(main);
    EXPECT_EQ(std::filesystem::file_size(dir.file("backup_log/tyx.log_D_e_c_ ")), 64u);
    EXPECT_EQ(std::filesystem::file_size(main), 0u);
    // The constructor had no backup directory to link to, so this link is made along with the
    // first backup.
    EXPECT_EQ(std::filesystem::read_symlink(dir.file("tmp/backup_log")), s.backupDirectory);
    // The logger must go on writing to the new, empty file and not to the one that was moved away.
    logger.error("after", "M", 1);
    EXPECT_NE(readFile(main).find("after"), std::string::npos);
}

}  // namespace
