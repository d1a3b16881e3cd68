/*
 * Gathers the inventory of the enabled managers into one JSON document and pushes it to the RMC
 * from a single thread. sendInventory(false) starts that thread, which waits for the managers to
 * be ready, pushes once, then loops on requests and the push period. Requests from other threads
 * only set a flag and signal; flags, mutex and condition variable sit in one process-wide state,
 * while the document belongs to the push thread. The end of the first attempt also opens the gate
 * for events.
 */
#include "daemon/tyxJsonAggregator.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "core/Log.h"
#include "core/Logger.h"
#include "core/tyxConfig.h"
#include "daemon/ComponentThread.h"
#include "daemon/JsonText.h"
#include "daemon/RmcLink.h"
#include "daemon/TimedWait.h"
#include "daemon/internal/AggregatorSeam.h"
#include "daemon/tyxFactory.h"

namespace {

constexpr const char* moduleTag = "JSON_AGGR";
constexpr const char* inventoryCommand = "WriteInventory";
constexpr int lastModuleId = 6;
constexpr int readinessPasses = 9;
constexpr int hostModuleId = 1;
constexpr int storageModuleId = 2;

// The inventory section of a module's devices; null for an id without one.
const char* sectionName(int id)
{
    switch (id) {
    case 0:
        return "FibreChannelDevices";
    case 1:
        return "Oem";
    case 2:
        return "StorageControllers";
    case 3:
        return "EthernetDevices";
    case 5:
        return "Processors";
    case 6:
        return "InfiniBandDevices";
    default:
        return nullptr;
    }
}

// The sections of the storage manager's inventory types 1 to 4.
constexpr const char* storageSections[] = { "StorageControllers", "Drives", "Volumes", "StorageEnclosures" };

// The push thread's state: the two flags are changed and tested under the
// thread's cmutex (stopAggr is an atomic only for the shared stop handshake).
struct PushThreadState {
    tyx::ComponentThread pusher { moduleTag };
    bool pushInventory = true;
    std::atomic<bool> stopAggr { false };
};

PushThreadState& pushState()
{
    static PushThreadState state;
    return state;
}

constinit std::atomic<bool> firstInventoryPushComplete { false };
// isInventorySent promises a lock-free read; a platform that cannot give one fails to compile
// here.
static_assert(std::atomic<bool>::is_always_lock_free);

constinit std::atomic<uint64_t> pushRequests { 0 };
constinit std::atomic<int64_t> passWaitOverrideMs { 0 };
constinit std::atomic<int64_t> pushPeriodOverrideMs { 0 };

// An override of 0 or less leaves the configured period in force; 50 replaces it with 50
// milliseconds.
std::chrono::milliseconds orOverride(std::chrono::milliseconds period, const std::atomic<int64_t>& testPeriod)
{
    int64_t milliseconds = testPeriod.load();
    return milliseconds > 0 ? std::chrono::milliseconds(milliseconds) : period;
}

// The manager of an enabled module. A module the factory has no manager for
// counts as disabled.
tyxResourceManager* enabledManager(tyxConfig& config, int id)
{
    // The loops run to id 6, but the factory knows only 0 to 3, so ids 4 to 6 give null even when
    // enabled and are skipped.
    return config.isResourceEnabled(id) ? tyxFactory().createInstance(id) : nullptr;
}

// The section is created by the first append, so an empty list leaves no member behind. The test
// for an empty inventory before sending relies on that.
void appendTo(Json::Value& inventory, const char* section, const std::vector<Json::Value>& list)
{
    if (section == nullptr)
        return;
    for (const auto& object : list)
        inventory[section].append(object);
}

}  // namespace

tyxJsonAggregator* tyxJsonAggregator::getInstance()
{
    static tyxJsonAggregator instance;
    return &instance;
}

