/*
 * Compares two states of the simulated controllers and writes the difference as scenario event
 * lines. Controllers are matched by id, disks by device id and volumes by target; a device in the
 * old state alone was removed, one in the new state alone was added, and one in both is reported
 * only if its state differs. Lines come out per old controller, disks before volumes and removals
 * before additions. The result has the same KEY=VALUE form as other scenario lines, so it can be
 * applied like them.
 */
#include <cstdio>

#include "platform/storelib/Topology.h"

namespace storelib::sim {

namespace {

// Skips devices of another type, so an id that turns from disk to enclosure device looks like a
// removed disk to the comparison.
const Drive* findDisk(const Controller& c, uint16_t deviceId)
{
    for (const Drive& d : c.drives)
        if (d.deviceId == deviceId && d.deviceType == 0)
            return &d;
    return nullptr;
}

const Volume* findVolume(const Controller& c, uint8_t target)
{
    for (const Volume& v : c.volumes)
        if (v.target == target)
            return &v;
    return nullptr;
}

std::string format(const char* format, auto... values)
{
    char text[256];
    // snprintf cuts at 255 characters, so a longer format needs a larger buffer: a cut line would
    // lose the closing quote of desc.
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// Drive events carry the device id and slot (argument type 1, or 15 with
// the new state); volume events the target id (2, or 8 with the new state).
std::string driveLine(uint32_t ctrl, unsigned code, const Drive& d, const char* what)
{
    return format("event ctrl=%u code=0x%02x locale=0x02 class=0 argtype=1 dev=%u slot=%u "
                  "desc=\"%s: PD %02x(s%u)\"",
        ctrl, code, d.deviceId, d.slot, what, d.deviceId, d.slot);
}

// Creation and deletion use argument type 8 too, so they carry the state as well; for a deleted
// volume it is the last one it had.
std::string volumeLine(uint32_t ctrl, unsigned code, int eventClass, const Volume& v, const char* what)
{
    return format("event ctrl=%u code=0x%02x locale=0x01 class=%d argtype=8 target=%u state=%u "
                  "desc=\"%s: VD %02u\"",
        ctrl, code, eventClass, v.target, v.state, what, v.target);
}

// The event of a volume's new state, by state.
struct VolumeChange {
    uint8_t state;
    unsigned code;
    int eventClass;
    const char* what;
};
constexpr VolumeChange volumeChanges[] = {
    { 3, 0xF9, 0, "State change to OPTIMAL" },
    { 1, 0xFA, 1, "State change to PARTIALLY DEGRADED" },
    { 2, 0xFB, 2, "State change to DEGRADED" },
    { 0, 0xFC, 2, "State change to OFFLINE" },
};

}  // namespace

std::vector<std::string> eventLinesForEdit(
    const std::vector<Controller>& before, const std::vector<Controller>& after)
{
    std::vector<std::string> lines;
    for (const Controller& old : before) {
        const Controller* now = nullptr;
        for (const Controller& c : after)
            if (c.id == old.id)
                now = &c;
        if (now == nullptr)
            continue;
        for (const Drive& d : old.drives)
            if (d.deviceType == 0 && findDisk(*now, d.deviceId) == nullptr)
                lines.push_back(driveLine(old.id, 0x70, d, "Removed"));
        for (const Drive& d : now->drives) {
            if (d.deviceType != 0)
                continue;
            // Only the state is compared: a new model or block count alone gives no event.
            const Drive* was = findDisk(old, d.deviceId);
            if (was == nullptr) {
                lines.push_back(driveLine(old.id, 0x5B, d, "Inserted"));
            } else if (was->state != d.state) {
                lines.push_back(
                    format("event ctrl=%u code=0x72 locale=0x02 class=0 argtype=15 dev=%u slot=%u "
                           "state=0x%02x desc=\"State change on PD %02x(s%u) from 0x%02x to 0x%02x\"",
                        old.id, d.deviceId, d.slot, d.state, d.deviceId, d.slot, was->state, d.state));
            }
        }
        for (const Volume& v : old.volumes)
            if (findVolume(*now, v.target) == nullptr)
                lines.push_back(volumeLine(old.id, 0x8B, 0, v, "Deleted"));
        for (const Volume& v : now->volumes) {
            const Volume* was = findVolume(old, v.target);
            if (was == nullptr) {
                lines.push_back(volumeLine(old.id, 0x8A, 0, v, "Created"));
                continue;
            }
            if (was->state == v.state)
                continue;
            for (const VolumeChange& change : volumeChanges)
                if (change.state == v.state)
                    lines.push_back(volumeLine(old.id, change.code, change.eventClass, v, change.what));
        }
    }
    return lines;
}

}  // namespace storelib::sim
