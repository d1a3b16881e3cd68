// Arbitrary bytes as esxtop's batch output: the parser must never crash or
// read outside the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "resources/EsxtopMemory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)tyx::parseEsxtopMemory(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
