#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sim/rmc/CliTransfer.h"
#include "sim/rmc/IpmiMessage.h"
#include "sim/rmc/RmcControl.h"

namespace tyx::sim {

// One client connection of a front end (an IPMI device the daemon opened).
using ConnectionId = unsigned long;

// Where the simulated RMC puts what it receives.
class RmcRecorder {
public:
    virtual ~RmcRecorder() = default;
    // A completed RMC CLI command: its name and payload text.
    virtual void command(const std::string& name, const std::string& payload) = 0;
    // Something a sender got wrong.
    virtual void violation(const std::string& text) = 0;
    // One line of the trace: an exchange, a control line, a note.
    virtual void trace(const std::string& line) = 0;
};

// The management controller as the daemon meets it, independent of the
// transport that carries requests to it: RMC CLI command transfers, doorbell
// polls, Get Device ID, "invalid command" for anything else; faults and
// doorbell texts it is told through control lines. A front end calls handle
// for each request, replySent once the reply has gone out, and closed when a
// connection ends. Single-threaded.
// A front end takes an id from opened for each new connection, so the ids of
// all front ends differ.
class SimulatedRmc {
public:
    explicit SimulatedRmc(RmcRecorder& recorder)
        : recorder_(recorder)
    {
    }

    ConnectionId opened() { return nextConnection_++; }
    IpmiReply handle(ConnectionId from, const IpmiRequest& request);
    void replySent(ConnectionId to);
    void closed(ConnectionId connection);

    // Applies one control line (see parseControl); gives "ok" or "error: <why>".
    std::string control(std::string_view line);

    // A line of a front end's own for the trace (connections, spoiled frames).
    void trace(const std::string& line) { recorder_.trace(line); }

private:
    IpmiReply cliPacket(ConnectionId from, const IpmiRequest& request, std::string& detail);
    IpmiReply doorbell(ConnectionId from, const IpmiRequest& request, std::string& detail);
    void violation(ConnectionId connection, const std::string& text);

    RmcRecorder& recorder_;
    CliTransfer transfer_;
    FaultQueue faults_;
    std::string doorbellText_;
    std::optional<std::string> ring_;
    // The connection whose transfer runs, from its first packet to its last
    // reply: a request on any other connection meanwhile is an overlap.
    std::optional<ConnectionId> owner_;
    std::string ownerCommand_;
    bool ownerLastReplyPending_ = false;
    ConnectionId nextConnection_ = 1;
};

}  // namespace tyx::sim
