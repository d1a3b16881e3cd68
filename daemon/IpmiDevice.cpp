/*
 * Passes each device call of an IPMI connection straight to the matching Linux system call, and
 * lets a test put another object in between. ipmiDevice() looks at one atomic pointer on every
 * call: when it is set the caller gets that object, otherwise a kernel-backed one built on first
 * use. The pointer does not own what it points to, so whoever installs an object keeps it alive
 * while calls can still reach it.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>

#include "daemon/internal/IpmiDeviceSeam.h"

namespace ipmi {
namespace {

#if defined(__x86_64__)
// The driver's request numbers encode the record sizes; a mismatch would send
// requests the driver does not know.
static_assert(IPMICTL_SEND_COMMAND == 0x8028690D);
static_assert(IPMICTL_RECEIVE_MSG_TRUNC == 0xC030690B);
static_assert(sizeof(ipmi_req) == 40 && sizeof(ipmi_recv) == 48 && sizeof(ipmi_msg) == 16);
static_assert(sizeof(ipmi_system_interface_addr) == 8);
#endif

class KernelIpmiDevice final : public IpmiDevice {
public:
    int open(const char* path, int flags) override { return ::open(path, flags); }
    int send(int fd, ipmi_req& request) override { return ::ioctl(fd, IPMICTL_SEND_COMMAND, &request); }
    int wait(int fd, short& revents) override
    {
        pollfd entry { fd, POLLIN, 0 };
        int result = ::poll(&entry, 1, -1);
        // poll can report POLLERR or POLLHUP although only POLLIN was asked for, so a positive
        // result alone does not mean there is input.
        revents = entry.revents;
        return result;
    }
    int receive(int fd, ipmi_recv& response) override
    {
        return ::ioctl(fd, IPMICTL_RECEIVE_MSG_TRUNC, &response);
    }
    int close(int fd) override { return ::close(fd); }
};

constinit std::atomic<IpmiDevice*> testDevice { nullptr };

}  // namespace

IpmiDevice& ipmiDevice()
{
    if (IpmiDevice* fake = testDevice.load(std::memory_order_acquire))
        return *fake;
    static KernelIpmiDevice kernel;
    return kernel;
}

void setIpmiDevice(IpmiDevice* device)
{
    testDevice.store(device, std::memory_order_release);
}

}  // namespace ipmi
