#pragma once

// What the simulated management library holds: controllers with their
// drives (enclosure devices among them) and volumes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "raid/StoreLibApi.h"

namespace storelib::sim {

struct Drive {
    uint16_t deviceId = 0;
    uint8_t slot = 0;
    uint8_t deviceType = 0;  // 0 disk; an enclosure's device is not
    std::string model, revision, serial;
    uint8_t protocol = 2;
    uint8_t media = 0;
    uint16_t blockSize = 512;
    uint64_t blocks = 0;
    uint16_t state = 0x18;
};

struct Volume {
    uint8_t target = 0;
    uint8_t primary = 0, qualifier = 0, secondary = 0, span = 1, state = 3;
    uint64_t blocks = 0;
    uint8_t guid[ldGuidSize] = {};
    std::vector<uint16_t> members;
    std::optional<uint32_t> memberCount;  // reported in place of the real one
};

struct Controller {
    uint32_t id = 0;
    std::string serial;
    uint16_t vendor = 0x1000, device = 0x005D, subVendor = 0x1000, subDevice = 0x9363;
    std::string firmware;
    uint32_t domain = 0, bus = 0;
    uint8_t dev = 0, fn = 0;
    uint32_t sequence = 1000;
    std::vector<Drive> drives;  // disks and enclosure devices, in list order
    std::vector<Volume> volumes;
    std::optional<uint32_t> pdListCount, ldListCount;
};

// The event lines a controller would report for the change from before to
// after, per controller found in both (by id), in controller order: a disk
// gone (removed, 0x70), a disk new (inserted, 0x5B), a disk's firmware
// state changed (0x72 with the new state), a volume gone (deleted, 0x8B), a
// volume new (created, 0x8A), a volume's state changed (optimal 0xF9,
// partially degraded 0xFA, degraded 0xFB, offline 0xFC; no event for
// another state).
std::vector<std::string> eventLinesForEdit(
    const std::vector<Controller>& before, const std::vector<Controller>& after);

}  // namespace storelib::sim
