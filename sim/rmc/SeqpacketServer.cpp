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
constexpr std::size_t maxMessage = 4096; // control lines may be longer than requests
constexpr int backlog = 64;
constexpr std::string_view tooLong = "error: control line too long";

bool socketAddress(const std::string& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The reply message: the request's header turned into a response, then
// completion code and data.
std::vector<std::uint8_t> replyMessage(const std::vector<std::uint8_t>& request, const IpmiReply& reply)
{
    std::vector<std::uint8_t> out(TYX_SIM_REP_HEADER);
    std::copy_n(request.begin() + TYX_SIM_REQ_MSGID, 8, out.begin() + TYX_SIM_REP_MSGID);
    out[TYX_SIM_REP_NETFN] = request[TYX_SIM_REQ_NETFN] | 1;
    out[TYX_SIM_REP_CMD] = request[TYX_SIM_REQ_CMD];
    out[TYX_SIM_REP_LUN] = request[TYX_SIM_REQ_LUN];
    out.push_back(reply.cc);
    out.insert(out.end(), reply.data.begin(),
        reply.data.begin() + std::min<std::size_t>(reply.data.size(), TYX_SIM_MAX_MESSAGE - 1));
    return out;
}

} // namespace

SeqpacketServer::~SeqpacketServer()
{
    if (listener_)
        ::unlink(path_.c_str());
}

bool SeqpacketServer::listen(const std::string& path, std::string& error)
{
    std::string staging = path + ".new";
    sockaddr_un address, stagingAddress;
    if (!socketAddress(path, address) || !socketAddress(staging, stagingAddress)) {
        error = "socket path must be shorter than " + std::to_string(sizeof address.sun_path - 4) + " bytes";
        return false;
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    ::unlink(staging.c_str());
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&stagingAddress), sizeof stagingAddress) != 0
        || ::listen(fd.get(), backlog) != 0 || ::rename(staging.c_str(), path.c_str()) != 0) {
        error = "cannot listen on " + path + ": " + std::strerror(errno);
        ::unlink(staging.c_str());
        return false;
    }
    listener_ = std::move(fd);
    path_ = path;
    return true;
}

void SeqpacketServer::run(int stopFd)
{
    std::vector<pollfd> fds;
    for (;;) {
        fds.assign({ { stopFd, POLLIN, 0 }, { listener_.get(), POLLIN, 0 } });
        for (const auto& connection : connections_)
            fds.push_back({ connection.fd.get(), POLLIN, 0 });
        if (::poll(fds.data(), fds.size(), pollTimeout(Clock::now())) < 0) {
            if (errno == EINTR)
                continue;
            std::cerr << "tyx-rmc-sim: poll: " << std::strerror(errno) << std::endl;
            return;
        }
        if (fds[0].revents)
            return;
        if (fds[1].revents & POLLIN)
            acceptOne();

        // Connections accepted just now are not in fds and come last.
        auto it = connections_.begin();
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents && !receive(*it)) {
                rmc_.closed(it->id);
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
        auto now = Clock::now();
        for (auto& connection : connections_)
            sendDue(connection, now);
    }
}

void SeqpacketServer::acceptOne()
{
    // One connection per round: poll reports the next one at once.
    int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0)
        connections_.push_back({ nextId_++, UniqueFd(fd), {} });
}

bool SeqpacketServer::receive(Connection& connection)
{
    std::vector<std::uint8_t> message(maxMessage + 1);
    for (;;) {
        ssize_t got = ::recv(connection.fd.get(), message.data(), message.size(), MSG_DONTWAIT | MSG_TRUNC);
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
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
    // Replies leave in the order of their requests, a delayed one holding
    // back those behind it.
    auto due = Clock::now() + std::chrono::milliseconds(reply.delayMs);
    if (!connection.replies.empty())
        due = std::max(due, connection.replies.back().due);
    connection.replies.push_back({ due, replyMessage(message, reply) });
    sendDue(connection, Clock::now());
}

void SeqpacketServer::sendDue(Connection& connection, Clock::time_point now)
{
    while (!connection.replies.empty() && connection.replies.front().due <= now) {
        const auto& bytes = connection.replies.front().bytes;
        ::send(connection.fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        connection.replies.pop_front();
        rmc_.replySent(connection.id);
    }
}

int SeqpacketServer::pollTimeout(Clock::time_point now) const
{
    int timeout = -1;
    for (const auto& connection : connections_) {
        if (connection.replies.empty())
            continue;
        auto wait
            = std::chrono::ceil<std::chrono::milliseconds>(connection.replies.front().due - now).count();
        int ms = static_cast<int>(std::max<long long>(wait, 0));
        timeout = timeout < 0 ? ms : std::min(timeout, ms);
    }
    return timeout;
}

} // namespace tyx::sim
