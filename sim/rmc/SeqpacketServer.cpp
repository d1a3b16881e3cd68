/*
 * Carries requests and control lines between a listening socket and the simulated RMC. Each round
 * accepts a connection if one waits, reads the ready connections until they have no more messages,
 * then sends the replies that are due. A request is handled as soon as it is read and only its
 * reply waits in the connection's queue, so a delay does not put off the handling. Control answers
 * bypass that queue.
 */
#include "sim/rmc/SeqpacketServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "sim/SimLink.h"

namespace tyx::sim {

namespace {

constexpr std::size_t maxRequest = TYX_SIM_REQ_HEADER + TYX_SIM_MAX_MESSAGE;
constexpr std::size_t maxMessage = 4096;  // control lines may be longer than requests
constexpr std::string_view tooLong = "error: control line too long";

// The reply message: the request's header turned into a response, then
// completion code and data.
std::vector<std::uint8_t> replyMessage(const std::vector<std::uint8_t>& request, const IpmiReply& reply)
{
    std::vector<std::uint8_t> out(TYX_SIM_REP_HEADER);
    // The message id goes back unchanged, so the sender can match the reply to its request.
    std::copy_n(request.begin() + TYX_SIM_REQ_MSGID, 8, out.begin() + TYX_SIM_REP_MSGID);
    // A response carries the request's netfn with the low bit set: 0x06 becomes 0x07.
    out[TYX_SIM_REP_NETFN] = request[TYX_SIM_REQ_NETFN] | 1;
    out[TYX_SIM_REP_CMD] = request[TYX_SIM_REQ_CMD];
    out[TYX_SIM_REP_LUN] = request[TYX_SIM_REQ_LUN];
    out.push_back(reply.cc);
    // The completion code takes one byte of the message limit, so the data is cut to one less.
    out.insert(out.end(), reply.data.begin(),
        reply.data.begin() + std::min<std::size_t>(reply.data.size(), TYX_SIM_MAX_MESSAGE - 1));
    return out;
}

}  // namespace

void SeqpacketServer::watch(std::vector<pollfd>& fds) const
{
    // serve relies on this order: the listener first, then the connections as they stand in
    // connections_.
    fds.push_back({ listener_.fd(), POLLIN, 0 });
    for (const auto& connection : connections_)
        fds.push_back({ connection.fd.get(), POLLIN, 0 });
}

void SeqpacketServer::serve(std::span<const pollfd> ready, FrontEndClock::time_point now)
{
    if (ready[0].revents & POLLIN)
        acceptOne();
    // Connections accepted just now were not watched and come last.
    auto it = connections_.begin();
    // erase already returns the next connection, so the iterator moves on only when one is kept.
    // This keeps ready[i] and *it on the same connection.
    for (std::size_t i = 1; i < ready.size(); ++i) {
        if (ready[i].revents && !receive(*it)) {
            rmc_.closed(it->id);
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
    // Connections without an event are included, since poll may have returned only because a
    // delayed reply fell due.
    for (auto& connection : connections_)
        sendDue(connection, now);
}

bool SeqpacketServer::receive(Connection& connection)
{
    std::vector<std::uint8_t> message(maxMessage + 1);
    for (;;) {
        // MSG_TRUNC makes recv return the message's real length even when it exceeds the buffer,
        // so got must be checked before it is used as a range.
        ssize_t got = ::recv(connection.fd.get(), message.data(), message.size(), MSG_DONTWAIT | MSG_TRUNC);
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        // Ending here on zero also means that dispatch gets at least one byte and may read
        // message[0].
        if (got == 0)
            return false;
        if (static_cast<std::size_t>(got) > maxMessage) {
            std::cerr << "tyx-rmc-sim: conn " << connection.id << ": message of " << got << " bytes, dropped"
                      << std::endl;
            if (message[0] == TYX_SIM_KIND_CONTROL)
                ::send(connection.fd.get(), tooLong.data(), tooLong.size(), MSG_NOSIGNAL);
            continue;
        }
        dispatch(connection, std::vector<std::uint8_t>(message.begin(), message.begin() + got));
    }
}

void SeqpacketServer::dispatch(Connection& connection, const std::vector<std::uint8_t>& message)
{
    if (message[0] == TYX_SIM_KIND_CONTROL) {
        std::string answer = rmc_.control(std::string(message.begin() + 1, message.end()));
        ::send(connection.fd.get(), answer.data(), answer.size(), MSG_NOSIGNAL);
        return;
    }
    if (message[0] != TYX_SIM_KIND_REQUEST || message.size() < TYX_SIM_REQ_HEADER
        || message.size() > maxRequest) {
        std::cerr << "tyx-rmc-sim: conn " << connection.id << ": malformed message of " << message.size()
                  << " bytes, dropped" << std::endl;
        return;
    }
    IpmiRequest request { message[TYX_SIM_REQ_NETFN], message[TYX_SIM_REQ_CMD],
        std::vector<std::uint8_t>(message.begin() + TYX_SIM_REQ_HEADER, message.end()) };
    IpmiReply reply = rmc_.handle(connection.id, request);
    // The delay counts from the end of the handling. A reply without delay is due at once and
    // leaves now, unless an earlier one holds it back.
    auto now = FrontEndClock::now();
    connection.replies.push(now, reply.delayMs, replyMessage(message, reply));
    sendDue(connection, now);
}

void SeqpacketServer::sendDue(Connection& connection, FrontEndClock::time_point now)
{
    // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE.
    connection.replies.sendDue(now, [&](const std::vector<std::uint8_t>& bytes) {
        ::send(connection.fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        rmc_.replySent(connection.id);
    });
}

}  // namespace tyx::sim