void tyxJsonAggregator::sendInventory(bool request)
{
    PushThreadState& state = pushState();
    if (request) {
        pushRequests.fetch_add(1);
        // The flag changes under the mutex the push thread holds from its test into its wait, so a
        // request cannot slip in between unseen.
        std::lock_guard lock(state.pusher.cmutex);
        state.pushInventory = true;
        if (firstInventoryPushComplete.load()) {
            TYX_LOG_DEBUG(moduleTag, "Request to send inventory");
            // If a push is under way nobody is waiting and the signal is lost, but the flag stays
            // set and the next turn pushes at once. Several requests in that time merge into one
            // push.
            state.pusher.cond.notify_one();
        } else {
            // Kept all the same: the loop serves it with or right after the first push.
            TYX_LOG_DEBUG(moduleTag, "Dropping inventory send request");
        }
        return;
    }

    TYX_LOG_DEBUG(moduleTag, "Creating Json Aggregator thread");
    state.pusher.start(startInventoryPushThread);
}

void tyxJsonAggregator::stoptyxJsonAggregator()
{
    TYX_LOG_DEBUG(moduleTag, "Stopping tyxJsonAggr");
    PushThreadState& state = pushState();
    state.pusher.stop(state.stopAggr);
}

bool tyxJsonAggregator::isInventorySent()
{
    return firstInventoryPushComplete.load();
}

void* tyxJsonAggregator::startInventoryPushThread(void*)
{
    // The thread works on its own object, not the singleton, so inventory and document need no
    // lock. Requests made through the singleton still arrive, because the flags live outside both
    // objects.
    tyxJsonAggregator own;
    own.initializeCachePush();
    return nullptr;
}

bool tyxJsonAggregator::aggrThreadSleep(std::unique_lock<std::mutex>& held, std::chrono::milliseconds period)
{
    tyx::RealTime::time_point now;
    if (!tyx::readRealTime(now)) {
        // Saved first, because the logging call may change errno.
        int error = errno;
        TYX_LOG_ERROR(moduleTag, "Failed to get current time! (errno: %d)", error);
        return false;
    }
    // One wait: whatever ends it (signal, deadline or a spurious wake-up)
    // is taken as it comes.
    pushState().pusher.cond.wait_until(held, tyx::deadlineAfter(now, period));
    TYX_LOG_DEBUG(moduleTag, "Thread signaled");
    return true;
}

bool tyxJsonAggregator::checkIfInventoryReady(std::unique_lock<std::mutex>& held)
{
    TYX_LOG_DEBUG(moduleTag, "Entry checkIfInventoryReady");
    PushThreadState& state = pushState();
    tyxConfig& config = *tyxConfig::getInstance();
    int64_t passSeconds = config.getInventoryQueryInterval();
    std::chrono::milliseconds passWait = orOverride(tyx::secondsPeriod(passSeconds), passWaitOverrideMs);
    // Each pass waits first and asks afterwards. With a 20-second interval, nine passes wait about
    // 180 seconds at most; a signal cuts a wait short and so uses up a pass early.
    for (int pass = 0; pass < readinessPasses; ++pass) {
        TYX_LOG_DEBUG(moduleTag, "Aggregator thread sleeping for %ld sec iteration no. %d",
            static_cast<long>(passSeconds), pass + 1);
        // Tested before the wait too, so a stop made before it is not
        // seen only one whole pass wait later.
        if (state.stopAggr)
            return false;
        if (!aggrThreadSleep(held, passWait) || state.stopAggr)
            return false;
        bool allReady = true;
        // Goes on after a manager that is not ready, so in every pass each enabled manager is
        // asked and given the pass number.
        for (int id = 0; id <= lastModuleId; ++id) {
            tyxResourceManager* manager = enabledManager(config, id);
            if (manager != nullptr && !manager->isInventoryReady(pass)) {
                TYX_LOG_INFO(moduleTag, "RM %d not ready with inventory", id);
                allReady = false;
            }
        }
        if (allReady)
            return true;
    }
    // The managers still not ready were asked with the last pass and ask
    // for a push of their own once their first build is done.
    return true;
}

