#pragma once

#include <atomic>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

#include "daemon/ResourceState.h"
#include "resources/tyxFCDeviceInfo.h"
#include "resources/tyxRefreshLoopManager.h"

// The Fibre Channel manager (module id 0): one record and one inventory
// object per adapter entry of the HBA API vendor libraries, rebuilt at the
// configured interval, with a port check between rebuilds and the port
// events 384, 385, 386 and 388. Everything but the readers, getFCInventory
// and generateTestEvent runs on the manager's thread, which alone enters
// the HBA API loader. Objects other than the singleton share its locks and
// flags but keep records and lists of their own.
class FCResourceManager : public tyxRefreshLoopManager {
public:
    // The process-wide manager, made on first use (the factory's table takes
    // it while the library loads).
    static FCResourceManager* getInstance();

    FCResourceManager();
    ~FCResourceManager();
    FCResourceManager(const FCResourceManager&) = delete;
    FCResourceManager& operator=(const FCResourceManager&) = delete;

    // On the manager's thread: builds the FC topology and name maps, then,
    // unless records exist already, runs the refresh loop until stopped.
    void init() override;

    // Loads the vendor libraries again; a list that cannot be read is only
    // logged (libraries loaded earlier stay counted).
    void loadLibrary();
    // Counts the adapter entries into NumFcaEntries.
    void discoverInstances();
    // Fills the adapter name and handle of the record's entry: 0 opened, 1
    // failed.
    int openAdapter(tyxFCDeviceInfo& record);
    void closeAdapter(unsigned int handle);
    // Fills the record from the opened adapter: 0 read, 1 when its
    // attributes cannot be had (the record then keeps its values).
    int getFcHbaData(tyxFCDeviceInfo& record);
    std::string WWNtoString(unsigned char* wwn);
    // Sets partNumber from the first maker's model key in model; leaves it
    // as it was when there is none.
    void getFcaHostCntlrPartNumber(std::string model, std::string& partNumber);
    // (physical-location code, description) of the adapter at pci:
    // ("FFFFFFFFFFFFFFFF", "") when there is no address.
    std::pair<std::string, std::string> getOemValues(std::string pci);
    TYX_RESOURCE_STATE getState(int portState);
    TYX_RESOURCE_HEALTH getHealth(TYX_RESOURCE_STATE state);
    // The identity members and "Oem" of one adapter into object.
    void jsonInventory(Json::Value& object, tyxFCDeviceInfo& record);
    // Rebuilds the JSON list from the records; keeps it when there is none.
    void createJsonStringUsingJsonCpp();
    // A copy of the records; empty while a rebuild holds them. Any thread.
    std::vector<tyxFCDeviceInfo> getFCInventory();

    // The port check between rebuilds: reloads the libraries, reads every
    // entry again and answers true at the first port state that differs
    // from the one the last rebuild stored. The argument is not used.
    bool waitOnPortState(int records);
    // (the previous record's state name, the event id or 0) for a new
    // record, against the first previous record of the same WWNN: an event
    // when the health changed and the new state is Online, Offline,
    // Linkdown or Error.
    std::pair<std::string, int> compareStatus(
        std::string wwnn, TYX_RESOURCE_HEALTH health, TYX_RESOURCE_STATE state);
    // The event text of an id: "Injected Event" for 0.
    std::string getDescription(int id);
    // {"Data": the adapter's object without "Status", "EventInfo", "Type"}.
    Json::Value getVariableData(tyxFCDeviceInfo record, int id);
    // Raises the Fibre Channel test event id for the sample adapter at
    // location (source "TYX-CLI"); returns once it has been delivered or
    // dropped. Touches no adapter, list or map: any thread, any object.
    void generateTestEvent(int id, std::string location);

protected:
    bool rebuildCache() override;
    bool periodicCheckReady() override;
    bool periodicCheck() override;
    bool runningWithoutInventory() override;

private:
    // Opens and reads adapter entry into record; false, after the log line,
    // when it cannot be opened. The caller closes it.
    bool openAndRead(int entry, tyxFCDeviceInfo& record);
    void raisePortEvent(int id, tyxFCDeviceInfo& record);

    std::vector<tyxFCDeviceInfo> FCDeviceList;       // written under mlock, on the manager's thread
    std::vector<tyxFCDeviceInfo> prevFCDeviceList;   // the records of an earlier rebuild
    std::map<int, TYX_RESOURCE_STATE> portStateMap;  // entry index to the last rebuild's port state

    // Written by the port check outside mlock, read by isRunning.
    static constinit inline std::atomic<int> NumFcaEntries { 0 };
    static constinit inline std::atomic<int> NumAdapters { 0 };
};
