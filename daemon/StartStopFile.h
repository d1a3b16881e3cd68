#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The start/stop bookkeeping file: lines of a key ("current_start",
// "last_start", "last_stop"), a blank and seconds since the epoch. The job
// manager writes it at start and stop, the host manager rewrites it once
// after its boot logic. The record texts are pure functions; every rewrite
// goes through replaceFile().
namespace tyx::startstop {

// The startup-file prefix with "TYXStartStop.txt" / "TYXStartStoptmp.txt".
std::string filePath();
std::string tempPath();

// "current_start T\nlast_start 0\nlast_stop 0\n": the start with no file
// (the same as startRecord of an empty file).
std::string firstStartRecord(int64_t start);
// "last_start T\nlast_stop S\ncurrent_start 0\n": an orderly stop.
std::string stopRecord(int64_t start, int64_t stop);
// The lines of content in order, each ended by '\n' (a last line without one
// gets it); a line that contains marker anywhere becomes replacement, or
// stays as it was when there is no replacement.
std::string replaceLines(
    std::string_view content, std::string_view marker, const std::optional<std::string>& replacement);
// The start with a file: every line containing "current_start" becomes
// "current_start T"; then, for each key that no line contains, its line is
// appended, in the order "current_start T", "last_start 0", "last_stop 0".
// An empty file (a first start cut short) so becomes the first-start
// record, and a partial one is completed.
std::string startRecord(std::string_view content, int64_t start);
// The host manager's rewrite: every line containing "last_start" becomes
// "last_start C" with C the current start, unless C is 0.
std::string lastStartRecord(std::string_view content, int64_t currentStart);

enum class FileRead {
    Read,        // content holds the whole file
    Missing,     // there is no file (ENOENT)
    Unreadable,  // it exists, or may, but cannot be opened or read
};
// Reads the whole file into content.
FileRead readFile(const std::string& path, std::string& content);

// Replaces the file at path by content without a moment in which it is
// missing or partly written: content goes whole into tempPath, which is
// synced and renamed over path, then the directory is synced. On any
// failure before the rename, path keeps what it held and tempPath is
// removed. True when the new content is in place. Logs nothing.
bool replaceFile(const std::string& path, const std::string& tempPath, const std::string& content);

// Appends content to the file at path, creating it, and syncs it. False
// when the file cannot be opened; a write or sync failing after that is
// not reported.
bool appendFile(const std::string& path, const std::string& content);

}  // namespace tyx::startstop
