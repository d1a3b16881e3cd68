// Arbitrary bytes as one read of a sysfs attribute: the text the readers
// make of it must be terminated within the read and end before its first
// line feed, and every numeric parse must run on it. The bytes also stand as a
// directory entry name for the name-only filters.
#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "hardware/SysfsReaders.h"
#include "hardware/internal/SysfsText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace sysfs = tyx::sysfs;
    std::size_t count = size < sysfs::readLimit ? size : sysfs::readLimit;
    char* buffer = static_cast<char*>(std::malloc(sysfs::readLimit));
    std::memcpy(buffer, data, count);
    char* text = sysfs::textFromRead(buffer, static_cast<ssize_t>(count));
    if (text != nullptr) {
        std::size_t length = strnlen(text, count + 1);
        // Empty only for a text that starts with its line feed.
        if ((length == 0 && data[0] != '\n') || length > count || std::memchr(text, '\n', length) != nullptr)
            std::abort();
        unsigned long long ull;
        unsigned long ul;
        unsigned int ui;
        unsigned short us;
        unsigned char uc;
        int i;
        long l;
        sysfs::parseLlhex(text, ull);
        sysfs::parseLhex(text, ul);
        sysfs::parseIhex(text, ui);
        sysfs::parseShex(text, us);
        sysfs::parseChex(text, uc);
        sysfs::parseUint(text, ui);
        sysfs::parseUllong(text, ull);
        sysfs::parseInt(text, i);
        sysfs::parseLlong(text, l);
        std::free(text);
    }

    dirent entry {};
    std::memcpy(entry.d_name, data, size < sizeof entry.d_name - 1 ? size : sizeof entry.d_name - 1);
    file_select(&entry);
    pci_select(&entry);
    proc_select(&entry);
    pci_dev_filter(&entry);
    return 0;
}
