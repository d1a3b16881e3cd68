#pragma once

#include <string_view>

namespace tyx {

// Machine and free memory in MB as read from esxtop's batch output.
struct EsxtopMemory {
    long totalMB = 0;
    long freeMB = 0;
};

// Reads esxtop's batch (CSV) output: every field quoted, every line ending
// with a comma. The header names the "Machine MBytes" and
// "\Memory\Free MBytes" columns (a later match wins); the data line's first
// field starts with the header's line feed, which is how the data line is
// recognised. A column that is not found, or whose value does not read as a
// quoted number, gives 0.
EsxtopMemory parseEsxtopMemory(std::string_view text);

}  // namespace tyx
