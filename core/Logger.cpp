/*
 * Writes tagged log lines to files or syslog, with one main destination and one for debug lines.
 * The first getInstance call turns the configuration into settings, and the constructor opens the
 * files and places links to them. After that a line passes its level test, goes through write to
 * the sink's kind, and is put together and written under the mutex. isFileExceeded takes the same
 * mutex to copy an oversized file away and start it anew. Failures reported during set-up or
 * backup go straight to syslog, not through the logger.
 */
#include "core/Logger.h"

#include <libgen.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Syslog.h"
#include "core/platformCheck.h"
#include "core/tyxConfig.h"
#include "core/tyxUtils.h"

namespace CoreLogging {
namespace {

constexpr const char* backupLogDirectory = "/scratch/log/korvtyx/backup_log";
constexpr int exitMainLogDirectory = 246;
constexpr int exitDebugLogDirectory = 245;

bool containsIgnoringCase(const std::string& text, const char* word)
{
    size_t n = std::strlen(word);
    for (size_t i = 0; i + n <= text.size(); ++i)
        if (strncasecmp(text.c_str() + i, word, n) == 0)
            return true;
    return false;
}

// The first word found wins, so a text holding both "error" and "info" gives 4; a text with none
// of the three gives the warning level, 3.
int32_t levelFromText(const std::string& text)
{
    if (containsIgnoringCase(text, "error"))
        return LOG_LEVEL_ERROR;
    if (containsIgnoringCase(text, "warning"))
        return LOG_LEVEL_WARNING;
    if (containsIgnoringCase(text, "info"))
        return LOG_LEVEL_INFO;
    return LOG_LEVEL_WARNING;
}

// The whole text must match, in either case: "SYSLOG" selects syslog, while any other text, an
// empty one included, is taken as a file path.
int32_t sinkKindOf(const std::string& location)
{
    return strcasecmp(location.c_str(), "syslog") == 0 ? Logger::syslogSink : Logger::fileSink;
}

// Formats a set-up message and writes it straight to syslog.
template <typename... Args> void report(int priority, const char* format, Args... args)
{
    // This must not go through the logger: the constructor reports before m_Instance is set, and
    // isFileExceeded calls createLogSymlink while holding the mutex, which a log call would try to
    // lock again.
    char text[4096];
    std::snprintf(text, sizeof text, format, args...);
    tyx::writeSyslog(priority, text);
}

void reportErrno(const char* format, const std::string& path, int error)
{
    report(LOG_ERR, format, path.c_str(), error, tyxUtils().getErrorDescription(error).c_str());
}

// "%03d" up to 99, "%d" above, cut to the four characters that fit.
std::string lineNumberText(int32_t line)
{
    // 7 becomes "007", 42 becomes "042", 1234 stays whole and 12345 is cut to "1234".
    char text[5];
    std::snprintf(text, sizeof text, line <= 99 ? "%03d" : "%d", line);
    return text;
}

int syslogPriority(const std::string& tag)
{
    if (tag.find("ERROR") != std::string::npos)
        return LOG_ERR;
    if (tag.find("WARNING") != std::string::npos)
        return LOG_WARNING;
    if (tag.find("INFO") != std::string::npos)
        return LOG_INFO;
    if (tag.find("DEBUG") != std::string::npos)
        return LOG_DEBUG;
    return LOG_INFO;
}

LoggerSettings settingsFromConfiguration()
{
    tyxConfig* config = tyxConfig::getInstance();
    LoggerSettings settings;
    settings.debugLogEnabled = config->getDebugLogSettings();
    settings.debugLogLocation = config->getTYXDebugLogFileLocation();
    settings.logLocation = config->getTYXLogFileLocation();
    settings.levelText = config->getTYXLoggingLevel();
    settings.linkDirectory = platformCheck::getDirectoryPath() + "/tmp";
    settings.backupDirectory = backupLogDirectory;
    return settings;
}

}  // namespace

Logger* Logger::m_Instance = nullptr;

Logger* Logger::getInstance()
{
    if (m_Instance == nullptr)
        m_Instance = new Logger(settingsFromConfiguration());
    return m_Instance;
}

void Logger::loggerInit()
{
    getInstance();
}

Logger::Logger(const LoggerSettings& settings)
    : debugLogLocation(settings.debugLogLocation)
    , logLocation(settings.logLocation)
    , level(levelFromText(settings.levelText))
    , debugFlag(settings.debugLogEnabled ? 1 : 12)
    , mainSinkKind(sinkKindOf(settings.logLocation))
    , debugSinkKind(sinkKindOf(settings.debugLogLocation))
    , linkDirectory(settings.linkDirectory)
    , backupDirectory(settings.backupDirectory)
    , backupThreshold(settings.backupThreshold)
{
    if (mainSinkKind == fileSink) {
        if (makeParentDirectories(logLocation) != 0) {
            reportErrno("Failed to create directory path for TYX log file [%s]: %d - %s", logLocation, errno);
            std::exit(exitMainLogDirectory);
        }
        if (makeParentDirectories(debugLogLocation) != 0) {
            reportErrno("Failed to create directory path for TYX debug log file [%s]: %d - %s",
                debugLogLocation, errno);
            std::exit(exitDebugLogDirectory);
        }
        mainLog.open(logLocation, std::ios::app);
        if (!mainLog.is_open())
            reportErrno("Error opening TYX log file [%s]: %d - %s", logLocation, errno);
    }
    if (debugSinkKind == fileSink && debugFlag == 1) {
        debugLog.open(debugLogLocation, std::ios::app);
        if (!debugLog.is_open())
            reportErrno("Error opening the TYX debug log file[%s]: %d - %s", debugLogLocation, errno);
    }
    // The links come after the opens because createLogSymlink skips a target that cannot be read,
    // and on a first start it is the opening that creates the files.
    if (mainSinkKind == fileSink)
        createLogSymlink(logLocation, linkDirectory);
    if (debugSinkKind == fileSink)
        createLogSymlink(debugLogLocation, linkDirectory);
    createLogSymlink(backupDirectory, linkDirectory);
}

Logger::~Logger() = default;

// The level is a threshold: at 3, errors and warnings are written and info lines dropped; at 12
// all three are dropped. The tags of these three are padded to nine characters so that the columns
// after them line up.
void Logger::error(std::string message, std::string module, int32_t line)
{
    if (getLoglevel() < 5)
        write(mainSinkKind, "[ERROR]  ", message, module, line);
}

void Logger::warning(std::string message, std::string module, int32_t line)
{
    if (getLoglevel() < 4)
        write(mainSinkKind, "[WARNING]", message, module, line);
}

void Logger::info(std::string message, std::string module, int32_t line)
{
    if (getLoglevel() < 3)
        write(mainSinkKind, "[INFO]   ", message, module, line);
}

void Logger::always(std::string message, std::string module, int32_t line)
{
    write(mainSinkKind, "[INFO]", message, module, line);
}

// Depends on the debug flag alone, not on the level.
void Logger::debug(std::string message, std::string module, int32_t line)
{
    if (getDebugLoglevel() == 1)
        write(debugSinkKind, "[DEBUG]", message, module, line);
}

// message and module are moved from, so the caller must not rely on them afterwards. A kind other
// than the two sinks writes nothing.
void Logger::write(int32_t sinkKind, const char* tag, std::string& message, std::string& module, int32_t line)
{
    if (sinkKind == fileSink)
        logIntoFile(tag, std::move(message), std::move(module), line);
    else if (sinkKind == syslogSink)
        logIntoSyslog(tag, std::move(message), std::move(module), line);
}

void Logger::logIntoFile(std::string tag, std::string message, std::string module, int32_t line)
{
    std::lock_guard guard(mutex);
    std::string text = tyxUtils().getDateTime() + " " + tag + " " + lineNumberText(line) + " " + module + ": "
        + message + "\n";
    std::ofstream* stream = nullptr;
    if (tag.find("DEBUG") != std::string::npos)
        stream = &debugLog;
    else if (tag.find("ERROR") != std::string::npos || tag.find("WARNING") != std::string::npos
        || tag.find("INFO") != std::string::npos)
        stream = &mainLog;
    // Flushing after each line hands it to the system at once, so a later crash of the process
    // does not lose it. A stream that is not open drops the line.
    if (stream != nullptr && stream->is_open())
        stream->write(text.data(), static_cast<std::streamsize>(text.size())).flush();
}

void Logger::logIntoSyslog(std::string tag, std::string message, std::string module, int32_t line)
{
    std::lock_guard guard(mutex);
    std::string text = tag + " " + lineNumberText(line) + " " + module + ": " + message + "\n";
    tyx::writeSyslog(syslogPriority(tag), text);
}

int Logger::makeParentDirectories(const std::string& path)
{
    // The search starts at 1 to skip a leading slash, and the last component is left out:
    // "/a/b/c.log" makes "/a" and then "/a/b". A name without a slash needs no directory.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string directory = path.substr(0, slash);
        if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
            return -1;
    }
    return 0;
}

