#pragma once

#include <cstdint>

// One-byte device state; its text is tyxResourceStateMap[value].
enum TYX_RESOURCE_STATE : uint8_t {
    TYX_STATE_UNKNOWN = 0,
    TYX_STATE_BYPASSED = 1,
    TYX_STATE_CANCEL = 2,
    TYX_STATE_CANCEL_RECOVERY = 3,
    TYX_STATE_CREATED = 4,
    TYX_STATE_DEGRADED = 5,
    TYX_STATE_DELETED = 6,
    TYX_STATE_DELETED_RECOVERY = 7,
    TYX_STATE_DIAGNOSTIC_MODE = 8,
    TYX_STATE_DOWN = 9,
    TYX_STATE_ERROR = 10,
    TYX_STATE_FAILED = 11,
    TYX_STATE_LINKDOWN = 12,
    TYX_STATE_LOOPBACK = 13,
    TYX_STATE_OFFLINE = 14,
    TYX_STATE_ONLINE = 15,
    TYX_STATE_OPTIMAL = 16,
    TYX_STATE_OTHER = 17,
    TYX_STATE_PARTIALLY_DEGRADED = 18,
    TYX_STATE_PREDICTIVE_FAILURE = 19,
    TYX_STATE_REBUILD = 20,
    TYX_STATE_RECOVERING = 21,
    TYX_STATE_RECOVERY = 22,
    TYX_STATE_RUNNING = 23,
    TYX_STATE_UNCONFIGURED_BAD = 24,
};

// One-byte device health; its text is tyxResourceHealthMap[value].
enum TYX_RESOURCE_HEALTH : uint8_t {
    TYX_HEALTH_UNKNOWN = 0,
    TYX_HEALTH_CRITICAL = 1,
    TYX_HEALTH_OK = 2,
    TYX_HEALTH_WARNING = 3,
};

inline constexpr int tyxResourceStateCount = 25;
inline constexpr int tyxResourceHealthCount = 4;

extern const char* const tyxResourceStateMap[tyxResourceStateCount];
extern const char* const tyxResourceHealthMap[tyxResourceHealthCount];

namespace tyx {

// The name of a state or health byte, "Unknown" for a value beyond its
// table (a byte holds more values than either table names).
const char* stateName(int state);
const char* healthName(int health);

}  // namespace tyx
