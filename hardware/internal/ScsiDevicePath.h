#pragma once

#include "hardware/internal/FileAccess.h"

namespace tyx::files {

// The path of an attribute of a SCSI device's directory; false when it
// would be cut.
inline bool scsiDeviceAttributePath(char (&path)[pathCapacity], const char* device, const char* attribute)
{
    return formatPath(path, "/sys/class/scsi_device/%s/device/%s", device, attribute);
}

}  // namespace tyx::files