int Logger::createLogSymlink(const std::string& target, const std::string& directory)
{
    if (access(target.c_str(), R_OK) != 0)
        return 0;
    std::string copy = target;  // basename may modify its argument
    const char* base = basename(copy.data());
    if (base == nullptr) {
        report(LOG_WARNING, "basename(%s) returned NULL", target.c_str());
        return -1;
    }
    std::string link = directory + "/" + base;
    // The text test misses "dir//file" or "dir/./file"; removing such a link
    // path would unlink the live log, so compare the files as well.
    struct stat targetStat { };
    struct stat linkStat { };
    // lstat looks at the link path itself: a symlink left by an earlier run has its own inode and
    // is replaced, while a path that is really the target shows the same device and inode.
    bool sameFile = stat(target.c_str(), &targetStat) == 0 && lstat(link.c_str(), &linkStat) == 0
        && targetStat.st_dev == linkStat.st_dev && targetStat.st_ino == linkStat.st_ino;
    if (link == target || sameFile) {
        report(LOG_WARNING,
            "Target path(%s) matches symbolic link path(%s). Hence, symbolic link will not be created.",
            target.c_str(), link.c_str());
        return -1;
    }
    if (remove(link.c_str()) != 0 && errno != ENOENT) {
        report(LOG_WARNING, "remove(%s) completed with errno [%d]", link.c_str(), errno);
        return -1;
    }
    if (symlink(target.c_str(), link.c_str()) != 0 && errno != EEXIST) {
        report(LOG_WARNING, "symlink(%s, %s) completed with errno [%d]", target.c_str(), link.c_str(), errno);
        return -1;
    }
    return 0;
}

