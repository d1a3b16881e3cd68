/*
 * Picks the object that device calls go to: the one stored in testIo, or a shared one that
 * forwards to the system.
 */
#include "hardware/internal/DeviceIoSeam.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>

namespace tyx {
namespace {

class SystemDeviceIo final : public DeviceIo {
public:
    // The leading :: is needed, as a bare open would name this method.
    int open(const char* path, int flags) override { return ::open(path, flags); }
    int ioctl(int fd, unsigned long request, void* argument) override
    {
        return ::ioctl(fd, request, argument);
    }
    int close(int fd) override { return ::close(fd); }
};

constinit std::atomic<DeviceIo*> testIo { nullptr };

}  // namespace

DeviceIo& deviceIo()
{
    if (DeviceIo* fake = testIo.load(std::memory_order_acquire))
        return *fake;
    static SystemDeviceIo system;
    return system;
}

void setDeviceIo(DeviceIo* io)
{
    // Pairs with the acquire load in deviceIo. The pointer is not owned, so io must outlive its
    // use.
    testIo.store(io, std::memory_order_release);
}

}  // namespace tyx
