/*
 * Turns the text of a library list into an ordered vector of slots. parseLibraryList cuts the text
 * at newlines and hands each capped line to parseLine, which yields a name and a path or nothing,
 * so a rejected line leaves no gap in the slot numbers. Both work on views into the caller's text;
 * strings are made for accepted lines only.
 */
#include "resources/HbaLibraryList.h"

#include <algorithm>
#include <optional>

namespace tyx::hba {

namespace {

constexpr std::size_t lineLimit = 511;  // characters of a line that count

bool pathCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
        || c == '.' || c == '/';
}

std::optional<LibraryLine> parseLine(std::string_view line)
{
    // The line is read as a C text: it ends at a zero byte.
    line = line.substr(0, std::min(line.find('\0'), line.size()));
    if (line.empty() || line.front() == '#')
        return std::nullopt;
    // A TAB wins even behind a blank: "a b", a TAB and "/x/y.so;z" give the name "a b" and the
    // path "/x/y.so".
    size_t separator = line.find('\t');
    if (separator == std::string_view::npos)
        separator = line.find(' ');
    if (separator == std::string_view::npos)
        return std::nullopt;
    std::string_view name = line.substr(0, separator);
    std::string_view path = line.substr(separator + 1);
    path.remove_prefix(std::min(path.find_first_not_of(" \t"), path.size()));
    // Tested before the filter below: a path of "?" passes here, filters to nothing and still
    // takes a slot.
    if (name.empty() || path.empty())
        return std::nullopt;
    path = path.substr(0, std::find_if_not(path.begin(), path.end(), pathCharacter) - path.begin());
    if (path.size() >= libraryPathSize)
        return std::nullopt;
    return LibraryLine { std::string(name.substr(0, libraryNameSize - 1)), std::string(path) };
}

}  // namespace

std::vector<LibraryLine> parseLibraryList(std::string_view text)
{
    std::vector<LibraryLine> slots;
    for (size_t begin = 0; begin < text.size() && slots.size() < maxLibraries;) {
        // A last line without a newline ends at the end of the text; begin then passes it and the
        // loop stops.
        size_t end = std::min(text.find('\n', begin), text.size());
        std::string_view line = text.substr(begin, end - begin);
        begin = end + 1;
        if (std::optional<LibraryLine> slot = parseLine(line.substr(0, lineLimit)))
            slots.push_back(std::move(*slot));
    }
    return slots;
}

}  // namespace tyx::hba
