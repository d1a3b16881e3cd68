#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "sim/rmc/IpmiMessage.h"

namespace tyx::sim {

// One reply the RMC is told to spoil. It is used once, by the first exchange
// it matches, and changes only the reply: the RMC has taken the packet.
struct Fault {
    bool doorbell = false;               // the next doorbell poll, else a transfer packet
    unsigned packet = 1;                 // packet number within a transfer (1 = first)
    std::string command;                 // only transfers of this command name; empty: any
    std::optional<std::uint8_t> status;  // transfer status in place of the RMC's own
    std::optional<std::uint8_t> exit;    // command exit status (reply byte 3)
    std::optional<std::uint8_t> cc;  // completion code; a non-zero one carries no data unless len is given
    std::optional<unsigned> length;  // reply data bytes after the completion code: cut, or zero-padded
    unsigned delayMs = 0;            // the reply goes out this much later

    // The spoiled form of reply.
    void apply(IpmiReply& reply) const;
};

// The doorbell text, from now on or for the next poll only.
struct DoorbellText {
    std::string text;
    bool once = false;
};

// Forget pending faults and doorbell texts.
struct ClearAll { };

using ControlCommand = std::variant<Fault, DoorbellText, ClearAll>;

struct ParsedControl {
    std::optional<ControlCommand> command;  // nothing for a blank or comment line
    std::string error;                      // why the line was refused, when it was
};

// Parses one control line:
//   doorbell [TEXT]        answer doorbell polls with TEXT (the rest of the line)
//   ring [TEXT]            answer the next poll only with TEXT
//   fault TARGET KEY=N...  spoil one reply; TARGET is packet=K [command=NAME] or doorbell;
//                          keys status, exit, cc, len, delay (milliseconds); N decimal or 0x-hex
//   clear                  drop pending faults and doorbell texts
// Blank lines and lines starting with '#' are ignored.
ParsedControl parseControl(std::string_view line);

// Pending faults, in the order they were given.
class FaultQueue {
public:
    void add(Fault fault) { faults_.push_back(std::move(fault)); }
    void clear() { faults_.clear(); }
    // The first fault for packet number packet of a transfer of command, removed from the queue.
    std::optional<Fault> takePacket(unsigned packet, const std::string& command);
    // The first doorbell fault, removed from the queue.
    std::optional<Fault> takeDoorbell();

private:
    std::deque<Fault> faults_;
};

}  // namespace tyx::sim
