/*
 * Turns captured command output into rows, ids and numbers, and maps those through fixed tables
 * and ordered tests to a model, a part number and a status. The list readers share one line walker
 * and one tokenizer, while the firmware and cable readers share one colon helper. Subsystem id
 * texts can go from parseSubsystemIds to modelName, and the model found there to partNumber. Bad
 * input is reported through an empty optional, a ListResult or an empty string. No state is kept
 * between calls.
 */
#include "resources/NicText.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

namespace tyx::nic {
namespace {

// The set is fixed and does not depend on the locale. Unlike std::isspace, this accepts a negative
// char, such as a byte of UTF-8 text.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The size test has to come first, because std::equal reads as many characters of b as a has.
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (lower(c) >= 'a' && lower(c) <= 'f');
}

bool isAlnum(char c)
{
    return (c >= '0' && c <= '9') || (lower(c) >= 'a' && lower(c) <= 'z');
}

std::vector<std::string> tokens(std::string_view line)
{
    std::vector<std::string> list;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        size_t start = i;
        while (i < line.size() && !isBlank(line[i]))
            ++i;
        // Trailing blanks leave start at the end of the line; this test keeps them from adding an
        // empty token.
        if (i > start)
            list.emplace_back(line.substr(start, i - start));
    }
    return list;
}

// Calls each(line, number) for every line of text, numbered from 1, with
// its '\n' when keepNewline; stops when each answers false. A last line
// without '\n' counts; nothing after a final '\n' does.
template <typename Each> void forEachLine(std::string_view text, bool keepNewline, Each each)
{
    size_t number = 0;
    for (size_t begin = 0; begin < text.size();) {
        size_t end = text.find('\n', begin);
        size_t next = end == std::string_view::npos ? text.size() : end + 1;
        // For "a\nb" the first pass has end 1 and next 2, so stop is 1, or 2 with the newline
        // kept; the second finds no '\n' and stops at 3. In "a\n\nb" the empty middle line is
        // passed on and numbered too.
        size_t stop = keepNewline || end == std::string_view::npos ? next : end;
        if (!each(text.substr(begin, stop - begin), ++number))
            return;
        begin = next;
    }
}

// The rest of the first colon's line from two characters after the colon;
// empty when the line ends sooner, so a missing value never takes text from
// the next line.
std::optional<std::string> afterColonOnItsLine(std::string_view text, bool keepNewline)
{
    size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    size_t lineEnd = text.find('\n', colon);
    size_t stop = lineEnd == std::string_view::npos ? text.size() : (keepNewline ? lineEnd + 1 : lineEnd);
    // In "ab: 1\n" the colon is at 2 and start is 4, giving "1", or "1\n" with the newline kept.
    // In "ab:" start is 4 but the text has 3 characters; the test below returns before substr
    // could throw for a position past the end.
    size_t start = colon + 2;
    if (start >= stop)
        return std::string();
    return std::string(text.substr(start, stop - start));
}

std::optional<unsigned long> hexNumber(std::string_view text)
{
    // strtoul needs a terminated string, which a string_view does not promise.
    std::string copy(text);
    char* end = nullptr;
    // Reading stops at the first character that is no hex digit, so " 0x7311\n" gives 0x7311. A
    // number too large becomes ULONG_MAX, which matches no row of modelTable.
    unsigned long value = std::strtoul(copy.c_str(), &end, 16);
    if (end == copy.c_str())
        return std::nullopt;
    return value;
}

struct ModelRow {
    unsigned long vendor;
    unsigned long device;
    const char* model;
};

constexpr ModelRow modelTable[] = {
    { 0x7311, 0x01c4, "KORV Ethernet 10Gb 2-port 278T Adapter" },
    { 0x7311, 0x0253, "KORV Ethernet 25Gb 2-port 726SFP28 Adapter" },
    { 0x7311, 0x025a, "KORV Ethernet 10/25Gb 2p 724SFP28 Adapter" },
    { 0x7311, 0x0261, "KORV Ethernet 10Gb 2-port 269T Adapter" },
    { 0x7312, 0x2b47, "KORV Ethernet 10Gb 2-port 278SFP+ Adapter" },
    { 0x7312, 0x3a16, "KORV Ethernet 1Gb 4-port 143T Adapter" },
};

