// The binding's caches of controllers, physical drives and volumes.
#include <cstring>

#include "core/Log.h"
#include "raid/internal/StoreLibCommand.h"
#include "raid/tyxStoreLibInterface.h"

namespace {

constexpr const char* module = "LSI_INTERF";
// Stands in when a block size cannot be read or is reported as 0.
constexpr unsigned int defaultBlockSize = 512;

// The earlier records a build falls back on when one query fails.
const storelib::CTRL_INFO* findController(const std::vector<storelib::CTRL_INFO>& cache, unsigned int id)
{
    for (const storelib::CTRL_INFO& controller : cache)
        if (controller.controllerId == id)
            return &controller;
    return nullptr;
}

// Returns null both for an unknown controller and for no match. The pointer leads into the cache's
// own list and is valid only until that list changes. The caller chooses the key: device id for
// drives, durable name for volumes.
template <typename Record, typename Matches>
const Record* findRecord(
    const std::map<unsigned int, std::vector<Record>>& cache, unsigned int ctrlId, Matches matches)
{
    auto list = cache.find(ctrlId);
    if (list != cache.end())
        for (const Record& record : list->second)
            if (matches(record))
                return &record;
    return nullptr;
}

}  // namespace

// The unnamed second parameter is accepted but has no effect on the text.
std::string tyxStoreLibInterface::getRAIDLevelString(
    unsigned char primaryLevel, unsigned char, unsigned char secondaryLevel, unsigned char spanDepth)
{
    return storelib::raidLevelText(primaryLevel, secondaryLevel, spanDepth);
}

// Rebuilds the caches that the event type names; an unknown type rebuilds nothing.
void tyxStoreLibInterface::cacheBuild(std::string eventType)
{
    TYX_LOG_DEBUG(module, "tyxStoreLibInterface::cacheBuild()");
    if (initializeMRsuccessful.load() == 0) {
        TYX_LOG_DEBUG(module, "MR library was not initialized hence cancelling cache build");
        return;
    }
    {
        // Held through all the library queries of the build, which can take long. Readers
        // therefore do not wait without limit but turn to the previous copies.
        std::lock_guard lock(cache_lock);
        // The order matters. The drive and volume builds walk the controller map filled by the
        // first step, and the volume build turns member device ids into serial numbers through the
        // drive cache.
        if (eventType == "All" || eventType == "ALL_EVENT") {
            buildControllerInfo();
            buildPDInfo();
            buildLDInfo();
        } else if (eventType == "PD_EVENT") {
            buildPDInfo();
        } else if (eventType == "LD_EVENT") {
            // Members are resolved against the drive cache as the last drive build left it.
            buildLDInfo();
        } else if (eventType == "CTRL_EVENT") {
            buildControllerInfo();
        }
    }
    TYX_LOG_DEBUG(module, "tyxStoreLibInterface::cacheBuild() complete");
}

