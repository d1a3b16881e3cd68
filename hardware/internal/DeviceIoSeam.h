#pragma once

namespace tyx {

// The crossing into device nodes of the disk code: the SCSI generic nodes
// (SG_IO) and a SAS driver's control node (CSMI); also the interface
// requests of the Ethernet queries on their socket. Each call behaves like
// the system call it stands for: a result of -1 leaves the reason in errno.
class DeviceIo {
public:
    virtual ~DeviceIo() = default;
    virtual int open(const char* path, int flags) = 0;
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual int close(int fd) = 0;
};

// The device calls in use: the system's, unless a test replaced them.
DeviceIo& deviceIo();

// Test seam: routes every device call to io; nullptr restores the system's.
void setDeviceIo(DeviceIo* io);

}  // namespace tyx
