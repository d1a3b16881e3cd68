#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace tyx::test {

struct SyslogLine {
    int priority;
    std::string text;
};

// Captures every syslog write of the library while it lives. One at a time.
class SyslogCapture {
public:
    SyslogCapture();
    ~SyslogCapture();
    SyslogCapture(const SyslogCapture&) = delete;
    SyslogCapture& operator=(const SyslogCapture&) = delete;

    std::vector<SyslogLine> lines() const;
    void clear();

private:
    static void record(int priority, const std::string& text);
};

}  // namespace tyx::test
