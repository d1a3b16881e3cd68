/*
 * Publishes a listening UNIX socket in one step. The socket is bound and set listening under a
 * staging name, then renamed to the asked path, and the object keeps descriptor and path only
 * after all of that succeeded.
 */
#include "sim/rmc/UnixListener.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

namespace tyx::sim {

namespace {

constexpr int backlog = 64;

bool socketAddress(const std::string& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

UnixListener::~UnixListener()
{
    // Still open here, since members go after this body; an object that never listened removes
    // nothing.
    if (fd_)
        ::unlink(path_.c_str());
}

bool UnixListener::listen(const std::string& path, int type, std::string& error)
{
    std::string staging = path + ".new";
    sockaddr_un address, stagingAddress;
    if (!socketAddress(path, address) || !socketAddress(staging, stagingAddress)) {
        // With a 108-byte sun_path the limit is 104: a 103-byte path plus ".new" and the
        // terminating NUL fills it exactly.
        error = "socket path must be shorter than " + std::to_string(sizeof address.sun_path - 4) + " bytes";
        return false;
    }
    UniqueFd fd(::socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
    if (!fd) {
        error = std::string("cannot make a socket: ") + std::strerror(errno);
        return false;
    }
    ::unlink(staging.c_str());
    // A leftover staging file would make bind fail, hence the unlink before it; rename replaces
    // whatever socket file is at path.
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&stagingAddress), sizeof stagingAddress) != 0
        || ::listen(fd.get(), backlog) != 0 || ::rename(staging.c_str(), path.c_str()) != 0) {
        // Kept first, because unlink may overwrite errno.
        int cause = errno;
        ::unlink(staging.c_str());
        error = "cannot listen on " + path + ": " + std::strerror(cause);
        return false;
    }
    fd_ = std::move(fd);
    path_ = path;
    return true;
}

int UnixListener::accept() const
{
    return ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
}

}  // namespace tyx::sim
