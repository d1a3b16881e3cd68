/*
 * Cuts a scenario line into a kind and a map of keys and values, and reads single values back as
 * text or numbers. parseLine goes through the text once from left to right, and Line's readers
 * look keys up in the map it filled. Numbers are converted only on demand, so a malformed one
 * passes parseLine and looks like a missing value to the caller that asks for it.
 */
#include "platform/storelib/Scenario.h"

#include <cerrno>
#include <cstdlib>

namespace storelib::sim {

std::string Line::text(const std::string& key, const std::string& fallback) const
{
    auto found = values.find(key);
    return found == values.end() ? fallback : found->second;
}

std::optional<uint64_t> Line::number(const std::string& key) const
{
    auto found = values.find(key);
    if (found == values.end() || found->second.empty())
        return std::nullopt;
    // Cleared first because strtoull sets errno on overflow but does not reset it on success.
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(found->second.c_str(), &end, 0);
    // strtoull accepts a minus sign and wraps the value, so -1 would come out as the largest
    // number without this check.
    if (errno != 0 || *end != '\0' || found->second[0] == '-')
        return std::nullopt;
    return value;
}

std::optional<int64_t> Line::signedNumber(const std::string& key) const
{
    auto found = values.find(key);
    if (found == values.end() || found->second.empty())
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(found->second.c_str(), &end, 0);
    if (errno != 0 || *end != '\0')
        return std::nullopt;
    return value;
}

bool parseLine(const std::string& text, Line& line, std::string& reason)
{
    line = Line {};
    size_t at = 0;
    auto skipBlanks = [&] {
        while (
            at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
            ++at;
    };
    skipBlanks();
    if (at == text.size() || text[at] == '#')
        return true;
    while (at < text.size() && text[at] != ' ' && text[at] != '\t' && text[at] != '\r' && text[at] != '\n')
        line.kind += text[at++];
    for (skipBlanks(); at < text.size(); skipBlanks()) {
        size_t equals = text.find('=', at);
        size_t blank = text.find_first_of(" \t\r\n", at);
        // An equals sign beyond the next blank belongs to a later word: in "ld foo target=1" the
        // word foo is refused.
        if (equals == std::string::npos || (blank != std::string::npos && blank < equals)) {
            reason = "word without '=': "
                + text.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
            return false;
        }
        std::string key = text.substr(at, equals - at);
        at = equals + 1;
        std::string value;
        if (at < text.size() && text[at] == '"') {
            // There is no escape: the first quote after the opening one ends the value.
            size_t close = text.find('"', at + 1);
            if (close == std::string::npos) {
                reason = "unterminated quote after " + key + "=";
                return false;
            }
            value = text.substr(at + 1, close - at - 1);
            at = close + 1;
        } else {
            while (at < text.size() && text[at] != ' ' && text[at] != '\t' && text[at] != '\r'
                && text[at] != '\n')
                value += text[at++];
        }
        // A key given twice keeps its last value.
        line.values[key] = value;
    }
    return true;
}

}  // namespace storelib::sim
