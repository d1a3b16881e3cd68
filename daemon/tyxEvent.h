#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>

// One event to report: a value, fully set by its constructor and copied
// member by member. The module name, part number and service flag travel
// with it but are not written into the event document.
class tyxEvent {
public:
    // Without variable data (null).
    tyxEvent(int id, std::string phyLoc, std::string moduleName, bool isServiceEvent, std::string eventTime,
        std::string partNum, std::string source);
    // Without physical location and part number (both empty).
    tyxEvent(int id, std::string moduleName, bool isServiceEvent, std::string eventTime,
        Json::Value variableData, std::string source);
    tyxEvent(int id, std::string phyLoc, std::string moduleName, bool isServiceEvent, std::string eventTime,
        std::string partNum, Json::Value variableData, std::string source);
    tyxEvent(const tyxEvent& other) = default;
    ~tyxEvent() = default;

    int32_t getEventID() const { return eventID; }
    std::string getEventTime() const { return eventTime; }
    bool getisServiceEvent() const { return isServiceEvent; }
    std::string getModuleName() const { return moduleName; }
    std::string getPartNum() const { return partNum; }
    std::string getPhyLoc() const { return phyLoc; }
    std::string getSource() const { return source; }
    Json::Value getVariableData() const { return variableData; }

private:
    int32_t eventID;
    std::string eventTime;
    bool isServiceEvent;
    std::string moduleName;
    std::string partNum;
    std::string phyLoc;
    std::string source;
    Json::Value variableData;
};

// Delivers events to the RMC. Holds no data: callers make one on the spot.
class tyxEventHandler {
public:
    // Delivers one event on a thread of its own and waits for it, or drops
    // it while the first inventory push has not been made (ids 356, 359,
    // 360, 434 and 435 always pass). Returns when the delivery has ended.
    void generateEvent(tyxEvent event);
    // Sends an event document as the RMC CLI command "MPEventGen": 0
    // delivered, 1 failed.
    static int sendEventToRMC(std::string json);
};

// The delivery thread's function: arg is the address of the tyxEvent to
// deliver. Returns null.
void* startEventGeneration(void* arg);
