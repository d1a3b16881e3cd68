#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace tyx::crash {

// A fixed buffer with hand-made formatting: usable inside a signal handler,
// where the heap, locale and stdio may be in any state. Text that does not
// fit is cut. Too large for a signal handler's stack: keep it static.
class ReportBuffer {
public:
    ReportBuffer& text(const char* s);
    ReportBuffer& decimal(long long value);
    ReportBuffer& hex(unsigned long long value);  // lower case, no prefix
    ReportBuffer& pointer(const void* p);         // "0x..." or "0" for null
    // The log date text ("Mon D HH:MM:SS") of a UTC time moved by an offset
    // in seconds, without localtime (which takes locks).
    ReportBuffer& logDate(std::time_t utc, long offsetSeconds);
    // The same date as a syslog message's time stamp: the day padded with a
    // blank to two places ("Jan  5 03:04:05").
    ReportBuffer& syslogDate(std::time_t utc, long offsetSeconds);
    // Appends what can be read from fd at once (a non-blocking pipe) until
    // it is empty or the buffer is full.
    ReportBuffer& drain(int fd);

    const char* data() const { return buffer; }
    std::size_t size() const { return length; }
    void clear() { length = 0; }

    // Large enough for a 50-frame report with long symbol texts.
    static constexpr std::size_t capacity = 65536;

private:
    ReportBuffer& date(std::time_t utc, long offsetSeconds, bool padDay);

    char buffer[capacity] {};
    std::size_t length = 0;
};

}  // namespace tyx::crash
