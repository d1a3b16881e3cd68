#pragma once

#include <unistd.h>

namespace tyx {

// Closes the descriptor it owns, unless close() was called and reported.
class OwnedFd {
public:
    explicit OwnedFd(int fd)
        : fd_(fd)
    {
    }
    ~OwnedFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;

    int get() const { return fd_; }
    // A failing close can report a write error that write() did not.
    bool close()
    {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

}  // namespace tyx
