/*
 * Serves the BMC end of QEMU's external BMC link from a poll loop. watch lists the descriptors to
 * poll and serve handles the result, so serve needs the entries in the order watch made them.
 * Received bytes go through the connection's decoder to dispatch, which has rmc_ answer each
 * request and queues the encoded reply with its delay. flush moves replies that are due into the
 * connection's unsent bytes and writes as much as the socket takes.
 */
#include "sim/rmc/ExternBmcServer.h"

#include <cerrno>
#include <iostream>

namespace tyx::sim {

namespace {

constexpr std::size_t readChunk = 4096;

}  // namespace

void ExternBmcServer::watch(std::vector<pollfd>& fds) const
{
    // The listener goes first: serve reads it at index 0 and connection i at index i + 1.
    fds.push_back({ listener_.fd(), POLLIN, 0 });
    for (const auto& connection : connections_) {
        short events = POLLIN;
        // A socket with room is writable at once, so asking for POLLOUT with nothing to send would
        // make poll return without waiting.
        if (!connection.unsent.empty())
            events |= POLLOUT;
        fds.push_back({ connection.fd.get(), events, 0 });
    }
}

void ExternBmcServer::serve(std::span<const pollfd> ready, FrontEndClock::time_point now)
{
    if (ready[0].revents & POLLIN) {
        if (Connection* connection = acceptOne())
            rmc_.trace("conn=" + std::to_string(connection->id) + " ipmi-bmc-extern: connected");
    }
    // Connections accepted just now were not watched and come last.
    auto it = connections_.begin();
    // i advances even when a connection is erased, because it counts the polled entries and not
    // the connections that remain.
    for (std::size_t i = 0; it != connections_.end(); ++i) {
        bool watched = i + 1 < ready.size();
        // Any event leads to receive, hang-ups and errors included, which the read then reports.
        // flush also runs without an event, as a delayed reply may have come due; it is skipped
        // once receive has failed.
        bool alive = (!watched || !ready[i + 1].revents || receive(*it, now)) && flush(*it, now);
        if (alive) {
            ++it;
            continue;
        }
        rmc_.trace("conn=" + std::to_string(it->id) + " ipmi-bmc-extern: disconnected"
            + (it->decoder.partial() ? ", in the middle of a frame" : ""));
        // Reported before the erase, which destroys the connection and its id.
        rmc_.closed(it->id);
        it = connections_.erase(it);
    }
}

bool ExternBmcServer::receive(Connection& connection, FrontEndClock::time_point now)
{
    std::vector<std::uint8_t> buffer(readChunk);
    std::vector<ExternFrame> frames;
    // Reads until the socket is empty. Frames that arrive just before the peer closes are still
    // dispatched, since the end shows only in a later read.
    for (;;) {
        ssize_t got = ::recv(connection.fd.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        // An empty socket is the normal way out and keeps the connection; other errors end it.
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        if (got == 0)
            return false;
        frames.clear();
        connection.decoder.feed(std::span(buffer).first(static_cast<std::size_t>(got)), frames);
        for (const auto& frame : frames)
            dispatch(connection, frame, now);
    }
}

void ExternBmcServer::dispatch(
    Connection& connection, const ExternFrame& frame, FrontEndClock::time_point now)
{
    std::string prefix = "conn=" + std::to_string(connection.id) + " ipmi-bmc-extern: ";
    if (frame.control) {
        rmc_.trace(prefix + "control " + describeExternControl(frame));
        return;
    }
    std::string error;
    auto request = parseExternRequest(frame, error);
    if (!request) {
        // QEMU answers the guest itself once no reply comes.
        rmc_.trace(prefix + "dropped a message: " + error);
        std::cerr << "tyx-rmc-sim: " << prefix << "dropped a message: " << error << std::endl;
        return;
    }
    IpmiReply reply = rmc_.handle(connection.id, { request->netfn, request->cmd, request->data });
    // The response is encoded now, while the request with its msgid and lun is at hand; only the
    // sending waits for the delay.
    connection.replies.push(now, reply.delayMs, encodeExternResponse(*request, reply));
}

bool ExternBmcServer::flush(Connection& connection, FrontEndClock::time_point now)
{
    // Replies are appended whole to the unsent bytes, so a frame cut short by a full socket is
    // finished before the next begins. replySent is called at this point, before the bytes are
    // written.
    connection.replies.sendDue(now, [&](const std::vector<std::uint8_t>& bytes) {
        connection.unsent.insert(connection.unsent.end(), bytes.begin(), bytes.end());
        rmc_.replySent(connection.id);
    });
    while (!connection.unsent.empty()) {
        ssize_t sent = ::send(connection.fd.get(), connection.unsent.data(), connection.unsent.size(),
            MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR)
            continue;
        // A full socket is no failure: the rest stays in unsent, and watch then asks for POLLOUT.
        if (sent < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        // send may take only part of the bytes, so just that part is removed before the next
        // attempt.
        connection.unsent.erase(connection.unsent.begin(), connection.unsent.begin() + sent);
    }
    return true;
}

}  // namespace tyx::sim
