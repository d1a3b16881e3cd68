#pragma once

#include <string>

namespace tyx {

// Writes one message to syslog with the identity "tyx", no options and the
// facility LOG_USER, opening and closing the connection around it. The text
// is passed through "%s", never as a format. Safe from any thread and from
// load-time initialisers (used before the logger exists).
void writeSyslog(int priority, const std::string& message);

}  // namespace tyx
