#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <vector>

#include "sim/rmc/ExternBmcCodec.h"
#include "sim/rmc/ReplyQueue.h"
#include "sim/rmc/SocketFrontEnd.h"

namespace tyx::sim {

// The front end for a virtual machine: the BMC end of QEMU's ipmi-bmc-extern
// device, a UNIX stream socket that QEMU's chardev connects to (and connects
// to again after a reset of its side). Each connection is one stream of
// frames (ExternBmcCodec.h); requests go to the simulated RMC, control
// commands and spoiled frames to its trace. Nothing is sent before the first
// request.
struct ExternConnection {
    ConnectionId id = 0;
    UniqueFd fd;
    ExternDecoder decoder;
    ReplyQueue replies;
    std::vector<std::uint8_t> unsent;  // reply bytes the socket has not taken yet
};

class ExternBmcServer : public SocketFrontEnd<ExternConnection> {
public:
    explicit ExternBmcServer(SimulatedRmc& rmc)
        : SocketFrontEnd(rmc, SOCK_STREAM)
    {
    }

    void watch(std::vector<pollfd>& fds) const override;
    void serve(std::span<const pollfd> ready, FrontEndClock::time_point now) override;

private:
    using Connection = ExternConnection;

    // Reads what has arrived and answers it; false when the connection has ended.
    bool receive(Connection& connection, FrontEndClock::time_point now);
    void dispatch(Connection& connection, const ExternFrame& frame, FrontEndClock::time_point now);
    // Moves due replies to the socket; false when the connection has failed.
    bool flush(Connection& connection, FrontEndClock::time_point now);
};

}  // namespace tyx::sim
