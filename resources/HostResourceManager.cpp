/*
 * Keeps one record about the host (names, OS, memory, IPv4 addresses) and the JSON document made
 * from it. init sends the boot events first and then starts the inherited refresh loop.
 * rebuildCache refills everything in a fixed order: the host record, the collection details, then
 * the JSON that joins the two. The record sits in hostInfoList, which init and getHostInventory
 * read under loop.mlock; getHostInventory gives callers a copy and does not wait for a running
 * build.
 */
#include "resources/HostResourceManager.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>

#include "core/Log.h"
#include "core/internal/HostApiSeam.h"
#include "core/tyxConfig.h"
#include "core/tyxUtils.h"

namespace {

constexpr const char* moduleTag = "HOST_RM";
constexpr const char* collectionType = "VantorKelsmin";
constexpr const char* noAddress = "127.0.0.1";

// The format strings fix the arguments that go with them: runningWarningFormat takes an int, a
// size_t and an int, in that order. The initializers must keep the order in which the struct
// declares its members.
constexpr tyxRefreshLoopTraits hostTraits = {
    .module = moduleTag,
    .schedule = tyx::RefreshSchedule::Host,
    .waitStepSeconds = 60,
    .intervalResource = nullptr,
    .buildStartText = "Starting Host resource manager cache build.",
    .pushRequestText = "hostRM Requesting cache push",
    .skipText = "cache was recently refreshed. skipping the current refresh cycle",
    .logsRefreshAttempt = true,
    .loopRebuildText = nullptr,
    .logsBuildExit = true,
    .readyFormat = "Host cache ready %d",
    .runningWarningFormat = "_cacheBuildInProgress = %d,HostInventory.size() =%zu,retryCount =%d",
    .runningRetrySeconds = 3,
};

// The base constructor receives this reference before any member of HostResourceManager exists, so
// the state cannot be one of them. It is complete before the manager's own construction ends and
// is therefore destroyed after the manager.
tyxRefreshLoopState& hostLoopState()
{
    static tyxRefreshLoopState state;
    return state;
}

Json::Value hostOSInfoJson(const tyxHostOSInfo& record)
{
    Json::Value os(Json::objectValue);
    os["HostName"] = record.getHostName();
    os["OSName"] = record.getOSName();
    os["OSVersion"] = record.getOSVersion();
    os["OSDescription"] = record.getOSDescription();
    os["OSType"] = record.getOSType();
    Json::Value memory(Json::objectValue);
    memory["TotalSystemMemoryGiB"] = record.getOSMemorySummary().getTotalSystemMemGiB();
    memory["TotalFreeSystemMemoryGiB"] = record.getOSMemorySummary().getTotalFreeSystemMemoryGiB();
    os["OSMemorySummary"] = memory;
    std::vector<std::string> list = record.getIPv4Addresses().getIPv4Address();
    // The document lists at least one address. The placeholder goes into this local list only; the
    // record itself keeps its empty one.
    if (list.empty())
        list.push_back(noAddress);
    Json::Value addresses(Json::arrayValue);
    for (const auto& text : list) {
        Json::Value address(Json::objectValue);
        address["Address"] = text;
        addresses.append(address);
    }
    os["IPv4Addresses"] = addresses;
    return os;
}

// Gives a JSON null until populateCollectionInfo has set the type, so the CollectionInfo key is
// then present but without content.
Json::Value collectionInfoJson(const tyxCollectionInfo& info)
{
    if (info.getCollectionType() != collectionType)
        return Json::Value();
    Json::Value collection(Json::objectValue);
    collection["CollectionType"] = info.getCollectionType();
    collection["CollectionFrequencyMin"] = info.getCollectionFrequencyMin();
    collection["LastCollection"] = info.getLastCollection();
    return collection;
}

}  // namespace

HostResourceManager* HostResourceManager::getInstance()
{
    static HostResourceManager instance;
    return &instance;
}

HostResourceManager::HostResourceManager()
    : tyxRefreshLoopManager(hostLoopState(), hostTraits)
{
}

HostResourceManager::~HostResourceManager() = default;

