/*
 * Sends one message to syslog, or to an installed replacement writer, which then receives it
 * instead.
 */
#include "core/Syslog.h"

#include <syslog.h>

#include <atomic>

#include "core/internal/SyslogSeam.h"

namespace tyx {
namespace {

// Constant-initialised: usable from other units' load-time initialisers.
constinit std::atomic<SyslogWriter> testWriter { nullptr };

}  // namespace

void writeSyslog(int priority, const std::string& message)
{
    // The acquire load pairs with the release store in setSyslogWriter, so whatever was prepared
    // before installing the writer is visible here.
    if (SyslogWriter writer = testWriter.load(std::memory_order_acquire)) {
        writer(priority, message);
        return;
    }
    openlog("tyx", 0, LOG_USER);
    syslog(priority, "%s", message.c_str());
    closelog();
}

void setSyslogWriter(SyslogWriter writer)
{
    testWriter.store(writer, std::memory_order_release);
}

}  // namespace tyx
