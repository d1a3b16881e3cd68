#pragma once

#include <linux/ipmi.h>

namespace ipmi {

// The crossing into the IPMI driver: the few calls a connection makes on
// its device node. Each behaves like the system call it stands for: a
// result of -1 leaves the reason in errno.
class IpmiDevice {
public:
    virtual ~IpmiDevice() = default;
    // open(2): a descriptor, or -1.
    virtual int open(const char* path, int flags) = 0;
    // ioctl IPMICTL_SEND_COMMAND: 0, or -1.
    virtual int send(int fd, ipmi_req& request) = 0;
    // poll(2) for input on fd with no time limit: what poll returns, with
    // the reported events in revents.
    virtual int wait(int fd, short& revents) = 0;
    // ioctl IPMICTL_RECEIVE_MSG_TRUNC: 0, or -1.
    virtual int receive(int fd, ipmi_recv& response) = 0;
    // close(2).
    virtual int close(int fd) = 0;
};

// The device in use: the kernel driver, unless a test replaced it.
IpmiDevice& ipmiDevice();

// Test seam: routes every device call to device; nullptr restores the driver.
void setIpmiDevice(IpmiDevice* device);

}  // namespace ipmi
