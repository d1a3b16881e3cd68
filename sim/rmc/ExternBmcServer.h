#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "sim/rmc/ExternBmcCodec.h"
#include "sim/rmc/FrontEnd.h"
#include "sim/rmc/ReplyQueue.h"
#include "sim/rmc/SimulatedRmc.h"
#include "sim/rmc/UniqueFd.h"
#include "sim/rmc/UnixListener.h"

namespace tyx::sim {

// The front end for a virtual machine: the BMC end of QEMU's ipmi-bmc-extern
// device, a UNIX stream socket that QEMU's chardev connects to (and connects
// to again after a reset of its side). Each connection is one stream of
// frames (ExternBmcCodec.h); requests go to the simulated RMC, control
// commands and spoiled frames to its trace. Nothing is sent before the first
// request.
class ExternBmcServer : public FrontEnd {
public:
    explicit ExternBmcServer(SimulatedRmc& rmc)
        : rmc_(rmc)
    {
    }
    ExternBmcServer(const ExternBmcServer&) = delete;
    ExternBmcServer& operator=(const ExternBmcServer&) = delete;

    // Listens on path (see UnixListener::listen). False and error set on failure.
    bool listen(const std::string& path, std::string& error)
    {
        return listener_.listen(path, SOCK_STREAM, error);
    }

    void watch(std::vector<pollfd>& fds) const override;
    void serve(std::span<const pollfd> ready, FrontEndClock::time_point now) override;
    int timeoutMs(FrontEndClock::time_point now) const override;

private:
    struct Connection {
        ConnectionId id;
        UniqueFd fd;
        ExternDecoder decoder;
        ReplyQueue replies;
        std::vector<std::uint8_t> unsent; // reply bytes the socket has not taken yet
    };

    void acceptOne();
    // Reads what has arrived and answers it; false when the connection has ended.
    bool receive(Connection& connection, FrontEndClock::time_point now);
    void dispatch(Connection& connection, const ExternFrame& frame, FrontEndClock::time_point now);
    // Moves due replies to the socket; false when the connection has failed.
    bool flush(Connection& connection, FrontEndClock::time_point now);

    SimulatedRmc& rmc_;
    UnixListener listener_;
    std::list<Connection> connections_;
};

} // namespace tyx::sim