void HostResourceManager::init()
{
    TYX_LOG_DEBUG(moduleTag, "Entry init()");
    bool haveRecord = false;
    {
        // Held for the look at the list only: genOSBootLogic below sleeps for 20 seconds, and the
        // lock must not be kept that long.
        std::lock_guard build(loop.mlock);
        haveRecord = !hostInfoList.empty();
    }
    if (haveRecord) {
        TYX_LOG_DEBUG(moduleTag, "TYX thread for host already active. Cannot spawn another one.");
        return;
    }
    // Runs on the caller's thread, so the inventory starts only after the settle time and the boot
    // events.
    genOSBootLogic();
    startInventory();
}

bool HostResourceManager::rebuildCache()
{
    // Without this the new record would be added behind the old one, and the JSON, which uses the
    // front record, would keep showing the old data.
    hostInfoList.clear();
    populateHostInfo();
    populateCollectionInfo();
    // The JSON step comes last because it reads what the two steps before it stored.
    createJsonStringUsingJsonCpp();
    return true;
}

void HostResourceManager::populateHostInfo()
{
    TYX_LOG_DEBUG(moduleTag, " Populating host information.");
    tyxUtils utils;
    tyxHostOSInfo info;
    info.setHostName(utils.readHostName());
    info.setOSName(utils.readHostOSName());
    info.setOSVersion(utils.readHostOSVersion());
    info.setOSDescription(utils.readHostOSDescription());
    int type = 0;
    utils.getOSType(&type);
    info.setOSType(type);
    info.setIPv4Addresses(utils.updateAndFetchIPAddresses());
    std::vector<double> memory = getTotalPhysicalMemory();
    // The vector is empty when the esxtop sample failed; the record is still stored, with 0 for
    // both figures.
    if (memory.size() >= 2)
        info.setOSMemorySummary(memory[0], memory[1]);
    else
        info.setOSMemorySummary(0.0, 0.0);
    hostInfoList.push_back(info);
}

void HostResourceManager::populateCollectionInfo()
{
    collectionInfo.setCollectionType(collectionType);
    // The document's member is 32 bits wide: a longer period saturates
    // rather than wrapping into a negative or small number.
    int64_t minutes = tyxConfig::getInstance()->getInventoryPushIntervalSettings();
    // For example, 3000000000 minutes become 2147483647, where the bare cast would give
    // -1294967296.
    collectionInfo.setCollectionFrequencyMin(static_cast<int32_t>(std::clamp<int64_t>(
        minutes, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())));
    collectionInfo.setLastCollection(tyxUtils().getDateTime());
}

void HostResourceManager::createJsonStringUsingJsonCpp()
{
    // Leaves the earlier inventory in place when there is no record to replace it with.
    if (hostInfoList.empty())
        return;
    currentInventory.clear();
    Json::Value os = hostOSInfoJson(hostInfoList.front());
    hostInfoJson["CollectionInfo"] = collectionInfoJson(collectionInfo);
    hostInfoJson["HostOSInfo"] = os;
    // Stores a copy, so currentInventory holds exactly one document, while hostInfoJson stays and
    // has its two keys overwritten at the next build.
    currentInventory.push_back(hostInfoJson);
}

// Never waits for the lock: an empty result means either that a build is running, that the lock is
// taken, or that no record has been stored yet. Callers have to treat it as "not available now".
std::vector<tyxHostOSInfo> HostResourceManager::getHostInventory()
{
    if (loop.cacheBuildInProgress)
        return {};
    // Covers a build that takes the lock after the flag was read above.
    std::unique_lock build(loop.mlock, std::try_to_lock);
    if (!build.owns_lock())
        return {};
    // The copy is made before the lock is released.
    return hostInfoList;
}

// Collects the IPv4 addresses in the order the system lists the interfaces; one with two addresses
// appears twice. A failed query returns an empty list and has nothing to free.
std::vector<std::string> HostResourceManager::getIPAddress()
{
    std::vector<std::string> addresses;
    ifaddrs* interfaces = nullptr;
    if (tyx::hostApi().getifaddrs(&interfaces) != 0)
        return addresses;
    for (ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr, which must be tested before its
        // family is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (!inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
            continue;
        TYX_LOG_DEBUG(moduleTag, "%s IP Address %s\n", entry->ifa_name, text);
        // Loopback is told by the interface name, not by the address, so a 127.x address on
        // another interface is kept.
        if (std::string(entry->ifa_name) != "lo")
            addresses.push_back(text);
    }
    // The entries and their names end here; the result holds its own strings.
    tyx::hostApi().freeifaddrs(interfaces);
    return addresses;
}