// Expects cache_lock to be held, as cacheBuild does. A controller that is still listed but fails a
// query stays in the cache with its earlier values; one that is no longer listed drops out.
void tyxStoreLibInterface::buildControllerInfo()
{
    std::map<unsigned int, unsigned int> fresh;
    if (fetchControllerMap(fresh) != 0 && !ctrlCache.empty()) {
        // A failed list command is not the loss of every controller: keep
        // the controllers of the last build until a list arrives.
        TYX_LOG_DEBUG(
            module, "Controller list unavailable; keeping %zu cached controllers", ctrlCache.size());
        return;
    }
    controllerMap = fresh;
    // The cache as this build found it: the previous copy is not refreshed
    // from an empty cache, so it may be older.
    std::vector<CTRL_INFO> before;
    // Empties the live cache for refilling and keeps its records at hand for the fallbacks below.
    before.swap(ctrlCache);
    if (!before.empty()) {
        // Held only for the assignment, so readers of the previous copy are not held up by library
        // queries. It is taken inside cache_lock; readCache holds just one of the two at a time,
        // so the nesting cannot deadlock with it.
        std::lock_guard lock(previous_lock);
        prevCtrlCache = before;
    }
    TYX_LOG_DEBUG(module, "Total controllers found: %zu", controllerMap.size());
    for (const auto& [index, id] : controllerMap) {
        // The query helpers take no controller id but work on the current index, so it must be set
        // before the first of them is called.
        currentControllerIndex = static_cast<int>(index);
        // One failed query keeps what the last build read with it; a lost
        // serial number would make the controller a new object.
        const CTRL_INFO* earlier = findController(before, id);
        CTRL_INFO record;
        record.controllerId = id;
        if (readControllerSerialNo(record.serialNumber) != 0 && earlier != nullptr)
            record.serialNumber = earlier->serialNumber;
        record.protocol = "SAS/SATA";
        _MR_CTRL_INFO info;
        // Without this information the chipset cannot be checked, so the controller is kept. One
        // that was not cached before gets only its id, its protocol and what the serial number
        // query gave.
        if (getCtrlInfoFunc(&info) != 0) {
            if (earlier != nullptr) {
                record.firmwareVersion = earlier->firmwareVersion;
                record.chipsetId = earlier->chipsetId;
                record.boardId = earlier->boardId;
                record.pciLocation = earlier->pciLocation;
            }
            ctrlCache.push_back(record);
            continue;
        }
        record.firmwareVersion = storelib::readFirmwareVersion(info);
        storelib::ControllerIds ids = storelib::readControllerIds(info);
        record.chipsetId = ids.chipsetId();
        if (record.chipsetId != storelib::megaRaidChipsetId) {
            TYX_LOG_INFO(module,
                "Skipping the controller as vendorID is incorrect.vendorID= \t\t\t\t   0x%X,chipsetID= "
                "0x%08X",
                ids.vendor, record.chipsetId);
            // The controller is left out of ctrlCache but stays in controllerMap, which the drive
            // and volume builds walk.
            continue;
        }
        record.boardId = ids.boardId();
        if (readCtrlPCILoc(record.pciLocation) != 0 && earlier != nullptr)
            record.pciLocation = earlier->pciLocation;
        ctrlCache.push_back(record);
    }
}

// Rebuilds the drive lists controller by controller with cache_lock held. Failures are handled at
// two levels: a failed list keeps the controller's whole earlier list, a failed drive query only
// that drive's earlier record.
void tyxStoreLibInterface::buildPDInfo()
{
    {
        std::lock_guard lock(previous_lock);
        // Must come before the clear: besides serving readers, this copy is what the fallbacks
        // below read.
        prevPdCache = pdCache;
    }
    pdCache.clear();
    for (const auto& [index, id] : controllerMap) {
        currentControllerIndex = static_cast<int>(index);
        _MR_PD_LIST list;
        if (GetPDListFunc(&list, sizeof list.bytes) != 0) {
            // One failed command keeps what the last build knew of this controller.
            auto previous = prevPdCache.find(id);
            // If controller 0 fails and controller 1 answers, 0 keeps its earlier drives and 1
            // gets its new list. A failing controller without an earlier list gets no entry.
            if (previous != prevPdCache.end())
                pdCache[id] = previous->second;
            continue;
        }
        std::vector<uint16_t> deviceIds = storelib::readPdListIds(list);
        TYX_LOG_DEBUG(module, "Number of PD found %zu", deviceIds.size());
        // Creates the entry even when no device is listed, so a controller that has lost all its
        // drives ends up with an empty list rather than its old one.
        std::vector<PD_INFO>& drives = pdCache[id];
        for (uint16_t deviceId : deviceIds) {
            _MR_PD_INFO info;
            if (PDInfo(&info, deviceId) != 0) {
                // Still listed: its record of the last build stands in.
                const PD_INFO* earlier = findRecord(
                    prevPdCache, id, [&](const PD_INFO& drive) { return drive.deviceId == deviceId; });
                // A drive listed for the first time has no earlier record; it is left out until a
                // later build can read it.
                if (earlier != nullptr)
                    drives.push_back(*earlier);
                continue;
            }
            // The list may name devices that are not disks, and only the queried record tells them
            // apart.
            if (!storelib::isDisk(info))
                continue;
            drives.push_back(storelib::readPdInfo(info, deviceId));
        }
    }
}

