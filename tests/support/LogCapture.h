#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/Logger.h"
#include "tests/support/SyslogCapture.h"
#include "tests/support/TempDir.h"

namespace tyx::test {

// Installs a logger whose two sinks are syslog, captured in memory, for the
// life of the object. Lines read "[TAG] NNN MODULE: message\n".
class LogCapture {
public:
    explicit LogCapture(const char* levelText = "Info", bool debugOn = true);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    // Every captured line, joined.
    std::string text() const;
    bool contains(const std::string& fragment) const;
    size_t count(const std::string& fragment) const;
    // A line that starts with tag ("[ERROR]", "[INFO]", ...) and ends with
    // ending (e.g. "MODULE: message\n").
    bool hasLine(const std::string& tag, const std::string& ending) const;
    void clear() { syslog.clear(); }
    CoreLogging::Logger& logger() { return *installed; }

private:
    SyslogCapture syslog;
    TempDir links;
    std::unique_ptr<CoreLogging::Logger> installed;
};

}  // namespace tyx::test