void tyxJsonAggregator::initializeCachePush()
{
    PushThreadState& state = pushState();
    std::chrono::milliseconds period
        = orOverride(tyx::minutesPeriod(tyxConfig::getInstance()->getInventoryPushIntervalSettings()),
            pushPeriodOverrideMs);
    std::unique_lock held(state.pusher.cmutex);
    if (!checkIfInventoryReady(held))
        return;
    while (!state.stopAggr) {
        // pushInventory starts out true, so the first push follows the readiness passes without
        // another wait. Later the flag is normally false and the thread sleeps; a request or the
        // end of the period both lead on to a push, a stop or a clock failure ends the loop.
        if (!state.pushInventory && (!aggrThreadSleep(held, period) || state.stopAggr))
            break;
        // Cleared before the build, not after: a request made while managers are being read may
        // concern data already collected, and must survive to cause another push.
        state.pushInventory = false;
        // Building and sending run unlocked, so callers of sendInventory do not wait for managers
        // or the RMC link.
        held.unlock();
        createInventoryJsonString();
        held.lock();
    }
}

void tyxJsonAggregator::createInventoryJsonString()
{
    // Starts from an empty object every time; the sections are appended to, so an old one would
    // repeat the last push's devices.
    inventory = Json::Value(Json::objectValue);
    tyxConfig& config = *tyxConfig::getInstance();
    for (int id = 0; id <= lastModuleId; ++id) {
        tyxResourceManager* manager = enabledManager(config, id);
        if (manager == nullptr)
            continue;
        std::vector<Json::Value> list;
        bool previousCopy = false;
        if (id == storageModuleId) {
            // Storage is asked once per type, and type 2 lands in storageSections[1], "Drives".
            // The list is emptied between calls so one type's objects cannot be filed under the
            // next section.
            for (int type = 1; type <= 4; ++type) {
                list.clear();
                previousCopy = manager->getInventoryJsonObject2(type, list);
                appendTo(inventory, storageSections[type - 1], list);
            }
        } else {
            previousCopy = manager->getInventoryJsonObject(list);
            if (id == hostModuleId) {
                // Assigned, not appended: "Oem" holds a single object rather than an array, and if
                // the host returned several the last would win.
                for (const auto& object : list)
                    inventory[sectionName(id)] = object;
            } else {
                appendTo(inventory, sectionName(id), list);
            }
        }
        TYX_LOG_DEBUG(moduleTag, "RM inventory type: [%d]", previousCopy ? 1 : 0);
    }

    if (inventory.empty()) {
        TYX_LOG_WARNING(moduleTag, "No inventory information found!");
    } else {
        document["HostDataCollection"] = inventory;
        sendJsonString();
    }
    // Every attempt counts, sent, empty or failed.
    firstInventoryPushComplete.store(true);
}

void tyxJsonAggregator::sendJsonString()
{
    std::string text = tyx::compactJsonText(document);
    if (tyx::log::infoEnabled()) {
        TYX_LOG_INFO(moduleTag, "*************printing final Json String*******");
        // A whole document: the message as it stands, never a format.
        CoreLogging::Logger::getInstance()->info(text, moduleTag, __LINE__);
    }
    // A failed transfer is not repeated here; the next request or period builds and sends a fresh
    // inventory.
    if (tyx::transferToRmc(inventoryCommand, text) == 1)
        TYX_LOG_ERROR(moduleTag, "An Error occurred in delivering inventory string to RMC!");
    else
        TYX_LOG_DEBUG(moduleTag, "Success in delivering inventory string to RMC!");
}

namespace tyx {

uint64_t inventoryPushRequestsForTest()
{
    return pushRequests.load();
}

void setInventorySentForTest(bool sent)
{
    firstInventoryPushComplete.store(sent);
}

// The push thread reads each value once, near its start, so overrides must be set before
// sendInventory(false).
void setAggregatorWaitOverride(std::chrono::milliseconds passWait, std::chrono::milliseconds pushPeriod)
{
    passWaitOverrideMs.store(passWait.count());
    pushPeriodOverrideMs.store(pushPeriod.count());
}

// Without clearing stopAggr after a stop, the next push thread would leave at its first readiness
// pass. The request counter and the wait overrides keep their values.
void resetAggregatorForTest()
{
    PushThreadState& state = pushState();
    std::lock_guard lock(state.pusher.cmutex);
    state.pushInventory = true;
    state.stopAggr.store(false);
    firstInventoryPushComplete.store(false);
}

}  // namespace tyx
