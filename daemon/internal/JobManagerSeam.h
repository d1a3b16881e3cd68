#pragma once

#include <sys/sysinfo.h>

namespace tyx {

// Test seam: replaces sysinfo() for the boot time of the start record;
// nullptr restores it.
using UptimeReader = int (*)(struct sysinfo* info);
void setUptimeReaderForTest(UptimeReader reader);

}  // namespace tyx