struct PartRow {
    // Looked for anywhere in the model name, case-sensitively. No key is part of another now; a
    // longer key that contains an existing one would have to stand before it.
    const char* key;
    const char* partNumber;
};

// Searched in this order; the first key the model holds decides.
constexpr PartRow partTable[] = {
    { "718SFP28", "503127-001" },
    { "274T", "486215-002" },
    { "278T", "503194-001" },
    { "278SFP+", "471038-001" },
    { "143T", "392746-001" },
    { "147T", "398561-002" },
    { "726SFP28", "503162-001" },
    { "724SFP28", "517438-001" },
    { "915QSFP28", "520913-001" },
    { "149T", "482670-001" },
    { "269T", "517482-001" },
    { "913QSFP28", "520957-001" },
};

}  // namespace

ListResult parseNicList(std::string_view listing, std::vector<NicRow>& rows)
{
    rows.clear();
    // An empty listing has no lines, so the callback never runs and the result stays Listed with
    // no rows.
    ListResult result = ListResult::Listed;
    forEachLine(listing, false, [&](std::string_view line, size_t number) {
        if (number == 1) {
            if (!contains(line, "Name"))
                result = ListResult::NoHeader;
            return result == ListResult::Listed;
        }
        if (number == 2)
            return true;
        std::vector<std::string> words = tokens(line);
        // Checked before the copy below, which takes ten words without looking at the size. An
        // empty line has no words and so ends the reading here.
        if (words.size() < nicRowSize) {
            result = ListResult::ShortLine;
            return false;
        }
        NicRow row(words.begin(), words.begin() + nicRowSize);
        // A description of several words is put together again: with 12 words, words 10 to 12
        // become one column. Runs of blanks inside it shrink to one.
        for (size_t i = nicRowSize; i < words.size(); ++i)
            row.back() += " " + words[i];
        rows.push_back(std::move(row));
        return true;
    });
    return result;
}

std::vector<std::pair<std::string, std::string>> parseLinkList(std::string_view listing)
{
    std::vector<std::pair<std::string, std::string>> links;
    forEachLine(listing, false, [&](std::string_view line, size_t number) {
        if (number > 2) {
            std::vector<std::string> words = tokens(line);
            // An interface with an empty link column yields one token and is passed over. A line
            // that does not fit never ends the reading here, unlike in parseNicList.
            if (words.size() == 2)
                links.emplace_back(std::move(words[0]), std::move(words[1]));
        }
        return true;
    });
    return links;
}

std::optional<std::string> firmwareVersion(std::string_view grepOutput)
{
    return afterColonOnItsLine(grepOutput, false);
}

std::optional<std::string> cableType(std::string_view grepOutput)
{
    // For "Cable Type: \n" the result is "\n", which adapterStatus counts as no cable.
    return afterColonOnItsLine(grepOutput, true);
}

SubsystemIds parseSubsystemIds(std::string_view output)
{
    SubsystemIds ids;
    forEachLine(output, true, [&ids](std::string_view line, size_t) {
        std::string* target = nullptr;
        if (contains(line, "SubVendor ID"))
            target = &ids.vendor;
        else if (contains(line, "SubDevice ID"))
            target = &ids.device;
        if (target == nullptr) {
            ++ids.otherLines;
            return true;
        }
        // " SubVendor ID: 0x7311\n" leaves " 0x7311\n"; hexNumber skips the blank and stops at the
        // newline, so no trimming is needed.
        size_t colon = line.find(':');
        *target = std::string(colon == std::string_view::npos ? line : line.substr(colon + 1));
        return true;
    });
    return ids;
}

// Ids are compared as numbers, so letter case, "0x" and leading zeros make no difference: "0x7311"
// with "1C4" finds the 278T adapter. Both ids must match the same row.
std::optional<std::string> modelName(std::string_view vendor, std::string_view device)
{
    std::optional<unsigned long> vendorId = hexNumber(vendor);
    std::optional<unsigned long> deviceId = hexNumber(device);
    if (!vendorId || !deviceId)
        return std::nullopt;
    for (const ModelRow& row : modelTable)
        if (row.vendor == *vendorId && row.device == *deviceId)
            return row.model;
    return std::nullopt;
}

