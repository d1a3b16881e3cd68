#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace tyx::test {

// The sender's half of an RMC CLI command transfer, packet by packet as the
// daemon lays them out, for driving the simulated RMC in tests.
class CliSender {
public:
    using Packet = std::array<std::uint8_t, 60>;
    using Echo = std::array<std::uint8_t, 2>;

    // payload is the text; its terminating zero byte is added here.
    CliSender(std::string name, std::string payload)
        : name_(std::move(name))
        , bytes_(std::move(payload))
    {
        bytes_.push_back('\0');
        packets_ = size() <= 33 ? 1 : 1 + (size() - 33 + 56) / 57;
    }

    std::uint32_t size() const { return static_cast<std::uint32_t>(bytes_.size()); }
    unsigned packets() const { return packets_; }

    // Packet k (1 for the first); echo is bytes 1-2 of the previous reply.
    Packet packet(unsigned k, Echo echo = {}) const
    {
        Packet p {};
        if (k == 1) {
            p[2] = 0x14;
            std::copy_n(name_.begin(), std::min<std::size_t>(name_.size(), 20), p.begin() + 3);
            for (int i = 0; i < 4; ++i)
                p[23 + i] = static_cast<std::uint8_t>(size() >> (8 * i));
            std::copy_n(bytes_.begin(), std::min<std::size_t>(bytes_.size(), 33), p.begin() + 27);
        } else {
            p[0] = echo[0];
            p[1] = echo[1];
            std::size_t from = 33 + (k - 2) * 57;
            std::copy_n(
                bytes_.begin() + from, std::min<std::size_t>(bytes_.size() - from, 57), p.begin() + 3);
        }
        return p;
    }

private:
    std::string name_;
    std::string bytes_;
    unsigned packets_;
};

}  // namespace tyx::test
