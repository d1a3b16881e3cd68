#pragma once

#include <string>

#include "sim/rmc/UniqueFd.h"

namespace tyx::sim {

// A listening UNIX socket at a path, removed when the object goes.
class UnixListener {
public:
    UnixListener() = default;
    ~UnixListener();
    UnixListener(const UnixListener&) = delete;
    UnixListener& operator=(const UnixListener&) = delete;

    // Listens on path with a socket of type (SOCK_SEQPACKET, SOCK_STREAM).
    // The socket appears there only once it accepts connections, so a
    // harness may wait for the file. False and error set on failure.
    bool listen(const std::string& path, int type, std::string& error);

    int fd() const { return fd_.get(); }
    // A new connection's descriptor (close-on-exec), -1 when none is waiting.
    int accept() const;

private:
    UniqueFd fd_;
    std::string path_;
};

}  // namespace tyx::sim
