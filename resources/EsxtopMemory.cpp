/*
 * Pulls two memory figures out of CSV text in one pass: header fields fix the column numbers, then
 * data fields with those numbers are converted. Columns count from 1, so 0 can stand for a column
 * that was not found.
 */
#include "resources/EsxtopMemory.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace tyx {

namespace {

constexpr std::string_view totalColumnName = "Machine MBytes";
constexpr std::string_view freeColumnName = "\\Memory\\Free MBytes";

// A field that is a double quote followed by a whole number ("65423.00" gives
// 65423); value is left alone when the field does not read that way.
void readQuotedNumber(std::string_view field, long& value)
{
    if (field.empty() || field.front() != '"')
        return;
    // strtol needs a terminated string, which a string_view does not promise, hence the copy.
    std::string rest(field.substr(1));
    char* end = nullptr;
    long number = std::strtol(rest.c_str(), &end, 10);
    if (end != rest.c_str())
        value = number;
}

}  // namespace

EsxtopMemory parseEsxtopMemory(std::string_view text)
{
    EsxtopMemory memory;
    size_t column = 0;
    bool inHeader = true;
    size_t totalColumn = 0;
    size_t freeColumn = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t comma = text.find(',', start);
        // The comma stays in the field, so a field has at least one character and field.front()
        // below is valid.
        size_t end = comma == std::string_view::npos ? text.size() : comma + 1;
        std::string_view field = text.substr(start, end - start);
        start = end;

        ++column;
        if (inHeader && field.front() == '\n') {
            column = 1;
            inHeader = false;
            continue;
        }
        if (inHeader) {
            if (field.find(totalColumnName) != std::string_view::npos)
                totalColumn = column;
            if (field.find(freeColumnName) != std::string_view::npos)
                freeColumn = column;
            continue;
        }
        // Numbering is not reset at later line feeds: with 3 columns, a second data line starts at
        // 4 and matches nothing.
        if (column == totalColumn)
            readQuotedNumber(field, memory.totalMB);
        if (column == freeColumn)
            readQuotedNumber(field, memory.freeMB);
    }
    return memory;
}

}  // namespace tyx
