#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The Intel SATA RAID firmware versions of mdadm's platform report.
namespace tyx::mdadm {

inline constexpr size_t maxPlatformRows = 10;

// One RAID platform of the report: the rest of its "Controller : " line and
// the rest of the "Version : " line before it.
struct PlatformRow {
    const char* controller = nullptr;
    const char* version = nullptr;
};

struct PlatformTable {
    PlatformRow rows[maxPlatformRows];
    uint64_t count = 0;
};

// Splits text (NUL-terminated) into its lines in place, each "\n" becoming
// a terminator, and pairs each version line with the next controller line,
// in report order, up to maxPlatformRows rows. The rows point into text.
PlatformTable fillPlatformTable(char* text);

// The version of the first row whose controller text contains pciLocation;
// null when none does.
const char* lookupPlatformVersion(const PlatformTable& table, const std::string& pciLocation);

}  // namespace tyx::mdadm

// The version mdadm reports for the RAID platform of the controller at
// pciLocation, or null. The report is read once per process (again only
// after the command could not be started); the result points into the
// process's copy of it and stays valid: the caller copies it and must not
// free it. Storage worker only.
const char* getFirmwareVersionFromMdadm(std::string pciLocation);
