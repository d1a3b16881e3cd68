#pragma once

#include <string_view>

namespace tyx {

// The platform family texts of the SMBIOS system record that name the two
// supported platforms, compared as exact text. Any other family (an empty
// one included) is an unknown platform.
inline constexpr std::string_view brinPlatformFamily = "7311PID05050001";
inline constexpr std::string_view olvoPlatformFamilies[] = { "7311PID06050102", "7311PID06050101" };

inline bool isBrinFamily(std::string_view family)
{
    return family == brinPlatformFamily;
}

inline bool isOlvoFamily(std::string_view family)
{
    return family == olvoPlatformFamilies[0] || family == olvoPlatformFamilies[1];
}

}  // namespace tyx
