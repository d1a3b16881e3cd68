// Arbitrary text as a sysfs link target or attribute: the PCI address
// search must stay inside the text and find only components it promises,
// the trim must leave a suffix-free text inside the buffer, and the number
// conversion must store a value only on success.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "storage/tyxStorageText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    const char* begin = text.c_str();
    const char* end = begin + std::strlen(begin);

    for (const char* found = strstr_pcilocation(begin); found != nullptr; found = strstr_pcilocation(found + 1)) {
        if (found < begin || found + 6 > end || *found != '/' || found[5] != ':')
            std::abort();
        for (int k = 1; k <= 4; ++k)
            if (!std::isxdigit(static_cast<unsigned char>(found[k])))
                std::abort();
    }

    std::string copy = text;
    char* buffer = copy.data();
    char* trimmed = trim_surrounding_whitespace(buffer);
    size_t length = std::strlen(trimmed);
    if (trimmed < buffer || trimmed + length > buffer + copy.size())
        std::abort();
    if (length > 0 && std::isspace(static_cast<unsigned char>(trimmed[length - 1])))
        std::abort();

    int value = 12345;
    int result = string_to_int(begin, value);
    if (result > 0 || result < -7 || (result != 0 && value != 12345))
        std::abort();
    return 0;
}
