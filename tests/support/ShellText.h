#pragma once

#include <sstream>
#include <string>
#include <vector>

// What the shell filters the daemon's command lines use make of a text,
// for fakes and fixture checks that stand in for them.
namespace tyx::test {

inline std::vector<std::string> textLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// grep -e P1 -e P2 ...: the lines holding any of the patterns (plain text).
inline std::string grepLines(const std::string& text, const std::vector<std::string>& patterns)
{
    std::string kept;
    for (const std::string& line : textLines(text)) {
        for (const std::string& pattern : patterns) {
            if (line.find(pattern) != std::string::npos) {
                kept += line + "\n";
                break;
            }
        }
    }
    return kept;
}

// awk '/START/,/^$/' with START taken as plain text: from each line holding
// it up to and including the next empty line.
inline std::string awkRange(const std::string& text, const std::string& start)
{
    std::string kept;
    bool inRange = false;
    for (const std::string& line : textLines(text)) {
        if (!inRange && line.find(start) != std::string::npos)
            inRange = true;
        if (!inRange)
            continue;
        kept += line + "\n";
        if (line.empty())
            inRange = false;
    }
    return kept;
}

// awk '{print$1, $5}'.
inline std::string awkColumns1And5(const std::string& text)
{
    std::string out;
    for (const std::string& line : textLines(text)) {
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string word; in >> word;)
            words.push_back(word);
        out += (words.size() > 0 ? words[0] : "") + " " + (words.size() > 4 ? words[4] : "") + "\n";
    }
    return out;
}

}  // namespace tyx::test
