#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include "resources/PhyAdapterInventory.h"
#include "resources/tyxRefreshLoopManager.h"

namespace tyx {
void resetNicStateForTest();
}

// The Ethernet manager (module id 3, "EthernetDevices"): one record and one
// JSON object per interface that "localcli network nic list" lists,
// rebuilt at the configured interval, a link check between rebuilds, and
// event 680 when an adapter's health has come back to "OK". The records are
// class-wide: every object sees the singleton's; only its thread fills them.
class NICResourceManager : public tyxRefreshLoopManager {
public:
    // The process-wide manager, made on first use (the factory's table takes
    // it while the library loads).
    static NICResourceManager* getInstance();

    NICResourceManager();
    // Removes tyx_hwlist.txt when this object's init wrote it.
    ~NICResourceManager();
    NICResourceManager(const NICResourceManager&) = delete;
    NICResourceManager& operator=(const NICResourceManager&) = delete;

    // On the manager's thread: writes the host's PCI list, then runs the
    // refresh loop until stopped, unless records exist already.
    void init() override;

    // Fills rows from the NIC list; 0 when listed, -1 when the listing
    // failed (rows then holds what was read before the failure).
    int getInterfaceDetails(std::vector<std::vector<std::string>>& rows);
    // Refills the records from the NIC list, one probe per row; always 0.
    int getInventory();
    // Every member of an adapter's object but "Status".
    void populateInventory(Json::Value& obj, PhyAdapterInventory& record);
    // Rebuilds the JSON list from the records; keeps it when there are none.
    void createJsonStringUsingJsonCpp();

    // True when a listed adapter's link text differs from its record's.
    // Takes mlock once per compared line.
    bool checkLinkState();
    // After a rebuild that was not the first: 680 for each adapter whose
    // health is "OK" now and was not in the rebuild before. Takes mlock,
    // and prevInventoryLock per record; events are delivered under both.
    void compareStatusAndGenerateEvent();
    // Raises an Ethernet event for record with source "TYX"; returns once it
    // has been delivered or dropped. interfaceName is not used.
    void generateEvent(int id, std::string location, bool serviceEvent, std::string interfaceName,
        PhyAdapterInventory record);
    // {"Data", "EventInfo", "Type": "EthernetDevice"}; null when the record
    // has no device name.
    Json::Value getVariableData(PhyAdapterInventory& record, int id);
    std::string getDescription(int id);
    // Raises id as a test event (source "TYX-CLI") about a sample adapter at
    // location. Reads no record and runs no command, so a temporary object
    // may do it on any thread.
    void generateTestEvent(int id, std::string location);

    // Not called by the manager.

    // {State, Health} of the first record of the interface; empty when none.
    std::vector<std::string> getHealthOfIntf(const char* interfaceName);
    // Replaces the first such record's state and health and rebuilds the
    // singleton's JSON list.
    void updateStateAndHealth(const char* interfaceName, std::string state, std::string health);

protected:
    bool rebuildCache() override;
    void backupRecords() override;
    void afterRebuild() override;
    bool periodicCheck() override;

private:
    friend void tyx::resetNicStateForTest();

    static std::vector<PhyAdapterInventory> _NICInfo;      // under mlock
    static std::vector<PhyAdapterInventory> _prevNICInfo;  // under prevInventoryLock

    // Set by init once it has written the list; kept here so that the
    // singleton's destructor at exit needs nothing else still alive.
    std::string writtenHardwareList;
};

// Logs only; nothing is monitored.
class NICEventMonitor {
public:
    static int startMonitoring();
    static int stopMonitoring();
};
