// Arbitrary text as the FC vendor-library list: the parser must never crash,
// and every slot it gives must fit the loader's tables: at most 32 slots, a
// non-empty name of at most 63 characters and a path of at most 255 of the
// characters a path may hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "resources/HbaLibraryList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto slots = tyx::hba::parseLibraryList(text);
    if (slots.size() > tyx::hba::maxLibraries)
        std::abort();
    for (const auto& slot : slots) {
        if (slot.name.empty() || slot.name.size() >= tyx::hba::libraryNameSize
            || slot.path.size() >= tyx::hba::libraryPathSize
            || slot.name.find_first_of("\n\t") != std::string::npos
            || slot.name.find('\0') != std::string::npos)
            std::abort();
        for (char c : slot.path)
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'
                    || c == '-' || c == '.' || c == '/'))
                std::abort();
    }
    return 0;
}
