#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <vector>

#include "sim/rmc/ReplyQueue.h"
#include "sim/rmc/SocketFrontEnd.h"

namespace tyx::sim {

// The front end for the IPMI device stand-in: a UNIX SOCK_SEQPACKET socket on
// which every accepted connection is one open /dev/ipmi0 and every message one
// request (sim/SimLink.h). Control lines come in on the same socket. Serves
// any number of connections; delayed replies wait in their connection's
// queue while the others are served.
struct SeqpacketConnection {
    ConnectionId id = 0;
    UniqueFd fd;
    ReplyQueue replies;
};

class SeqpacketServer : public SocketFrontEnd<SeqpacketConnection> {
public:
    explicit SeqpacketServer(SimulatedRmc& rmc)
        : SocketFrontEnd(rmc, SOCK_SEQPACKET)
    {
    }

    void watch(std::vector<pollfd>& fds) const override;
    void serve(std::span<const pollfd> ready, FrontEndClock::time_point now) override;

private:
    using Connection = SeqpacketConnection;

    // Takes every queued message; false when the connection has ended.
    bool receive(Connection& connection);
    void dispatch(Connection& connection, const std::vector<std::uint8_t>& message);
    void sendDue(Connection& connection, FrontEndClock::time_point now);
};

}  // namespace tyx::sim
