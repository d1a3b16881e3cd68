#pragma once

namespace tyx::crash {

// Test seam: the syslog socket the crash report is sent to when the main
// log is syslog ("/dev/log" unless set; nullptr restores it). Read when the
// handler is installed; path must outlive the process's use of it.
void setSyslogSocketPathForTest(const char* path);

}  // namespace tyx::crash
