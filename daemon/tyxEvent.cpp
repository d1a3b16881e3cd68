/*
 * Builds event values. Both shorter constructors delegate to the eight-argument one, which alone
 * sets the members; text and JSON are taken by value and moved along, so delegating adds no deep
 * copy.
 */
#include "daemon/tyxEvent.h"

#include <utility>

tyxEvent::tyxEvent(int id, std::string phyLoc, std::string moduleName, bool isServiceEvent,
    std::string eventTime, std::string partNum, std::string source)
    : tyxEvent(id, std::move(phyLoc), std::move(moduleName), isServiceEvent, std::move(eventTime),
        std::move(partNum), Json::Value(), std::move(source))
{
}

tyxEvent::tyxEvent(int id, std::string moduleName, bool isServiceEvent, std::string eventTime,
    Json::Value variableData, std::string source)
    : tyxEvent(id, "", std::move(moduleName), isServiceEvent, std::move(eventTime), "",
        std::move(variableData), std::move(source))
{
}

// Parameters share the members' names. After the moves a parameter no longer reliably holds its
// value, so code added to the body must read this->eventTime, not eventTime.
tyxEvent::tyxEvent(int id, std::string phyLoc, std::string moduleName, bool isServiceEvent,
    std::string eventTime, std::string partNum, Json::Value variableData, std::string source)
    : eventID(id)
    , eventTime(std::move(eventTime))
    , isServiceEvent(isServiceEvent)
    , moduleName(std::move(moduleName))
    , partNum(std::move(partNum))
    , phyLoc(std::move(phyLoc))
    , source(std::move(source))
    , variableData(std::move(variableData))
{
}
