#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tyx::hba {

inline constexpr std::size_t maxLibraries = 32;
inline constexpr std::size_t libraryNameSize = 64;   // with the terminator
inline constexpr std::size_t libraryPathSize = 256;  // with the terminator

// One accepted line of the vendor-library list: a library slot.
struct LibraryLine {
    std::string name;  // at most 63 characters
    std::string path;  // of [A-Za-z0-9_./-] only, at most 255 characters
    // A path that filtered to nothing keeps its slot but is never opened:
    // opening "" would give the main program.
    bool openable() const { return !path.empty(); }
};

// The slots of a vendor-library list, in order. A line is a name, a
// separator (its first TAB, else its first blank), blanks and TABs, and the
// path to the end of the line, which ends at its first character outside
// [A-Za-z0-9_./-]. Skipped, taking no slot: lines beginning with '#', empty
// lines, lines with no separator, an empty name or path, and a path that
// filters to 256 characters or more (cut, it could name another library).
// Only the first 511 characters of a line count; names are cut to 63. Lines
// after the 32nd accepted one are ignored.
std::vector<LibraryLine> parseLibraryList(std::string_view text);

}  // namespace tyx::hba
