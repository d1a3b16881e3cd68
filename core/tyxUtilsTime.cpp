// Time texts, boot and shutdown times of tyxUtils.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "core/Clock.h"
#include "core/CommandRunner.h"
#include "core/Log.h"
#include "core/tyxUtils.h"

namespace {

constexpr const char* moduleTag = "TYX_UTILS";
constexpr const char* summaryLog = "/var/log/vmksummary.log";
constexpr const char* monthNames[12]
    = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

// Constant-initialised, so it is valid even for code that runs during static initialisation; it
// reads 0 until a boot time is set.
constinit std::atomic<int64_t> currentBootTime { 0 };

struct tm localNow()
{
    std::time_t now = tyx::wallClock().now();
    struct tm local { };
    // The reentrant form fills the caller's structure; localtime would share one buffer between
    // threads.
    localtime_r(&now, &local);
    return local;
}

// A number read from its fixed place only: leading blanks, a sign, digits.
int fieldAt(const std::string& text, size_t position, size_t width)
{
    // Base 10 is given so that "08" is not read as octal. Text without digits gives 0. position
    // must not exceed the length of text, or substr throws.
    return static_cast<int>(std::strtol(text.substr(position, width).c_str(), nullptr, 10));
}

// The non-empty lines of a command's output, in order. The commands used to
// append to a scratch file in /tmp; reading the pipe avoids a root-written
// file there and stale lines from an earlier run.
bool readTimestamps(const std::string& command, std::vector<std::string>& lines)
{
    tyx::CommandOutput out = tyx::commandRunner().read(command);
    // A shell pipeline reports the status of its last command, so a grep that finds nothing still
    // succeeds here and leaves lines empty.
    if (!out.started || out.status != 0)
        return false;
    std::istringstream in(out.text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return true;
}

}  // namespace

std::string tyxUtils::getTime()
{
    struct tm local = localNow();
    char text[64];
    std::strftime(text, sizeof text, "%F %T", &local);
    return text;
}

std::string tyxUtils::getDateTime()
{
    struct tm local = localNow();
    char text[32];
    // The day is not padded: "Mar 5 07:08:09".
    std::snprintf(text, sizeof text, "%s %d %02d:%02d:%02d", monthNames[local.tm_mon % 12], local.tm_mday,
        local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::string tyxUtils::getTimeZone()
{
    struct tm local = localNow();
    // A null tm_zone must not reach the std::string constructor.
    return local.tm_zone ? local.tm_zone : "";
}

int64_t tyxUtils::toEpoc(std::string text)
{
    // At least 20 characters are needed: "2024-03-05T07:08:09" has 19 and is refused, the same
    // with a trailing Z passes. This also keeps every fieldAt position below inside the text.
    if (text.size() <= 19) {
        TYX_LOG_DEBUG(moduleTag, "Invalid time stamp format.");
        return 0;
    }
    struct tm stamp { };
    // struct tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2. The
    // separators between the fields are skipped unchecked.
    stamp.tm_year = fieldAt(text, 0, 4) - 1900;
    stamp.tm_mon = fieldAt(text, 5, 2) - 1;
    stamp.tm_mday = fieldAt(text, 8, 2);
    stamp.tm_hour = fieldAt(text, 11, 2);
    stamp.tm_min = fieldAt(text, 14, 2);
    stamp.tm_sec = fieldAt(text, 17, 2);
    // Let mktime find the daylight-saving state of the stamp itself; today's
    // state is an hour off for a stamp across a change.
    stamp.tm_isdst = -1;
    // mktime takes the fields as local time; what follows the seconds in the text is not read.
    return static_cast<int64_t>(mktime(&stamp));
}

void tyxUtils::diffTimespec(const struct timespec& a, const struct timespec& b, struct timespec& result)
{
    result.tv_sec = a.tv_sec - b.tv_sec;
    result.tv_nsec = a.tv_nsec - b.tv_nsec;
    // Borrows one second to bring the nanoseconds back into range: 5 s 100 ns less 3 s 200 ns is
    // first 2 s -100 ns, then 1 s 999999900 ns. One borrow is enough when both inputs are
    // normalised.
    if (result.tv_nsec < 0) {
        result.tv_sec -= 1;
        result.tv_nsec += 1000000000L;
    }
}

void tyxUtils::setSystemCurrentBootTime(int64_t seconds)
{
    currentBootTime.store(seconds);
}

int64_t tyxUtils::getSystemCurrentBootTime()
{
    return currentBootTime.load();
}

void tyxUtils::setCacheRefreshTimeInterval(int64_t value)
{
    refreshInterval = value;
}

int64_t tyxUtils::getCacheRefreshTimeInterval()
{
    return refreshInterval;
}

int tyxUtils::fetchSystemShutdownTime(int64_t& time)
{
    std::vector<std::string> lines;
    if (!readTimestamps(
            std::string("grep \"Host is rebooting\" ") + summaryLog + " | tail -1 | awk '{print $1}'",
            lines)) {
        TYX_LOG_WARNING(moduleTag, "Error occurred in gathering system last shutdown time information.");
        return -1;
    }
    // tail -1 leaves at most one line. With none, time keeps the caller's value and the result is
    // still 0.
    for (const auto& line : lines)
        time = toEpoc(line);
    return 0;
}

int tyxUtils::fetchSystemBootTime(int64_t& latest, int64_t& previous)
{
    std::vector<std::string> lines;
    if (!readTimestamps(
            std::string("grep \"Host has booted\" ") + summaryLog + " | tail -2 | awk '{print $1}'", lines)) {
        TYX_LOG_WARNING(moduleTag, "Error occurred in gathering system boot time information.");
        return -1;
    }
    // tail keeps the order of the log, so the older boot comes first. With one line only latest is
    // known and previous is 0; with none latest is left unchanged.
    if (lines.size() >= 2) {
        previous = toEpoc(lines[0]);
        latest = toEpoc(lines[1]);
    } else {
        previous = 0;
        if (lines.size() == 1)
            latest = toEpoc(lines[0]);
    }
    return 0;
}

void tyxUtils::synchronizePersistentStorage()
{
    int result = tyx::commandRunner().run("/bin/vim-cmd hostsvc/firmware/sync_config");
    if (result < 0) {
        // Saved before logging can change errno, which is consulted only for a negative result; a
        // positive one is logged as it came.
        int error = errno;
        TYX_LOG_WARNING(moduleTag, "Failed to synchronize persistent storage: [%d] - [%s]", error,
            getErrorDescription(error).c_str());
    } else if (result > 0) {
        TYX_LOG_WARNING(moduleTag, "Failed to synchronize persistent storage. (0x%X)", result);
    }
}