// Stricter than the drive build: one failed volume query discards the controller's whole new list
// in favour of the earlier one. Failed block size or member queries are instead patched volume by
// volume.
void tyxStoreLibInterface::buildLDInfo()
{
    {
        std::lock_guard lock(previous_lock);
        prevLdCache = ldCache;
    }
    ldCache.clear();
    TYX_LOG_DEBUG(module, "Entering buildLDInfo");
    for (const auto& [index, id] : controllerMap) {
        currentControllerIndex = static_cast<int>(index);
        // The id comes from a structured binding, which older language rules do not let a lambda
        // capture directly; the initialiser copies it into an ordinary variable.
        auto keepPrevious = [&, id = id] {
            auto previous = prevLdCache.find(id);
            if (previous != prevLdCache.end())
                ldCache[id] = previous->second;
        };
        _MR_LD_LIST list {};
        _SL_LIB_CMD_PARAM_T block = storelib::commandFor(storelib::ldList, id, list.bytes, sizeof list.bytes);
        if (ProcessLibCommandCall(&block) != 0) {
            TYX_LOG_ERROR(
                module, "An Error occurred in gathering list of logical drives from storelib library");
            keepPrevious();
            continue;
        }
        std::vector<uint8_t> targets = storelib::readLdListTargets(list);
        TYX_LOG_DEBUG(module, "# of Logical Drives : %zu", targets.size());
        std::vector<LD_INFO> volumes;
        bool failed = false;
        for (size_t i = 0; i < targets.size(); ++i) {
            _MR_LD_INFO info;
            int status = FireLDInfo(&info, targets[i]);
            if (status != 0) {
                TYX_LOG_WARNING(module,
                    "CtrlId [%d]: FireLDInfo failed: (rval=[0x%x], targetId=[0x%x], i=[%u], LD count=[%u])",
                    static_cast<int>(id), static_cast<unsigned>(status), targets[i], static_cast<unsigned>(i),
                    static_cast<unsigned>(targets.size()));
                // A shortened list would look as if volumes had been lost. With three targets and
                // the second failing, the volume already read is dropped too and all the earlier
                // ones stay.
                failed = true;
                break;
            }
            // Taken from the record the library returned, not from the list, and used for both
            // follow-up queries.
            unsigned int target = info.bytes[storelib::ldTargetId];
            int blockSize = defaultBlockSize;
            // Needed before the record is read, because the capacity depends on the block size. If
            // the query fails, blockSize holds the default of 512.
            int blockStatus = readUserDataBlockSize(static_cast<int>(target), blockSize);
            LD_INFO volume = storelib::readLdInfo(info, static_cast<unsigned int>(blockSize));
            int memberStatus = readPDInLD(static_cast<unsigned char>(target), volume.memberSerialNumbers);
            // A failed member query keeps what the last build read with it;
            // the record holds no block size, so its capacity stands in.
            if (blockStatus != 0 || memberStatus != 0) {
                // Matched by durable name, so a volume that now has a reused target id does not
                // take the figures of its predecessor. If none matches, the capacity stays as
                // worked out with the default size and the member list stays empty.
                const LD_INFO* earlier = findRecord(prevLdCache, id,
                    [&](const LD_INFO& known) { return known.durableName == volume.durableName; });
                if (earlier != nullptr && blockStatus != 0)
                    volume.capacityBytes = earlier->capacityBytes;
                if (earlier != nullptr && memberStatus != 0)
                    volume.memberSerialNumbers = earlier->memberSerialNumbers;
            }
            volumes.push_back(volume);
        }
        // A list that was read without error replaces the earlier one even when it is empty, which
        // is how deleted volumes disappear.
        if (failed)
            keepPrevious();
        else
            ldCache[id] = volumes;
    }
}