void Logger::isFileExceeded(std::string path)
{
    // Held across the copy and the reopen: other threads write to the stream
    // that is closed and reopened here.
    std::lock_guard guard(mutex);
    // Opening at the end makes tellg give the file size. A size equal to the threshold already
    // triggers the backup.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in.is_open() || static_cast<long long>(in.tellg()) < backupThreshold)
        return;
    std::string date = tyxUtils().getDateTime();
    struct stat info { };
    if (stat(backupDirectory.c_str(), &info) != 0) {
        mkdir(backupDirectory.c_str(), 0700);
        createLogSymlink(backupDirectory, linkDirectory);
    }
    size_t cut = path.find_last_of("/\\");
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    std::string backup = backupDirectory + "/" + name;
    // Appends the first four characters of the date one at a time: a date starting with "2024"
    // turns "x.log" into "x.log_2_0_2_4".
    for (size_t i = 0; i < 4 && i < date.size(); ++i)
        backup += std::string("_") + date[i];
    // The stream still stands at the end from measuring the size, so it must go back to the start
    // before copying. The temporary ofstream closes at the end of its statement, which flushes the
    // copy before the original is removed.
    in.seekg(0);
    std::ofstream(backup, std::ios::binary | std::ios::trunc) << in.rdbuf();
    in.close();
    bool isMain = path == logLocation;
    std::ofstream& stream = isMain ? mainLog : debugLog;
    // Without the close and reopen, lines would go on into the removed file; append mode creates a
    // new one at the same path.
    stream.close();
    std::remove((isMain ? logLocation : debugLogLocation).c_str());
    stream.open(isMain ? logLocation : debugLogLocation, std::ios::app);
}

}  // namespace CoreLogging
