#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace tyx::crash {

// A fixed buffer with hand-made formatting: usable inside a signal handler,
// where the heap, locale and stdio may be in any state. Text that does not
// fit is cut.
class ReportBuffer {
public:
    ReportBuffer& text(const char* s);
    ReportBuffer& decimal(long long value);
    ReportBuffer& hex(unsigned long long value);  // lower case, no prefix
    ReportBuffer& pointer(const void* p);         // "0x..." or "0" for null
    // The log date text ("Mon D HH:MM:SS") of a UTC time moved by an offset
    // in seconds, without localtime (which takes locks).
    ReportBuffer& logDate(std::time_t utc, long offsetSeconds);

    const char* data() const { return buffer; }
    std::size_t size() const { return length; }
    void clear() { length = 0; }

private:
    char buffer[8192];
    std::size_t length = 0;
};

}  // namespace tyx::crash
