/*
 * Collects syslog lines in one list for the whole process, as the static record() has no object to
 * store them in. A new capture empties the list before it installs the writer, and lines() returns
 * a copy made under the mutex, so writers on other threads can carry on meanwhile.
 */
#include "tests/support/SyslogCapture.h"

#include "core/internal/SyslogSeam.h"

namespace tyx::test {
namespace {

std::mutex& captureMutex()
{
    static std::mutex m;
    return m;
}

std::vector<SyslogLine>& captured()
{
    static std::vector<SyslogLine> v;
    return v;
}

}  // namespace

SyslogCapture::SyslogCapture()
{
    clear();
    setSyslogWriter(&SyslogCapture::record);
}

SyslogCapture::~SyslogCapture()
{
    setSyslogWriter(nullptr);
}

std::vector<SyslogLine> SyslogCapture::lines() const
{
    std::lock_guard lock(captureMutex());
    return captured();
}

void SyslogCapture::clear()
{
    std::lock_guard lock(captureMutex());
    captured().clear();
}

void SyslogCapture::record(int priority, const std::string& text)
{
    std::lock_guard lock(captureMutex());
    captured().push_back({ priority, text });
}

}  // namespace tyx::test
