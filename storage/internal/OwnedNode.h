#pragma once

#include <utility>

#include "hardware/internal/DeviceIoSeam.h"

namespace tyx::storage {

// A SCSI generic node opened by the disk code, closed through the device
// seam when the holder goes unless handed over; -1 holds nothing.
class OwnedNode {
public:
    explicit OwnedNode(int fd = -1)
        : fd(fd)
    {
    }
    ~OwnedNode()
    {
        if (fd >= 0)
            tyx::deviceIo().close(fd);
    }
    OwnedNode(const OwnedNode&) = delete;
    OwnedNode& operator=(const OwnedNode&) = delete;
    // Takes over fd; the holder held nothing before.
    void own(int handle) { fd = handle; }
    // Gives up fd without closing it.
    int handOver() { return std::exchange(fd, -1); }

private:
    int fd;
};

}  // namespace tyx::storage
