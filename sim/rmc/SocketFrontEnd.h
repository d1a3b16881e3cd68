#pragma once

#include <list>
#include <string>

#include "sim/rmc/FrontEnd.h"
#include "sim/rmc/SimulatedRmc.h"
#include "sim/rmc/UniqueFd.h"
#include "sim/rmc/UnixListener.h"

namespace tyx::sim {

// What the socket front ends share: the simulated RMC, the listening socket
// and the connections, each with its own queue of replies (a member
// `replies`, a ReplyQueue).
template <typename Connection> class SocketFrontEnd : public FrontEnd {
public:
    SocketFrontEnd(const SocketFrontEnd&) = delete;
    SocketFrontEnd& operator=(const SocketFrontEnd&) = delete;

    // Listens on path (see UnixListener::listen). False and error set on failure.
    bool listen(const std::string& path, std::string& error) { return listener_.listen(path, type_, error); }

    int timeoutMs(FrontEndClock::time_point now) const override
    {
        int timeout = -1;
        for (const auto& connection : connections_)
            timeout = earlierTimeout(timeout, connection.replies.timeoutMs(now));
        return timeout;
    }

protected:
    // type: the socket type, SOCK_SEQPACKET or SOCK_STREAM.
    SocketFrontEnd(SimulatedRmc& rmc, int type)
        : rmc_(rmc)
        , type_(type)
    {
    }

    // Takes one waiting connection (poll reports the next one at once); it
    // comes last in connections_. Nothing when none was waiting.
    Connection* acceptOne()
    {
        int fd = listener_.accept();
        if (fd < 0)
            return nullptr;
        Connection& connection = connections_.emplace_back();
        connection.id = rmc_.opened();
        connection.fd = UniqueFd(fd);
        return &connection;
    }

    SimulatedRmc& rmc_;
    UnixListener listener_;
    std::list<Connection> connections_;

private:
    int type_;
};

}  // namespace tyx::sim
