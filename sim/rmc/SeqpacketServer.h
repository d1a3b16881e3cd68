#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "sim/rmc/FrontEnd.h"
#include "sim/rmc/ReplyQueue.h"
#include "sim/rmc/SimulatedRmc.h"
#include "sim/rmc/UniqueFd.h"
#include "sim/rmc/UnixListener.h"

namespace tyx::sim {

// The front end for the IPMI device stand-in: a UNIX SOCK_SEQPACKET socket on
// which every accepted connection is one open /dev/ipmi0 and every message one
// request (sim/SimLink.h). Control lines come in on the same socket. Serves
// any number of connections; delayed replies wait in their connection's
// queue while the others are served.
class SeqpacketServer : public FrontEnd {
public:
    explicit SeqpacketServer(SimulatedRmc& rmc)
        : rmc_(rmc)
    {
    }
    SeqpacketServer(const SeqpacketServer&) = delete;
    SeqpacketServer& operator=(const SeqpacketServer&) = delete;

    // Listens on path (see UnixListener::listen). False and error set on failure.
    bool listen(const std::string& path, std::string& error)
    {
        return listener_.listen(path, SOCK_SEQPACKET, error);
    }

    void watch(std::vector<pollfd>& fds) const override;
    void serve(std::span<const pollfd> ready, FrontEndClock::time_point now) override;
    int timeoutMs(FrontEndClock::time_point now) const override;

private:
    struct Connection {
        ConnectionId id;
        UniqueFd fd;
        ReplyQueue replies;
    };

    void acceptOne();
    // Takes every queued message; false when the connection has ended.
    bool receive(Connection& connection);
    void dispatch(Connection& connection, const std::vector<std::uint8_t>& message);
    void sendDue(Connection& connection, FrontEndClock::time_point now);

    SimulatedRmc& rmc_;
    UnixListener listener_;
    std::list<Connection> connections_;
};

} // namespace tyx::sim
