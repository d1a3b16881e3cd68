#pragma once

// Scenario lines of the simulated management library: a word naming the
// line's kind, then KEY=VALUE words (a value may be "quoted" to hold blanks).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace storelib::sim {

struct Line {
    std::string kind;
    std::map<std::string, std::string> values;

    bool has(const std::string& key) const { return values.count(key) != 0; }
    std::string text(const std::string& key, const std::string& fallback = "") const;
    // The value as a number (decimal or 0x-hex); nullopt when absent or not one.
    std::optional<uint64_t> number(const std::string& key) const;
    std::optional<int64_t> signedNumber(const std::string& key) const;
};

// Splits one line; false with a reason for a malformed one. A blank line or
// one starting with '#' gives an empty kind.
bool parseLine(const std::string& text, Line& line, std::string& reason);

}  // namespace storelib::sim
