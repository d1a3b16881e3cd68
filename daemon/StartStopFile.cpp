/*
 * Builds the text of the start/stop record and moves it to and from disk. The record functions
 * only turn values and strings into strings, so a rewrite reads with readFile, passes the content
 * through startRecord or lastStartRecord and stores the result with replaceFile. Those two share
 * replaceLines, which matches by substring and ends every line with a newline. replaceFile works
 * through a second file and a rename, while appendFile writes to the target itself.
 */
#include "daemon/StartStopFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "core/OwnedFd.h"
#include "core/platformCheck.h"

namespace tyx::startstop {
namespace {

constexpr const char* fileName = "TYXStartStop.txt";
constexpr const char* tempName = "TYXStartStoptmp.txt";

// write may take fewer bytes than it was given, so the loop resumes at done, and an interrupted
// call is repeated. A result of 0 counts as failure, which keeps the loop from spinning. Empty
// content succeeds without a write.
bool writeAll(int fd, const std::string& content)
{
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The rename is only durable once the directory entry is on disk.
void syncDirectoryOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    // "a.txt" gives ".", "/a.txt" gives "/" and "/var/a.txt" gives "/var". Without the middle case
    // a file in the root would yield an empty path.
    std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    OwnedFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

std::string line(std::string_view key, int64_t value)
{
    return std::string(key) + " " + std::to_string(value) + "\n";
}

}  // namespace

std::string filePath()
{
    // The name is joined on without a separator, so a prefix that is a directory must end in '/'.
    return platformCheck::getStartupFilePath() + fileName;
}

// Shares the prefix of filePath(), which puts both names in one directory; rename cannot move a
// file across file systems.
std::string tempPath()
{
    return platformCheck::getStartupFilePath() + tempName;
}

std::string firstStartRecord(int64_t start)
{
    return line("current_start", start) + line("last_start", 0) + line("last_stop", 0);
}

std::string stopRecord(int64_t start, int64_t stop)
{
    return line("last_start", start) + line("last_stop", stop) + line("current_start", 0);
}

std::string replaceLines(
    std::string_view content, std::string_view marker, const std::optional<std::string>& replacement)
{
    std::string result;
    size_t begin = 0;
    while (begin < content.size()) {
        size_t end = content.find('\n', begin);
        if (end == std::string_view::npos)
            end = content.size();
        std::string_view text = content.substr(begin, end - begin);
        // The whole line goes, value included. With marker "last_start" and replacement
        // "last_start 7", the content "last_start 5\nlast_stop 9" becomes "last_start 7\nlast_stop
        // 9\n".
        if (replacement && text.find(marker) != std::string_view::npos)
            result += *replacement;
        else
            result += text;
        result += '\n';
        // For a last line without a newline this is one past the size, which still ends the loop.
        begin = end + 1;
    }
    return result;
}

std::string startRecord(std::string_view content, int64_t start)
{
    // The replacement has no newline of its own, since replaceLines adds one; a second would leave
    // a blank line.
    std::string record = replaceLines(content, "current_start", "current_start " + std::to_string(start));
    // replaceLines gives every line its newline, so the appended lines stand apart.
    const std::pair<std::string_view, int64_t> keys[]
        = { { "current_start", start }, { "last_start", 0 }, { "last_stop", 0 } };
    // No key is part of another, so a plain search cannot confuse them. With start 100,
    // "last_start 5\n" gains "current_start 100\n" and "last_stop 0\n" and keeps its own line.
    for (const auto& [key, value] : keys)
        if (record.find(key) == std::string::npos)
            record += line(key, value);
    return record;
}

std::string lastStartRecord(std::string_view content, int64_t currentStart)
{
    std::optional<std::string> replacement;
    // With 0 the replacement stays unset and the lines pass through, though a missing final
    // newline is still added.
    if (currentStart != 0)
        replacement = "last_start " + std::to_string(currentStart);
    return replaceLines(content, "last_start", replacement);
}

FileRead readFile(const std::string& path, std::string& content)
{
    OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return errno == ENOENT ? FileRead::Missing : FileRead::Unreadable;
    // Collected apart from content, so a read that fails halfway leaves the caller's string as it
    // was.
    std::string text;
    char block[4096];
    for (;;) {
        ssize_t n = ::read(fd.get(), block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FileRead::Unreadable;
        if (n == 0)
            break;
        text.append(block, static_cast<size_t>(n));
    }
    content = std::move(text);
    return FileRead::Read;
}

bool replaceFile(const std::string& path, const std::string& tempPath, const std::string& content)
{
    // O_TRUNC: a copy left over from an interrupted earlier rewrite is dropped.
    OwnedFd fd(::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        return false;
    // The sync must come before the rename; otherwise a crash could leave the new name on data
    // that never reached the disk.
    bool written = writeAll(fd.get(), content) && ::fsync(fd.get()) == 0;
    // close() stands first so that it runs even after a failed write, and its own failure also
    // stops the rename.
    written = fd.close() && written;
    if (!written || std::rename(tempPath.c_str(), path.c_str()) != 0) {
        ::unlink(tempPath.c_str());
        return false;
    }
    // The new content is already in place here, so a failed directory sync does not change the
    // result.
    syncDirectoryOf(path);
    return true;
}

bool appendFile(const std::string& path, const std::string& content)
{
    OwnedFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        return false;
    if (writeAll(fd.get(), content))
        ::fsync(fd.get());
    return true;
}

}  // namespace tyx::startstop
