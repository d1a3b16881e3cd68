#pragma once

// What the controller, volume and drive sides of the MegaRAID event
// analysis share.

#include <cstdint>

#include "core/tyxConfig.h"
#include "daemon/ResourceState.h"

namespace tyx::megaraid {

// Event classes as the subscription moves them up (library class + 2).
inline constexpr uint32_t classInformation = 2;
inline constexpr uint32_t classWarning = 3;
inline constexpr uint32_t classCritical = 4;
inline constexpr uint32_t classFatal = 5;
inline constexpr uint32_t classDead = 6;

// Setting a record's status sets its event status too: the memory of what
// was reported.
template <typename Record>
void setStatus(Record& record, TYX_RESOURCE_STATE state, TYX_RESOURCE_HEALTH health)
{
    record.setEventState(state);
    record.setState(state);
    record.setEventHealth(health);
    record.setHealth(health);
}

// "ForwardAllMegaRAIDCriticalOrHigherEvents", read each time a rule asks.
inline bool forwardAllCriticalEvents()
{
    return tyxConfig::getInstance()->isForwardAllMegaRAIDCriticalOrHigherEventsEnabled();
}

}  // namespace tyx::megaraid