// Asks for the current controller's list and returns the raw status. The size is passed on as the
// buffer's length, so it must not exceed the array in list.
int tyxStoreLibInterface::GetPDListFunc(_MR_PD_LIST* list, unsigned int size)
{
    std::memset(list->bytes, 0, sizeof list->bytes);
    _SL_LIB_CMD_PARAM_T block
        = storelib::commandFor(storelib::pdList, currentControllerId(), list->bytes, size);
    int status = ProcessLibCommandCall(&block);
    if (status == storelib::statusInvalidCtrl)
        TYX_LOG_DEBUG(module, "Unable to fetch PD list: Invalid Controller ID");
    else if (status != 0)
        TYX_LOG_DEBUG(module, "Unable to fetch PD list");
    return status;
}

// Queries one drive of the current controller by device id, not by slot. The buffer is cleared
// first, so callers may pass it uninitialised.
int tyxStoreLibInterface::PDInfo(_MR_PD_INFO* info, unsigned short deviceId)
{
    std::memset(info->bytes, 0, sizeof info->bytes);
    _SL_LIB_CMD_PARAM_T block
        = storelib::commandFor(storelib::pdInfo, currentControllerId(), info->bytes, sizeof info->bytes);
    block.pdDeviceId = deviceId;
    return ProcessLibCommandCall(&block);
}

// Works like PDInfo, for a volume addressed by its target id on the current controller.
int tyxStoreLibInterface::FireLDInfo(_MR_LD_INFO* info, unsigned char targetId)
{
    std::memset(info->bytes, 0, sizeof info->bytes);
    _SL_LIB_CMD_PARAM_T block
        = storelib::commandFor(storelib::ldInfo, currentControllerId(), info->bytes, sizeof info->bytes);
    block.ldTargetId = targetId;
    return ProcessLibCommandCall(&block);
}

namespace {

// Shared by the member and block size queries. The list is not cleared here; both callers pass it
// zeroed.
int volumeDrives(tyxStoreLibInterface& binding, uint32_t ctrlId, unsigned char targetId, _MR_LD_PD_LIST& list)
{
    _SL_LIB_CMD_PARAM_T block
        = storelib::commandFor(storelib::ldPdList, ctrlId, list.bytes, sizeof list.bytes);
    block.ldTargetId = targetId;
    return binding.ProcessLibCommandCall(&block);
}

}  // namespace

// Drops the status, so an empty result may mean a failed query or a volume without known members.
// The volume build calls readPDInLD itself to tell the two apart.
std::vector<std::string> tyxStoreLibInterface::getPDInLD(unsigned char targetId)
{
    std::vector<std::string> serials;
    readPDInLD(targetId, serials);
    return serials;
}

// Fills serials in the order of the library's member list. A non-zero status leaves it empty. A
// member that is not in the drive cache is skipped without an error, so the result can be shorter
// than the volume's real member list.
int tyxStoreLibInterface::readPDInLD(unsigned char targetId, std::vector<std::string>& serials)
{
    serials.clear();
    _MR_LD_PD_LIST list {};
    if (int status = volumeDrives(*this, currentControllerId(), targetId, list); status != 0)
        return status;
    auto drives = pdCache.find(currentControllerId());
    // With no drives cached for the controller no member can be named; the query itself succeeded,
    // so this is not reported as a failure.
    if (drives == pdCache.end())
        return 0;
    for (uint16_t deviceId : storelib::readLdPdIds(list)) {
        for (const PD_INFO& drive : drives->second) {
            if (drive.deviceId == deviceId) {
                serials.push_back(drive.serialNumber);
                break;
            }
        }
    }
    return 0;
}

