#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "resources/tyxHostInfo.h"
#include "resources/tyxRefreshLoopManager.h"

// The host manager: one host record (name, OS facts, memory, IPv4
// addresses) and its collection record, turned into the host object of the
// inventory ("CollectionInfo" and "HostOSInfo"), rebuilt after every
// 60-second wait of its loop. Objects other than the singleton share its
// locks and flags but keep records and JSON lists of their own.
class HostResourceManager : public tyxRefreshLoopManager {
public:
    // The process-wide manager, made on first use (the factory's table takes
    // it while the library loads).
    static HostResourceManager* getInstance();

    HostResourceManager();
    ~HostResourceManager();
    HostResourceManager(const HostResourceManager&) = delete;
    HostResourceManager& operator=(const HostResourceManager&) = delete;

    // On the host manager's thread: unless a host record exists already,
    // the boot logic and then the refresh loop, until stopped.
    void init() override;

    // The boot and shutdown events, run once before the loop: after a
    // 20-second sleep, 359 or 360 and then 356 when the host has booted
    // since the daemon's last run; then "last_start" takes the current start
    // and the host's persistent storage is synchronised.
    void genOSBootLogic();
    // The number after the first word of the bookkeeping file equal to key;
    // 0 when there is none or the file cannot be read.
    int64_t readStartupValue(std::string key);
    // Raises the host event id (356, 359, 360, 434 or 435) as a test event,
    // source "TYX-CLI"; returns once it has been delivered or dropped.
    void generateTestEvent(int id);

    // Appends a new host record made from the host facts.
    void populateHostInfo();
    // Type "VantorKelsmin", the push period in minutes, the time now.
    void populateCollectionInfo();
    // Builds the host object from the first record into the JSON list; does
    // nothing when there is no record.
    void createJsonStringUsingJsonCpp();
    // Total and free memory in whole GiB from one esxtop sample, or an empty
    // list when esxtop fails or its output cannot be read.
    std::vector<double> getTotalPhysicalMemory();
    // A copy of the host records; empty while a rebuild holds them.
    std::vector<tyxHostOSInfo> getHostInventory();
    // The IPv4 addresses of all interfaces but "lo", read directly.
    std::vector<std::string> getIPAddress();

protected:
    bool rebuildCache() override;

private:
    std::vector<tyxHostOSInfo> hostInfoList;  // under mlock
    Json::Value hostInfoJson;                 // kept from one rebuild to the next
    tyxCollectionInfo collectionInfo;
};
