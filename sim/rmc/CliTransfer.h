#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tyx::sim {

// The RMC's side of the RMC CLI command transfer (netfn 0x3A, cmd 0x80):
// takes the 60-byte packets one at a time, reassembles command name and
// payload, hands out the echo value the next packet must carry, and checks
// every byte the sender must get right. No I/O; one transfer at a time, as
// the RMC keeps it (a new first packet replaces an unfinished transfer).
class CliTransfer {
public:
    static constexpr std::size_t packetSize = 60;
    static constexpr std::uint8_t firstPacketMark = 0x14;
    static constexpr std::size_t nameField = 20;
    static constexpr std::size_t firstChunk = 33;
    static constexpr std::size_t laterChunk = 57;

    using Echo = std::array<std::uint8_t, 2>;

    struct Outcome {
        bool accepted = false;  // false: the packet belongs to no transfer (answer "error in index")
        unsigned packet = 0;    // this packet's number in its transfer, 1 for the first
        unsigned packets = 0;   // how many packets the transfer takes in all
        std::string name;       // the transfer's command name
        Echo echo {};           // echo value for the reply
        bool complete = false;  // all P bytes have arrived
        std::string payload;    // the payload text, when complete
        std::string note;       // an unfinished transfer this packet replaced, if any
        std::vector<std::string> violations;
    };

    // Takes one packet of exactly packetSize bytes.
    Outcome take(std::span<const std::uint8_t, packetSize> packet);

    // Drops the transfer in progress (the RMC answered it with an error status).
    void drop() { current_.reset(); }

    bool active() const { return current_.has_value(); }
    const std::string& name() const;

    // Packets a payload of size bytes (its zero byte included) takes.
    static unsigned packetCount(std::uint32_t size);

private:
    struct Transfer {
        std::string name;
        std::uint32_t size = 0;
        std::string bytes;
        unsigned packets = 0;
        Echo echo {};
    };

    Outcome first(std::span<const std::uint8_t, packetSize> packet);
    Outcome later(std::span<const std::uint8_t, packetSize> packet);
    void finish(Outcome& outcome);
    Echo nextEcho();

    std::optional<Transfer> current_;
    std::uint16_t token_ = 0x1234;
};

}  // namespace tyx::sim
