#pragma once

#include <string>

namespace tyx {

// Test seam: every syslog write of the library goes to this function while
// it is set; nullptr restores the real syslog.
using SyslogWriter = void (*)(int priority, const std::string& message);
void setSyslogWriter(SyslogWriter writer);

}  // namespace tyx