// Drops the status as getPDInLD does: a result of 512 may be the real size or the default after a
// failure.
int tyxStoreLibInterface::GetUserDataBlockSizeOfPdInLD(int targetId)
{
    int blockSize = defaultBlockSize;
    readUserDataBlockSize(targetId, blockSize);
    return blockSize;
}

// Takes the block size of the volume's first member for the whole volume. A first member reporting
// 4096 gives 4096. A volume without members, or a reported size of 0, gives 512 with status 0; a
// failed query gives 512 with its own status, which lets buildLDInfo keep the earlier capacity.
int tyxStoreLibInterface::readUserDataBlockSize(int targetId, int& blockSize)
{
    blockSize = defaultBlockSize;
    _MR_LD_PD_LIST list {};
    int status = volumeDrives(*this, currentControllerId(), static_cast<unsigned char>(targetId), list);
    if (status != 0)
        return status;
    std::vector<uint16_t> deviceIds = storelib::readLdPdIds(list);
    if (deviceIds.empty())
        return 0;
    _MR_PD_INFO info;
    status = PDInfo(&info, deviceIds.front());
    if (status != 0)
        return status;
    if (uint16_t size = storelib::readPdBlockSize(info); size != 0)
        blockSize = size;
    return 0;
}

namespace {

// Copies from the live cache under cache_lock, or, when that is not had in
// about 6 seconds, from the previous copy under the short lock.
template <typename Copy>
auto readCache(tyxStoreLibInterface& binding, std::mutex& cacheLock, std::mutex& previousLock, Copy copy)
{
    if (binding.takeLock()) {
        // takeLock has already locked the mutex, so the guard only takes over the unlocking.
        // Locking a std::mutex again on the same thread would be undefined behaviour.
        std::lock_guard lock(cacheLock, std::adopt_lock);
        return copy(false);
    }
    std::lock_guard lock(previousLock);
    return copy(true);
}

}  // namespace

std::vector<tyxStoreLibInterface::CTRL_INFO> tyxStoreLibInterface::getControllerCollection()
{
    // The lambda returns by value, so the list is copied while the lock is still held and the
    // caller's copy is unaffected by later builds.
    return readCache(*this, cache_lock, previous_lock,
        [&](bool previous) { return previous ? prevCtrlCache : ctrlCache; });
}

// When the id is not cached, the returned record has the id 0xFFFFFFFF and is otherwise at its
// defaults; callers must test the id before they rely on the rest.
tyxStoreLibInterface::CTRL_INFO tyxStoreLibInterface::getControllerInventory(unsigned int controllerId)
{
    return readCache(*this, cache_lock, previous_lock, [&](bool previous) {
        for (const CTRL_INFO& controller : previous ? prevCtrlCache : ctrlCache)
            if (controller.controllerId == controllerId)
                return controller;
        CTRL_INFO none;
        none.controllerId = 0xFFFFFFFF;
        return none;
    });
}

// Returns an empty list both for a controller without drives and for one that is not cached. If
// the live cache could not be had in time, the drives are those from before the latest build
// began.
std::vector<tyxStoreLibInterface::PD_INFO> tyxStoreLibInterface::getPDInventoryForCtrl(
    unsigned int controllerId)
{
    return readCache(*this, cache_lock, previous_lock, [&](bool previous) {
        const auto& cache = previous ? prevPdCache : pdCache;
        auto found = cache.find(controllerId);
        return found == cache.end() ? std::vector<PD_INFO> {} : found->second;
    });
}

std::vector<tyxStoreLibInterface::LD_INFO> tyxStoreLibInterface::getLDInventoryForCtrl(
    unsigned int controllerId)
{
    // The flag selects the map that matches the lock readCache holds; reading the other one here
    // would not be covered by that lock.
    return readCache(*this, cache_lock, previous_lock, [&](bool previous) {
        const auto& cache = previous ? prevLdCache : ldCache;
        auto found = cache.find(controllerId);
        return found == cache.end() ? std::vector<LD_INFO> {} : found->second;
    });
}
