/*
 * Reads a whole file into one heap block, splits such a block into lines in place, and measures
 * time elapsed since a mark the caller holds. ReadFileLines takes its text from ReadFile and keeps
 * that block, because its line pointers lead into it. init_etime has to set the mark before the
 * first get_etime or get_uetime; both of these also move the mark on, so successive calls measure
 * successive intervals.
 */
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>

#include "core/Clock.h"
#include "hardware/SysfsReaders.h"
#include "hardware/internal/FileAccess.h"

namespace files = tyx::files;

namespace {

// ReadFile reads in steps of this size and keeps at least this much room
// behind the data.
constexpr std::size_t readStep = 2048;

// Elapsed time since rec->last as whole seconds and microseconds (the
// microseconds borrowed into 0..999999); moves the mark to now.
void elapsedSinceMark(etime_rec* rec, uint32_t& seconds, uint32_t& microseconds)
{
    rec->now = tyx::wallClock().timeOfDay();
    long long wholeSeconds = rec->now.tv_sec - rec->last.tv_sec;
    long long fraction = rec->now.tv_usec - rec->last.tv_usec;
    // From 10.900000 to 12.100000 the raw differences are 2 and -800000; the borrow makes them 1
    // and 200000.
    if (fraction < 0) {
        wholeSeconds -= 1;
        fraction += 1000000;
    }
    rec->last = rec->now;
    seconds = static_cast<uint32_t>(wholeSeconds);
    microseconds = static_cast<uint32_t>(fraction);
}

}  // namespace

// The block is the caller's to release with free. A failed read ends the loop just as the end of
// the file does, so the bytes gathered before it are still returned.
FileBuffer* ReadFile(const char* path)
{
    if (path == nullptr)
        return nullptr;
    int fd = files::open(path, O_RDONLY);
    if (fd < 0)
        return nullptr;
    std::size_t room = readStep;
    auto* block = static_cast<FileBuffer*>(std::calloc(1, sizeof(FileBuffer) + room));
    std::size_t length = 0;
    while (block != nullptr) {
        ssize_t got = files::read(fd, block->data + length, readStep);
        if (got <= 0)
            break;
        length += static_cast<std::size_t>(got);
        // The next read may write readStep bytes at data + length. After a first read of 100 bytes
        // only 1948 of 2048 are left, so room grows to 4096. The same margin holds the terminating
        // zero.
        if (room - length >= readStep)
            continue;
        auto* grown = static_cast<FileBuffer*>(std::realloc(block, sizeof(FileBuffer) + room + readStep));
        // A failed realloc leaves the old block allocated. The null then ends the loop, and the
        // descriptor is still closed below.
        if (grown == nullptr)
            std::free(block);
        block = grown;
        room += readStep;
    }
    files::close(fd);
    if (block == nullptr)
        return nullptr;
    block->length = static_cast<uint32_t>(length);
    block->data[length] = '\0';
    return block;
}

FileLines* ReadFileLines(const char* path)
{
    FileBuffer* block = ReadFile(path);
    if (block == nullptr)
        return nullptr;
    // Walked by index: once a line feed is replaced, a walk that looked for
    // the text's end by its zero byte would stop there.
    char* text = block->data;
    uint32_t end = 0;
    uint32_t count = 0;
    for (; end < block->length && text[end] != '\0'; ++end) {
        // Only text ended by a line feed counts as a line: "a\nb" gives a count of 1.
        if (text[end] == '\n') {
            text[end] = '\0';
            ++count;
        }
    }
    auto* lines = static_cast<FileLines*>(std::calloc(1, sizeof(FileLines) + count * sizeof(char*)));
    if (lines == nullptr) {
        std::free(block);
        return nullptr;
    }
    lines->count = count;
    lines->block = block;
    if (count > 0)
        lines->lines[0] = text;
    uint32_t next = 1;
    // For "a\nb\n" the zero at index 1 sets lines[1] to text + 2; next is then 2 and the walk
    // stops, before the last zero could add a pointer past the final line.
    for (uint32_t i = 0; i < end && next < count; ++i)
        if (text[i] == '\0')
            lines->lines[next++] = text + i + 1;
    return lines;
}

// Hundredths of a second, 0 on failure: "350.47" gives 35047. This relies on the two decimals that
// /proc/uptime prints.
uint64_t uptime()
{
    int fd = files::open("/proc/uptime", O_RDONLY);
    if (fd < 0)
        return 0;
    char text[128] = {};
    ssize_t got = files::read(fd, text, sizeof text - 1);
    files::close(fd);
    long seconds;
    long fraction;
    if (got <= 0 || std::sscanf(text, "%ld.%ld", &seconds, &fraction) != 2)
        return 0;
    return static_cast<uint64_t>(seconds) * 100 + static_cast<uint64_t>(fraction);
}

void init_etime(etime_rec* rec)
{
    rec->last = tyx::wallClock().timeOfDay();
}

uint32_t get_etime(etime_rec* rec)
{
    uint32_t seconds;
    uint32_t microseconds;
    elapsedSinceMark(rec, seconds, microseconds);
    // Whole milliseconds modulo 2^32. The remainder below one millisecond is dropped, though the
    // mark has already moved past it.
    return seconds * 1000u + microseconds / 1000u;
}

uint32_t get_uetime(etime_rec* rec)
{
    uint32_t seconds;
    uint32_t microseconds;
    elapsedSinceMark(rec, seconds, microseconds);
    // Wraps modulo 2^32, after about 71 minutes between calls.
    return seconds * 1000000u + microseconds;
}
