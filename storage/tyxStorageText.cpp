/*
 * Helpers for C strings and numbers that share no state: they locate and trim text in place, copy
 * out ATA identify strings, and parse integers with a distinct code per failure.
 */
#include "storage/tyxStorageText.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

// For "/sys/devices/pci0000:00/0000:03:00.0" the result points at "/0000:03:00.0" inside the
// argument; "/pci0" fails on its first letter.
const char* strstr_pcilocation(const char* text)
{
    if (text == nullptr)
        return nullptr;
    for (const char* slash = std::strchr(text, '/'); slash != nullptr; slash = std::strchr(slash + 1, '/')) {
        // The length test first: the digit tests below never read past the NUL.
        if (std::strlen(slash) <= 5)
            return nullptr;
        bool digits = true;
        for (int k = 1; k <= 4; ++k)
            digits = digits && std::isxdigit(static_cast<unsigned char>(slash[k]));
        if (digits && slash[5] == ':')
            return slash;
    }
    return nullptr;
}

// The result may point past the start of the buffer, so memory must be freed through the original
// pointer.
char* trim_surrounding_whitespace(char* text)
{
    if (text == nullptr || *text == '\0')
        return text;
    size_t length = std::strlen(text);
    while (length > 0 && std::isspace(static_cast<unsigned char>(text[length - 1])))
        text[--length] = '\0';
    if (length == 0)
        return text;
    char* first = text;
    while (std::isspace(static_cast<unsigned char>(*first)))
        ++first;
    return first;
}

int get_ata_string(char* out, const unsigned char* identify, unsigned long firstWord, unsigned long wordCount)
{
    for (unsigned long k = 0; k < wordCount; ++k) {
        // ATA strings hold each word's two characters swapped: word 10 gives byte 21, then byte
        // 20. No NUL is added; out needs 2 * wordCount bytes.
        out[2 * k] = static_cast<char>(identify[2 * (firstWord + k) + 1]);
        out[2 * k + 1] = static_cast<char>(identify[2 * (firstWord + k)]);
    }
    return 0;
}

long compute_gcd(long a, long b)
{
    while (b != 0) {
        long r = a % b;
        a = b;
        b = r;
    }
    return a;
}

int string_to_int(const char* text, int& value)
{
    if (text == nullptr)
        return -6;
    char* end = nullptr;
    errno = 0;
    // Base 0 reads "0x1F" as 31 and "010" as 8.
    long result = std::strtol(text, &end, 0);
    int error = errno;
    if (error == EINVAL)
        return -3;
    if (error == ERANGE)
        return result == LONG_MIN ? -1 : -2;
    if (*text == '\0')
        return -6;
    if (end == text || *end != '\0')
        return -7;
    if (result < INT_MIN)
        return -4;
    if (result > INT_MAX)
        return -5;
    value = static_cast<int>(result);
    return 0;
}
