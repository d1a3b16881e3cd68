/*
 * Reads one sysfs attribute per call and returns it as text, raw bytes or a number. readOnce makes
 * a single read into a fresh block, which textFromRead or get_sysfs_buf fits to the data and hands
 * to the caller. The number readers go through readNumber, which gets the text, runs one of the
 * parse functions on it and frees it. Nothing is cached, so each call opens the file again.
 */
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hardware/SysfsReaders.h"
#include "hardware/internal/FileAccess.h"
#include "hardware/internal/SysfsText.h"

namespace tyx::sysfs {

// Takes over buffer: it is freed on each null return and otherwise comes back, perhaps moved by
// realloc, so the caller must drop its old pointer. For "1234\n" count is 5, the block becomes 6
// bytes and the line feed is overwritten, which leaves "1234".
char* textFromRead(char* buffer, ssize_t count)
{
    if (count <= 0) {
        std::free(buffer);
        return nullptr;
    }
    auto length = static_cast<std::size_t>(count);
    // After a full read the "shrink" grows the block by the terminator's byte;
    // when that fails there is no room for it, so the read counts as failed.
    if (char* resized = static_cast<char*>(std::realloc(buffer, length + 1)))
        buffer = resized;
    else if (length >= readLimit) {
        std::free(buffer);
        return nullptr;
    }
    // Index length lies inside the block either way: a resized block has length + 1 bytes, and one
    // kept after a failed realloc has readLimit, which is more than length here.
    buffer[length] = '\0';
    if (buffer[0] == '\0') {
        std::free(buffer);
        return nullptr;
    }
    if (char* lineFeed = static_cast<char*>(std::memchr(buffer, '\n', length)))
        *lineFeed = '\0';
    return buffer;
}

// sscanf skips leading white space, accepts an optional 0x and stops at the first character that
// does not fit, so "0x1f" gives 31 and "12 kB" gives 0x12. Without any digit the result is false
// and value is not written. The parsers below work the same way in their own base and width.
bool parseLlhex(const char* text, unsigned long long& value)
{
    return std::sscanf(text, "%llx", &value) == 1;
}

bool parseLhex(const char* text, unsigned long& value)
{
    return std::sscanf(text, "%lx", &value) == 1;
}

bool parseIhex(const char* text, unsigned int& value)
{
    return std::sscanf(text, "%x", &value) == 1;
}

bool parseShex(const char* text, unsigned short& value)
{
    return std::sscanf(text, "%hx", &value) == 1;
}

bool parseChex(const char* text, unsigned char& value)
{
    return std::sscanf(text, "%hhx", &value) == 1;
}

bool parseUint(const char* text, unsigned int& value)
{
    return std::sscanf(text, "%u", &value) == 1;
}

bool parseUllong(const char* text, unsigned long long& value)
{
    return std::sscanf(text, "%llu", &value) == 1;
}

bool parseInt(const char* text, int& value)
{
    return std::sscanf(text, "%d", &value) == 1;
}

bool parseLlong(const char* text, long& value)
{
    return std::sscanf(text, "%ld", &value) == 1;
}

}  // namespace tyx::sysfs

namespace files = tyx::files;
namespace sysfs = tyx::sysfs;

namespace {

// One read of at most readLimit bytes into a fresh block; the count read
// (or -1) in count. Null when the file cannot be opened or the block not allocated.
char* readOnce(const char* path, ssize_t& count)
{
    // Gives count a defined value on the paths that never reach the read.
    count = -1;
    int fd = files::open(path, O_RDONLY);
    if (fd < 0)
        return nullptr;
    char* buffer = static_cast<char*>(std::malloc(sysfs::readLimit));
    if (buffer != nullptr)
        count = files::read(fd, buffer, sysfs::readLimit);
    // Runs after a failed malloc as well, so the descriptor is released on both paths.
    files::close(fd);
    return buffer;
}

// T is deduced from both parse and value, so a parser of another width does not compile. value is
// written only when the result is true; the callers leave theirs uninitialised and use it in that
// case alone.
template <typename T> bool readNumber(const char* path, bool (*parse)(const char*, T&), T& value)
{
    char* text = get_sysfs_str(path);
    if (text == nullptr)
        return false;
    bool parsed = parse(text, value);
    std::free(text);
    return parsed;
}

constexpr uint64_t allOnes64 = ~uint64_t { 0 };
constexpr uint32_t allOnes32 = ~uint32_t { 0 };

}  // namespace

char* get_sysfs_str(const char* path)
{
    ssize_t count;
    char* buffer = readOnce(path, count);
    return buffer == nullptr ? nullptr : sysfs::textFromRead(buffer, count);
}

char* get_sysfs_buf(const char* path, ssize_t& size)
{
    ssize_t count;
    char* buffer = readOnce(path, count);
    if (buffer == nullptr)
        return nullptr;
    // An empty file counts as a failure here, which also keeps a size of 0 away from realloc.
    if (count <= 0) {
        std::free(buffer);
        return nullptr;
    }
    // A failed shrink keeps the larger block, which holds the bytes as well.
    if (char* exact = static_cast<char*>(std::realloc(buffer, static_cast<std::size_t>(count))))
        buffer = exact;
    // Set on success only; after a null result the caller's size is unchanged.
    size = count;
    return buffer;
}

// Returning 0 does not tell whether format matched, because the result of sscanf is not passed on.
// A caller that must know should preset the target of out, which stays untouched when nothing
// matches.
int _get_sysfs_numeric(const char* path, const char* format, void* out)
{
    char* text = get_sysfs_str(path);
    if (text == nullptr)
        return -1;
    errno = 0;
    std::sscanf(text, format, out);
    std::free(text);
    return 0;
}

uint64_t get_sysfs_llhex(const char* path)
{
    unsigned long long value;
    return readNumber(path, sysfs::parseLlhex, value) ? value : allOnes64;
}

uint64_t get_sysfs_lhex(const char* path)
{
    unsigned long value;
    return readNumber(path, sysfs::parseLhex, value) ? value : allOnes64;
}

uint32_t get_sysfs_ihex(const char* path)
{
    unsigned int value;
    return readNumber(path, sysfs::parseIhex, value) ? value : allOnes32;
}

// The failure value is also a possible reading: the text "ffff" and a missing file both give
// 0xFFFF.
uint16_t get_sysfs_shex(const char* path)
{
    unsigned short value;
    return readNumber(path, sysfs::parseShex, value) ? value : uint16_t { 0xFFFF };
}

// The return type is wider than the byte parsed, which keeps failure apart from every reading:
// "ff" gives 0xFF, a missing file 0xFFFFFFFF.
uint32_t get_sysfs_chex(const char* path)
{
    unsigned char value;
    return readNumber(path, sysfs::parseChex, value) ? value : allOnes32;
}

uint32_t get_sysfs_uint(const char* path)
{
    unsigned int value;
    return readNumber(path, sysfs::parseUint, value) ? value : allOnes32;
}

uint64_t get_sysfs_ullong(const char* path)
{
    unsigned long long value;
    return readNumber(path, sysfs::parseUllong, value) ? value : allOnes64;
}

// The text "-1" gives the same result as a failure, so this suits attributes where -1 is no
// distinct reading.
int32_t get_sysfs_int(const char* path)
{
    int value;
    return readNumber(path, sysfs::parseInt, value) ? value : -1;
}

int64_t get_sysfs_llong(const char* path)
{
    long value;
    return readNumber(path, sysfs::parseLlong, value) ? value : -1;
}