std::string partNumber(std::string_view model)
{
    for (const PartRow& row : partTable)
        if (contains(model, row.key))
            return row.partNumber;
    // One model code has variants by speed and port count.
    if (contains(model, "100Gb") && contains(model, "985QSFP56")) {
        // Reached only when no key of partTable matched. The speed picks the group and the port
        // count the part, so a 100Gb model with neither port count gets an empty string at once
        // and is not tried as a 200Gb one.
        if (contains(model, "2-port") || contains(model, "2p"))
            return "R41962-001";
        if (contains(model, "1-port") || contains(model, "1p"))
            return "R41963-001";
        return "";
    }
    if (contains(model, "200Gb") && contains(model, "985QSFP56")
        && (contains(model, "1-port") || contains(model, "1p")))
        return "R41961-001";
    return "";
}

// The order of the tests decides: a link of "down" or "unknown" wins over whatever the cable says.
// After that, a cable text makes the adapter running whatever the link text is, even an empty one.
// Without a cable only "up" counts as running, so cable "" with link "Up" gives 1 and with link ""
// gives 4.
int adapterStatus(std::string_view cable, std::string_view link)
{
    if (equalsIgnoringCase(link, "down"))
        return 3;
    if (equalsIgnoringCase(link, "unknown"))
        return 2;
    // all_of is true for an empty range, so an empty cable text counts as no cable as well.
    bool noCable = std::all_of(cable.begin(), cable.end(), [](char c) { return c == ' ' || c == '\n'; });
    if (noCable)
        return equalsIgnoringCase(link, "up") ? 1 : 4;
    return 1;
}

StatusNames statusNames(int status)
{
    // Only status 1 yields the health "OK". Status 4 and numbers outside 1 to 4 share the default.
    switch (status) {
    case 1:
        return { "Running", "OK" };
    case 2:
        return { "Failed", "Critical" };
    case 3:
        return { "Down", "Unknown" };
    default:
        return { "Other", "Unknown" };
    }
}

std::optional<int32_t> parseSpeed(std::string_view column)
{
    std::string copy(column);
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number fail.
    errno = 0;
    long value = std::strtol(copy.c_str(), &end, 10);
    // The 32-bit limits matter where long has 64 bits: "3000000000" is read without ERANGE and
    // refused here. The negative limit is tested before the clamp below, so "-1" gives 0 but
    // "-3000000000" gives nullopt.
    if (end == copy.c_str() || errno == ERANGE || value < std::numeric_limits<int32_t>::min()
        || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return value < 0 ? 0 : static_cast<int32_t>(value);
}

bool isValidInterfaceName(std::string_view name)
{
    constexpr size_t maxLength = 31;
    // The first character must be a letter or digit, so a name cannot start with '-' and be taken
    // for an option, nor be "..".
    if (name.empty() || name.size() > maxLength || !isAlnum(name.front()))
        return false;
    return std::all_of(name.begin(), name.end(),
        [](char c) { return isAlnum(c) || c == '_' || c == '.' || c == ':' || c == '-'; });
}

bool isValidPciAddress(std::string_view pci)
{
    // A pattern: 'h' stands for a hex digit, 'f' for a function digit from 0 to 7, and other
    // characters for themselves. "0000:1a:00.1" fits and "0000:1a:00.8" does not. The equal
    // lengths tested next keep pci[i] in range.
    constexpr std::string_view form = "hhhh:hh:hh.f";
    if (pci.size() != form.size())
        return false;
    for (size_t i = 0; i < form.size(); ++i) {
        char c = pci[i];
        bool fits = form[i] == 'h' ? isHex(c) : form[i] == 'f' ? (c >= '0' && c <= '7') : c == form[i];
        if (!fits)
            return false;
    }
    return true;
}

}  // namespace tyx::nic
