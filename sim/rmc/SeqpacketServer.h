#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <string>
#include <vector>

#include "sim/rmc/SimulatedRmc.h"
#include "sim/rmc/UniqueFd.h"

namespace tyx::sim {

// The front end for the IPMI device stand-in: a UNIX SOCK_SEQPACKET socket on
// which every accepted connection is one open /dev/ipmi0 and every message one
// request (sim/SimLink.h). Control lines come in on the same socket. Serves
// any number of connections from one thread; delayed replies wait in their
// connection's queue while the others are served.
class SeqpacketServer {
public:
    explicit SeqpacketServer(SimulatedRmc& rmc)
        : rmc_(rmc)
    {
    }
    ~SeqpacketServer();
    SeqpacketServer(const SeqpacketServer&) = delete;
    SeqpacketServer& operator=(const SeqpacketServer&) = delete;

    // Listens on path. The socket appears there only once it accepts
    // connections, so a harness may wait for the file. False and error set on failure.
    bool listen(const std::string& path, std::string& error);

    // Serves until stopFd becomes readable (a signalfd for the stop signals).
    void run(int stopFd);

private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        Clock::time_point due;
        std::vector<std::uint8_t> bytes;
    };
    struct Connection {
        ConnectionId id;
        UniqueFd fd;
        std::deque<Pending> replies;
    };

    void acceptOne();
    // Takes every queued message; false when the connection has ended.
    bool receive(Connection& connection);
    void dispatch(Connection& connection, const std::vector<std::uint8_t>& message);
    void sendDue(Connection& connection, Clock::time_point now);
    int pollTimeout(Clock::time_point now) const;

    SimulatedRmc& rmc_;
    UniqueFd listener_;
    std::string path_;
    std::list<Connection> connections_;
    ConnectionId nextId_ = 1;
};

} // namespace tyx::sim
