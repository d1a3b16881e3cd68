// Arbitrary command output as mdadm's platform report: the table fill must
// keep its rows inside the text, each a line's rest without its line feed,
// at most ten of them, and a lookup must answer one of their versions.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "raid/MdadmPlatformReport.h"

namespace {

bool inside(const char* text, const char* begin, const char* end)
{
    return text >= begin && text + std::strlen(text) < end && std::strchr(text, '\n') == nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte tells how many of the next ones are the location looked up.
    size_t keyLength = std::min<size_t>(data[0] % 16, size - 1);
    std::string key(reinterpret_cast<const char*>(data) + 1, keyLength);
    std::string report(reinterpret_cast<const char*>(data) + 1 + keyLength, size - 1 - keyLength);

    std::string copy = report.c_str();
    const char* begin = copy.data();
    const char* end = begin + copy.size() + 1;
    tyx::mdadm::PlatformTable table = tyx::mdadm::fillPlatformTable(copy.data());
    if (table.count > tyx::mdadm::maxPlatformRows)
        std::abort();
    for (uint64_t i = 0; i < table.count; ++i)
        if (!inside(table.rows[i].controller, begin, end) || !inside(table.rows[i].version, begin, end))
            std::abort();

    const char* version = tyx::mdadm::lookupPlatformVersion(table, key.c_str());
    if (version != nullptr) {
        bool listed = false;
        for (uint64_t i = 0; i < table.count && !listed; ++i)
            listed = version == table.rows[i].version && std::strstr(table.rows[i].controller, key.c_str());
        if (!listed)
            std::abort();
    }
    return 0;
}
