#pragma once

#include <cstdint>
#include <vector>

namespace tyx::sim {

// One request as the RMC sees it, whatever carried it.
struct IpmiRequest {
    std::uint8_t netfn = 0;
    std::uint8_t cmd = 0;
    std::vector<std::uint8_t> data;
};

// The RMC's answer: completion code and reply data, sent after delayMs.
struct IpmiReply {
    std::uint8_t cc = 0;
    std::vector<std::uint8_t> data;
    unsigned delayMs = 0;
};

inline constexpr std::uint8_t netfnApp = 0x06;
inline constexpr std::uint8_t cmdGetDeviceId = 0x01;
inline constexpr std::uint8_t netfnOem = 0x3A;
inline constexpr std::uint8_t cmdCliTransfer = 0x80;
inline constexpr std::uint8_t cmdDoorbell = 0x81;

inline constexpr std::uint8_t ccOk = 0x00;
inline constexpr std::uint8_t ccInvalidCommand = 0xC1;
inline constexpr std::uint8_t ccInvalidLength = 0xC7;

}  // namespace tyx::sim
