#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "channel/tyxPipeChannel.h"
#include "core/Log.h"
#include "core/OwnedFd.h"

namespace {

constexpr const char* moduleTag = "TYX_MSGINFRA";
constexpr mode_t fifoMode = 0600;
// Neither side ever waits inside open(): the waits are bounded below.
constexpr int openFlags = O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
constexpr std::chrono::milliseconds openRetryPause { 10 };
constexpr ssize_t wholePacket = static_cast<ssize_t>(tyx::channel::packetSize);

using Clock = std::chrono::steady_clock;

int openForWriting(const char* path, std::chrono::milliseconds readerWait)
{
    const Clock::time_point deadline = Clock::now() + readerWait;
    for (;;) {
        int fd = open(path, O_WRONLY | openFlags);
        // ENXIO: no reader has the FIFO open yet.
        if (fd >= 0 || errno != ENXIO || Clock::now() >= deadline)
            return fd;
        std::this_thread::sleep_for(openRetryPause);
    }
}

// Until fd has something to read (or its writer went); false once wait has
// passed.
bool waitReadable(int fd, std::chrono::milliseconds wait)
{
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd request { fd, POLLIN, 0 };
        int ready = poll(&request, 1, static_cast<int>(left.count()));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

bool clearNonBlocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

bool tyxCreatePipe(const char* path)
{
    if (mkfifo(path, fifoMode) != 0) {
        TYX_LOG_DEBUG(moduleTag, "Creation of Pipe %s failed.", path);
        return false;
    }
    // mkfifo's mode is reduced by the umask; the FIFO is to be 0600 exactly.
    if (chmod(path, fifoMode) != 0) {
        unlink(path);
        TYX_LOG_DEBUG(moduleTag, "Creation of Pipe %s failed.", path);
        return false;
    }
    TYX_LOG_DEBUG(moduleTag, "Creation of Pipe %s is successfull.", path);
    return true;
}

bool tyxReadPipe(const char* path, _TYX_MESSAGE_PACKET* packet)
{
    int fd = open(path, O_RDONLY | openFlags);
    TYX_LOG_DEBUG(moduleTag, "readFd = %d.\n", fd);
    if (fd < 0) {
        TYX_LOG_DEBUG(moduleTag, "tyxReadPipe:Open of %s failed while reading.", path);
        return false;
    }
    tyx::OwnedFd guard(fd);
    if (!tyx::channel::isOwnFifo(fd)) {
        TYX_LOG_DEBUG(moduleTag, "tyxReadPipe: %s is not a FIFO of this user.", path);
        return false;
    }
    const std::chrono::milliseconds wait = tyx::channel::replyReadWait();
    if (!waitReadable(fd, wait)) {
        TYX_LOG_DEBUG(moduleTag, "tyxReadPipe: no packet on %s within %lld ms.", path,
            static_cast<long long>(wait.count()));
        return false;
    }
    ssize_t count;
    do
        count = read(fd, packet, tyx::channel::packetSize);
    while (count < 0 && errno == EINTR);
    if (count != wholePacket) {
        TYX_LOG_DEBUG(moduleTag, "tyxReadPipe: read %zd bytes of a %zu-byte packet from %s.", count,
            tyx::channel::packetSize, path);
        return false;
    }
    return true;
}

bool tyxWritePipe(const char* path, _TYX_MESSAGE_PACKET* packet)
{
    return tyx::channel::writePipe(path, packet, std::chrono::milliseconds::zero());
}

namespace tyx::channel {

bool writePipe(const char* path, _TYX_MESSAGE_PACKET* packet, std::chrono::milliseconds readerWait)
{
    int fd = openForWriting(path, readerWait);
    TYX_LOG_DEBUG(moduleTag, "writeFd = %d.\n", fd);
    if (fd < 0) {
        TYX_LOG_DEBUG(moduleTag, "tyxWritePipe: Open of %s failed while writing.", path);
        return false;
    }
    tyx::OwnedFd guard(fd);
    if (!tyx::channel::isOwnFifo(fd)) {
        TYX_LOG_DEBUG(moduleTag, "tyxWritePipe: %s is not a FIFO of this user.", path);
        return false;
    }
    // Blocking from here: a full FIFO makes the write wait, not fail.
    if (!clearNonBlocking(fd)) {
        TYX_LOG_DEBUG(moduleTag, "tyxWritePipe: Open of %s failed while writing.", path);
        return false;
    }
    ssize_t written = tyx::channel::writeWithoutSigpipe(fd, packet, tyx::channel::packetSize);
    TYX_LOG_DEBUG(moduleTag, "%d bytes written on pipe =%s", static_cast<int>(written), path);
    return written == wholePacket;
}

// A reader that closed its end after our open would raise SIGPIPE, which
// stops the daemon: block it for this thread around the write and take
// back the one the write raised, so the write just fails with EPIPE.
ssize_t writeWithoutSigpipe(int fd, const void* data, size_t size)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    ssize_t written;
    do
        written = write(fd, data, size);
    while (written < 0 && errno == EINTR);
    const int error = errno;
    if (written < 0 && error == EPIPE && !alreadyPending) {
        const timespec noWait {};
        sigtimedwait(&pipeSignal, nullptr, &noWait);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
}

bool isOwnFifo(int fd)
{
    struct stat status { };
    return fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode) && status.st_uid == geteuid();
}

}  // namespace tyx::channel
