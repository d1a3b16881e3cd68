/*
 * Builds the crash report's text by appending to a fixed array, without heap, stdio or locale. The
 * number and date formatters end in text(), which with drain() is where the array is written, so
 * these two enforce its limit. The appending methods return the buffer so that calls can be
 * chained.
 */
#include "executive/ReportBuffer.h"

#include <unistd.h>

#include <cerrno>

namespace tyx::crash {

ReportBuffer& ReportBuffer::text(const char* s)
{
    // Null appends nothing. No terminator is stored, so readers must go by size().
    while (s != nullptr && *s != '\0' && length < sizeof buffer)
        buffer[length++] = *s++;
    return *this;
}

ReportBuffer& ReportBuffer::decimal(long long value)
{
    char digits[24];
    int n = 0;
    // Negated as unsigned, because the smallest long long has no positive counterpart. Its 19
    // digits, the sign and the terminator fit in 24 characters.
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        digits[n++] = '-';
    char out[24];
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    out[n] = '\0';
    return text(out);
}

ReportBuffer& ReportBuffer::hex(unsigned long long value)
{
    // 64 bits give at most 16 digits, plus the terminator.
    char digits[17];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    char out[17];
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    out[n] = '\0';
    return text(out);
}

ReportBuffer& ReportBuffer::pointer(const void* p)
{
    if (p == nullptr)
        return text("0");
    return text("0x").hex(reinterpret_cast<uintptr_t>(p));
}

ReportBuffer& ReportBuffer::logDate(std::time_t utc, long offsetSeconds)
{
    return date(utc, offsetSeconds, false);
}

ReportBuffer& ReportBuffer::syslogDate(std::time_t utc, long offsetSeconds)
{
    return date(utc, offsetSeconds, true);
}

ReportBuffer& ReportBuffer::drain(int fd)
{
    while (length < sizeof buffer) {
        ssize_t n = read(fd, buffer + length, sizeof buffer - length);
        if (n < 0 && errno == EINTR)
            continue;
        // An empty non-blocking pipe makes read() fail with EAGAIN, which ends the loop just as
        // end of file does.
        if (n <= 0)
            break;
        length += static_cast<std::size_t>(n);
    }
    return *this;
}

ReportBuffer& ReportBuffer::date(std::time_t utc, long offsetSeconds, bool padDay)
{
    static constexpr const char* months[12]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    long long local = static_cast<long long>(utc) + offsetSeconds;
    long long days = local / 86400;
    long long seconds = local % 86400;
    // Division truncates toward zero, so times before 1970 need moving back a day: -3600 gives day
    // 0 and -3600 seconds, corrected to day -1 and 82800, which is 23:00.
    if (seconds < 0) {
        seconds += 86400;
        days -= 1;
    }
    // Civil date from a day count (days since 1970-01-01).
    long long z = days + 719468;
    // Years run from 1 March here, which puts the leap day at the end; an era is 400 years, or
    // 146097 days. Day 0 gives z 719468, era 4, dayOfEra 135080, yearOfEra 369 and dayOfYear 306.
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long dayOfEra = z - era * 146097;
    long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // mp counts months from March as 0. dayOfYear 306 gives mp 10, day 1 and month 1, so day 0 is
    // 1 January.
    long long mp = (5 * dayOfYear + 2) / 153;
    long long day = dayOfYear - (153 * mp + 2) / 5 + 1;
    long long month = mp < 10 ? mp + 3 : mp - 9;
    auto twoDigits = [this](long long v) -> ReportBuffer& {
        if (v < 10)
            text("0");
        return decimal(v);
    };
    text(months[month - 1]).text(padDay && day < 10 ? "  " : " ").decimal(day).text(" ");
    twoDigits(seconds / 3600).text(":");
    twoDigits(seconds / 60 % 60).text(":");
    return twoDigits(seconds % 60);
}

}  // namespace tyx::crash
