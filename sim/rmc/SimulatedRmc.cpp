/*
 * Answers requests in the RMC's place and reports senders that break into each other's transfers.
 * CLI packets go to transfer_, and a completed command goes on to the recorder. owner_ is the
 * connection whose transfer is under way: an accepted first packet sets it, and it is released
 * once the last reply has gone out or the connection has closed. The front ends must therefore
 * report both events through replySent and closed. Control lines leave faults and doorbell texts
 * behind for later requests to use up.
 */
#include "sim/rmc/SimulatedRmc.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace tyx::sim {

namespace {

constexpr std::size_t doorbellCapacity = 254;
constexpr std::uint8_t statusGoOn = 1;  // "input data not complete"
constexpr std::uint8_t statusDone = 0;
constexpr std::uint8_t statusIndexError = 3;
constexpr std::uint8_t lastStatusGoingOn = 2;

// Get Device ID: device 0x20, revision 1, firmware 1.00, IPMI 2.0, no
// extra device support, manufacturer unspecified, product "TY", auxiliary
// firmware revision 0.
constexpr std::array<std::uint8_t, 15> deviceId { 0x20, 0x01, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x54,
    0x59, 0x00, 0x00, 0x00, 0x00 };

std::string hex(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

std::string describe(const IpmiReply& reply)
{
    std::string text = "cc=" + hex(reply.cc) + " len=" + std::to_string(reply.data.size());
    if (!reply.data.empty() && reply.data.size() <= 16) {
        text += " data=";
        for (std::size_t i = 0; i < reply.data.size(); ++i) {
            char byte[4];
            std::snprintf(byte, sizeof byte, i ? " %02x" : "%02x", reply.data[i]);
            text += byte;
        }
    }
    if (reply.delayMs)
        text += " delay=" + std::to_string(reply.delayMs);
    return text;
}

}  // namespace

IpmiReply SimulatedRmc::handle(ConnectionId from, const IpmiRequest& request)
{
    // The intrusion is only reported; the request is still answered as usual, and an accepted
    // first packet even takes over the ownership.
    if (owner_ && *owner_ != from)
        violation(from,
            "request " + hex(request.netfn) + "/" + hex(request.cmd) + " during the transfer of "
                + ownerCommand_ + " on conn " + std::to_string(*owner_));

    std::string detail;
    IpmiReply reply;
    if (request.netfn == netfnOem && request.cmd == cmdCliTransfer)
        reply = cliPacket(from, request, detail);
    else if (request.netfn == netfnOem && request.cmd == cmdDoorbell)
        reply = doorbell(from, request, detail);
    else if (request.netfn == netfnApp && request.cmd == cmdGetDeviceId)
        reply.data.assign(deviceId.begin(), deviceId.end());
    else
        reply.cc = ccInvalidCommand;

    // Traced after the handlers have run, so the line shows the reply with its faults applied.
    recorder_.trace("conn=" + std::to_string(from) + " netfn=" + hex(request.netfn)
        + " cmd=" + hex(request.cmd) + " len=" + std::to_string(request.data.size()) + detail + " -> "
        + describe(reply));
    return reply;
}

IpmiReply SimulatedRmc::cliPacket(ConnectionId from, const IpmiRequest& request, std::string& detail)
{
    IpmiReply reply;
    // The fixed-size span below needs exactly this many bytes, so the length has to be checked
    // first.
    if (request.data.size() != CliTransfer::packetSize) {
        violation(from, "RMC CLI request of " + std::to_string(request.data.size()) + " bytes, expected 60");
        reply.cc = ccInvalidLength;
        return reply;
    }
    auto outcome = transfer_.take(
        std::span<const std::uint8_t, CliTransfer::packetSize>(request.data.data(), CliTransfer::packetSize));
    // Notes and violations are recorded before the accepted test, so a rejected packet leaves its
    // reasons too.
    if (!outcome.note.empty())
        recorder_.trace("note: " + outcome.note);
    for (const auto& text : outcome.violations)
        violation(from, text);

    // Returns before the fault queue is asked, so a rejected packet uses up no fault. Only a
    // rejection of the owner's own packet ends its ownership.
    if (!outcome.accepted) {
        reply.data = { statusIndexError, 0, 0, 0 };
        detail = " rejected";
        if (owner_ == from)
            ownerLastReplyPending_ = true;
        return reply;
    }
    // Clearing the flag matters when the previous transfer's last reply is still delayed: sending
    // it must not release the new transfer.
    if (outcome.packet == 1) {
        owner_ = from;
        ownerCommand_ = outcome.name;
        ownerLastReplyPending_ = false;
    }
    detail = " transfer=" + outcome.name + " packet=" + std::to_string(outcome.packet) + "/"
        + std::to_string(outcome.packets);

    reply.data = { outcome.complete ? statusDone : statusGoOn, outcome.echo[0], outcome.echo[1], 0 };
    if (auto fault = faults_.takePacket(outcome.packet, outcome.name)) {
        fault->apply(reply);
        detail += " fault";
    }
    // An error status is the RMC refusing the packet: the transfer ends
    // there and nothing is delivered. Other faults only spoil the reply.
    bool refused = reply.cc == ccOk && !reply.data.empty() && reply.data[0] > lastStatusGoingOn;
    // On the last packet, status=3 drops the transfer and records no command. With cc=0xC1 alone
    // the data is empty, so refused is false and the command is recorded although the sender sees
    // an error.
    if (refused)
        transfer_.drop();
    else if (outcome.complete)
        recorder_.command(outcome.name, outcome.payload);
    // The owner is kept until replySent, so a request from another connection during a delayed
    // last reply still counts as a violation.
    if (refused || outcome.complete)
        ownerLastReplyPending_ = true;
    return reply;
}

IpmiReply SimulatedRmc::doorbell(ConnectionId from, const IpmiRequest& request, std::string& detail)
{
    if (!request.data.empty())
        violation(
            from, "doorbell poll with " + std::to_string(request.data.size()) + " data bytes, expected none");
    // A ring text goes before the standing text and is used up by this poll, even if a fault then
    // spoils the reply.
    std::string text = ring_ ? *ring_ : doorbellText_;
    ring_.reset();

    // A text that fills the reply goes without a terminating zero byte.
    IpmiReply reply;
    reply.data.assign(text.begin(), text.begin() + std::min(text.size(), doorbellCapacity));
    // A 253-byte text gets its zero and fills the 254 bytes; a 300-byte text is cut to 254 and
    // gets none.
    if (reply.data.size() < doorbellCapacity)
        reply.data.push_back(0);
    detail = " doorbell=\"" + text + "\"";
    if (auto fault = faults_.takeDoorbell()) {
        fault->apply(reply);
        detail += " fault";
    }
    return reply;
}

void SimulatedRmc::replySent(ConnectionId to)
{
    // Replies sent in the middle of a transfer find the flag unset and leave the owner in place.
    if (owner_ == to && ownerLastReplyPending_)
        owner_.reset();
}

void SimulatedRmc::closed(ConnectionId connection)
{
    // The transfer itself stays with the RMC until a new first packet comes;
    // only its sender is gone.
    if (owner_ == connection)
        owner_.reset();
}

std::string SimulatedRmc::control(std::string_view line)
{
    // A refused line changes nothing and is not traced; a blank or comment line is answered "ok",
    // also without a trace.
    auto parsed = parseControl(line);
    if (!parsed.error.empty())
        return "error: " + parsed.error;
    if (!parsed.command)
        return "ok";
    recorder_.trace("control: " + std::string(line));
    if (auto* fault = std::get_if<Fault>(&*parsed.command)) {
        faults_.add(std::move(*fault));
    } else if (auto* text = std::get_if<DoorbellText>(&*parsed.command)) {
        if (text->once)
            ring_ = text->text;
        else
            doorbellText_ = text->text;
    } else {
        // A transfer under way and its owner are left alone.
        faults_.clear();
        doorbellText_.clear();
        ring_.reset();
    }
    return "ok";
}

void SimulatedRmc::violation(ConnectionId connection, const std::string& text)
{
    recorder_.violation("conn " + std::to_string(connection) + ": " + text);
}

}  // namespace tyx::sim
