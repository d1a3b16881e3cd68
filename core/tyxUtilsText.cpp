// File, directory and text utilities of tyxUtils.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>

#include "core/CommandRunner.h"
#include "core/Log.h"
#include "core/tyxUtils.h"

namespace {

constexpr const char* moduleTag = "TYX_UTILS";
constexpr const char* adapterListCommand = "localcli storage core adapter list";

bool containsIgnoringCase(const std::string& text, const std::string& part)
{
    // The cast matters: tolower is undefined for a negative char, which bytes above 0x7f are where
    // char is signed.
    auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    auto found = std::search(text.begin(), text.end(), part.begin(), part.end(),
        [&](char a, char b) { return lower(a) == lower(b); });
    // An empty part counts as contained even in an empty text, where search returns text.end().
    return part.empty() || found != text.end();
}

// The lines of text (each with its line end) that contain part, ignoring case.
std::string linesContaining(const std::string& text, const std::string& part)
{
    std::string selected;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        // Steps past the line end so that it stays with its line: "ab\ncd" yields 0 to 3, then 3
        // to 5 for the unterminated last line.
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(begin, end - begin);
        if (containsIgnoringCase(line, part))
            selected += line;
        begin = end;
    }
    return selected;
}

// Owns what scandir allocates, both the array and each entry in it, and frees them on every way
// out of listDirectory. Copying is deleted because two owners would free the same memory twice.
struct EntryList {
    struct dirent** entries = nullptr;
    int count = 0;

    EntryList() = default;
    EntryList(const EntryList&) = delete;
    EntryList& operator=(const EntryList&) = delete;
    ~EntryList()
    {
        for (int i = 0; i < count; ++i)
            std::free(entries[i]);
        std::free(entries);
    }
};

// The sorted entries are walked from last to first, so a, b, c arrive as a, b, c ahead of what
// names already holds, or as c, b, a behind it.
enum class Placement { inFrontAscending, appendDescending };

// Adds the entries of the directory that keep() accepts to names; the number
// of entries read ("." and ".." included), 0 for a symbolic link when
// refuseLink, or -1 when the directory cannot be read.
int listDirectory(std::string path, bool refuseLink, Placement placement,
    const std::function<bool(const std::string&)>& keep, std::list<std::string>& names)
{
    // Paths are taken from the root: "sys/class" becomes "/sys/class", and an empty path becomes
    // "/".
    if (path.empty() || path.front() != '/')
        path = "/" + path;
    struct stat status { };
    // lstat looks at the link itself, where stat would follow it. If lstat fails, scandir goes on
    // to decide the result.
    if (refuseLink && lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
        return 0;
    EntryList list;
    int count = scandir(path.c_str(), &list.entries, nullptr, alphasort);
    if (count < 0)
        return -1;
    // Until this is set the destructor frees only the array, not the entries.
    list.count = count;
    for (int i = count - 1; i >= 0; --i) {
        std::string name = list.entries[i]->d_name;
        if (!keep(name))
            continue;
        if (placement == Placement::inFrontAscending)
            names.push_front(name);
        else
            names.push_back(name);
    }
    return count;
}

bool isDotEntry(const std::string& name)
{
    return name == "." || name == "..";
}

}  // namespace

// Returns the first line that contains text, or an empty string for a null path, an unreadable
// file or no match. An empty text matches the first line.
std::string tyxUtils::getLineFromFile(const char* path, std::string text)
{
    if (path == nullptr)
        return "";
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        // getline drops the line end and sets eof only when the last line had none, so the newline
        // is put back just where the file has one.
        if (!in.eof())
            line += '\n';
        if (line.find(text) != std::string::npos)
            return line;
    }
    return "";
}

// Strips whitespace of any kind at the end but only blanks at the start: "  ab \n" gives "ab",
// while a leading tab stays. input is a copy, so the caller may pass one string for both
// arguments.
void tyxUtils::trimExtraSpaces(std::string input, std::string& output)
{
    output.clear();
    if (input.empty())
        return;
    while (input.size() >= 2 && std::isspace(static_cast<unsigned char>(input.back())))
        input.pop_back();
    if (input == " ")
        return;
    size_t first = input.find_first_not_of(' ');
    if (first != std::string::npos)
        output = input.substr(first);
}

// Both markers are searched from the beginning of text. With "[" and "]", "a[b]c" gives "b";
// "b]c", lacking the start, gives "b"; "a]b[c", whose end comes too early, gives all after the
// start, "c".
std::string tyxUtils::getSubStr(std::string start, std::string end, std::string text)
{
    size_t startAt = text.find(start);
    size_t endAt = text.find(end);
    if (startAt == std::string::npos)
        return endAt == std::string::npos ? text : text.substr(0, endAt);
    size_t begin = startAt + start.size();
    // An end marker that lies before begin would make the length below wrap around, size_t being
    // unsigned.
    if (endAt != std::string::npos && endAt >= begin)
        return text.substr(begin, endAt - begin);
    return text.substr(begin);
}

std::string tyxUtils::getErrorDescription(int number)
{
    char buffer[256];
    // GNU strerror_r: the result may point into buffer or to a static text.
    return strerror_r(number, buffer, sizeof buffer);
}

// Returns -1 only when the listing could not be started, else 1, even if no line names the
// adapter; pci is then left unchanged.
int tyxUtils::getPCIString(std::string adapter, std::string& pci)
{
    // The adapter name never reaches the shell: the fixed listing is read and
    // its lines are matched here as a literal text, ignoring case.
    tyx::CommandOutput out = tyx::commandRunner().read(adapterListCommand);
    if (!out.started) {
        TYX_LOG_ERROR(moduleTag, "Error occurred in identifying PCI string.");
        return -1;
    }
    std::string text = linesContaining(out.text, adapter);
    size_t open = text.find('(');
    size_t close = text.find(')');
    // Takes the first parenthesised text of the selected lines: "x (0000:3b:00.0) y" gives
    // 0000:3b:00.0. When a ")" comes before the first "(", everything after the "(" is taken.
    if (!text.empty() && open != std::string::npos && close != std::string::npos)
        pci = close > open ? text.substr(open + 1, close - open - 1) : text.substr(open + 1);
    return 1;
}

// The dot entries are kept out of names but not out of the result: a directory holding only a and
// b returns 4.
int tyxUtils::dirList(std::string path, std::list<std::string>& names)
{
    return listDirectory(
        path, true, Placement::inFrontAscending, [](const std::string& name) { return !isDotEntry(name); },
        names);
}

int tyxUtils::dirListIB(std::string path, std::list<std::string>& names)
{
    return listDirectory(
        path, true, Placement::inFrontAscending,
        [](const std::string& name) { return !isDotEntry(name) && name.find("ib") != std::string::npos; },
        names);
}

int tyxUtils::dirPciList(std::string path, std::list<std::string>& names)
{
    // Needs no test for dot entries, as neither begins with "00".
    return listDirectory(
        path, true, Placement::inFrontAscending,
        [](const std::string& name) { return name.starts_with("00"); }, names);
}

// Unlike the other listings it follows a symbolic link. Order is by text, not number: in the C
// locale n1, n2 and n10 under one prefix are appended as n2, n10, n1.
int tyxUtils::dirListNvmeNameSpaces(std::string path, std::string prefix, std::list<std::string>& names)
{
    return listDirectory(
        path, false, Placement::appendDescending,
        [&prefix](const std::string& name) { return !isDotEntry(name) && name.starts_with(prefix); }, names);
}
