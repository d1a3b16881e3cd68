/*
 * Subscribes to the MegaRAID library's asynchronous events and turns each raw event into a record
 * for one subscriber function. Registration collects the newest event sequence number of each
 * controller that answers and hands the library a callback. The callback decodes an event, looks
 * up serial numbers, rebuilds the matching cache and then calls the subscriber. A remove lock
 * counts running callbacks: unsubscription shuts it and waits for the count to reach zero before
 * it sends the unregister command. If that command fails, the registration stays marked live with
 * the lock shut, and the next registration has to end it first.
 */
#include "raid/tyxSASLSIEvent.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/Clock.h"
#include "core/Log.h"
#include "raid/StoreLibEvents.h"
#include "raid/internal/StoreLibCommand.h"
#include "raid/internal/StoreLibSeam.h"

namespace {

constexpr const char* module = "LSI_EVENT_INTERF";
// Slept between attempts but not after the last, so three failed attempts add 200 ms in all.
constexpr std::chrono::milliseconds unregisterPause { 100 };
constexpr int unregisterAttempts = 3;

// The callback does not go through this pointer: it uses the static lock and the static
// subscriber, so creating the instance needs no guard against the library's threads.
tyxSASLSIEvent* evtInstance = nullptr;

// Returns null for a status without a text. Both callers test for that: one logs the number
// instead, the other a general message.
const char* registrationStatusText(int status)
{
    switch (status) {
    case 0x8001:
        return "Init not done";
    case 0x8003:
        return "WMI Init failed";
    case 0x8004:
        return "WMI Registration failed";
    case 0x8006:
        return "COM Init failed";
    case 0x8007:
        return "Invalid Event Mask";
    case 0x8009:
        return "Command Timeout";
    case 0x800A:
        return "Invalid controller";
    case 0x8015:
        return "Memory Allocation failed";
    }
    return nullptr;
}

// Counts one callback out; the last one out wakes the unsubscription.
void countOut(tyxRemoveLockEx& lock)
{
    // fetch_sub returns the count before the subtraction, so 1 means it has just reached 0. While
    // the lock is open its own reference keeps the count above that, so the wake-up happens only
    // once that reference has been dropped.
    if (lock.refCount.fetch_sub(1) == 1) {
        // Without the mutex the notification could fall between the waiter's test of the count and
        // its going to sleep, and be lost.
        std::lock_guard guard(lock.refCountMutex);
        lock.refCountZero.notify_all();
    }
}

}  // namespace

// Puts the subscription state back to its start without telling the library. The lock and the
// subscriber are static, so they are reset even when no instance exists. No callback may be
// running, as the count is overwritten rather than adjusted.
struct SubscriptionTestAccess {
    static void reset()
    {
        if (evtInstance != nullptr) {
            evtInstance->aenState = {};
            evtInstance->registrationInput = {};
            evtInstance->offeredIds.clear();
        }
        tyxRemoveLockEx& lock = tyxSASLSIEvent::epRemoveLock();
        lock.removed = false;
        lock.refCount = 1;
        tyxSASLSIEvent::_tyxSASFunc = nullptr;
    }
};

namespace tyx {

void resetSubscriptionForTest()
{
    SubscriptionTestAccess::reset();
}

}  // namespace tyx

tyxSASLSIEvent* tyxSASLSIEvent::getInstance()
{
    if (evtInstance == nullptr)
        evtInstance = new tyxSASLSIEvent;
    return evtInstance;
}

tyxRemoveLockEx& tyxSASLSIEvent::epRemoveLock()
{
    // The language runs this initialiser once even if the worker and a library thread arrive
    // together.
    static tyxRemoveLockEx* lock = new tyxRemoveLockEx;
    return *lock;
}

bool tyxSASLSIEvent::wasOffered(uint32_t ctrlId) const
{
    return std::find(offeredIds.begin(), offeredIds.end(), ctrlId) != offeredIds.end();
}

// Read from the output the library filled in on registering. UnregisterForAEN passes it back to
// name the registration to end.
uint32_t tyxSASLSIEvent::registrationId() const
{
    return storelib::get<uint32_t>(aenState.aenRegistration.bytes, storelib::aenOutputRegistrationId);
}

int tyxSASLSIEvent::IssueEventSequenceInfo(_MR_EVT_LOG_INFO* info, int ctrlId)
{
    // RegisterForAEN passes an uninitialised buffer and relies on this clearing.
    std::memset(info->bytes, 0, sizeof info->bytes);
    _SL_LIB_CMD_PARAM_T block {};
    block.cmdType = storelib::eventSequenceInfo.type;
    block.cmd = storelib::eventSequenceInfo.cmd;
    block.ctrlId = static_cast<uint32_t>(ctrlId);
    block.dataSize = sizeof info->bytes;
    block.pData = info->bytes;
    int status = ProcessLibCommandCall(&block);
    if (status == storelib::statusInvalidCtrl)
        TYX_LOG_DEBUG(module, "Invalid controller");
    else if (status != 0)
        TYX_LOG_DEBUG(module, "GetEventSequenceInfo : ProcessLibCommandCall failed");
    return status;
}

// The input travels as an address in the argument field, while the output is the command's data
// buffer. The raw status is returned, and the caller decides what a refusal means for the remove
// lock.
int tyxSASLSIEvent::RegisterAENCall(_SL_REG_AEN_INPUT_T* input, _SL_REG_AEN_OUTPUT_T* output)
{
    _SL_LIB_CMD_PARAM_T block {};
    block.cmdType = storelib::registerAen.type;
    block.cmd = storelib::registerAen.cmd;
    // One command covers several controllers: they are named by the entries in the input.
    block.ctrlId = 0;
    block.argument = reinterpret_cast<uintptr_t>(input->bytes);
    block.dataSize = sizeof output->bytes;
    block.pData = output->bytes;
    int status = ProcessLibCommandCall(&block);
    if (status == 0) {
        TYX_LOG_DEBUG(module, "RegisterAENCall successful");
    } else if (const char* text = registrationStatusText(status)) {
        TYX_LOG_ERROR(module, "RegisterAENCall failed %s", text);
    } else {
        TYX_LOG_ERROR(module, "RegisterAENCall failed  (rval:%d)", status);
    }
    return status;
}

bool tyxSASLSIEvent::RegisterForAEN(Subscriber subscriber)
{
    if (!tyxStoreInit())
        return false;
    // Stored before the command, because events may arrive as soon as the library accepts it. A
    // call that finds a live registration therefore still replaces the subscriber, although it
    // registers nothing.
    _tyxSASFunc = subscriber;
    if (aenState.aenRegistered == 1) {
        if (!isEnding())
            return true;
        // The end of the last registration failed: it is ended first, or the
        // library would deliver every event twice.
        if (UnregisterForAEN() != 0)
            return false;
    }
    // Clears the entries of an earlier registration, which may have had more controllers than this
    // one.
    registrationInput = {};
    _SL_REG_AEN_OUTPUT_T output {};
    // The controllers the library lists now: controllers that came or went
    // since the initialise command (a subscription after the last one was
    // removed and another came) are subscribed by their current ids.
    _SL_CTRL_LIST_T current {};
    _SL_LIB_CMD_PARAM_T listBlock
        = storelib::commandFor(storelib::ctrlList, 0, current.bytes, sizeof current.bytes);
    storelib::ControllerList list = ProcessLibCommandCall(&listBlock) == 0
        ? storelib::readControllerList(current)
        : storelib::readControllerList(gCtrlList);
    if (list.count == 0) {
        TYX_LOG_WARNING(module,
            "Unable to register for AEN: No controllers could be selected. (Total: [%u]; Selected: [%u])", 0u,
            0u);
        return false;
    }
    unsigned int selected = 0;
    for (uint32_t ctrlId : list.ids) {
        // The position follows the controllers selected so far, not the loop. With ids 0, 1 and 2
        // where 1 fails its query, 0 takes the first entry, 2 the second, and the count is 2.
        uint8_t* entry
            = registrationInput.bytes + storelib::aenInputEntries + storelib::aenEntrySize * selected;
        std::memset(entry, 0, storelib::aenEntrySize);
        storelib::put<uint32_t>(entry, storelib::aenEntryCtrlId, ctrlId);
        storelib::put<uint16_t>(entry, storelib::aenEntryLocale, 0xFFFF);
        entry[storelib::aenEntryClass] = 0;
        _MR_EVT_LOG_INFO info;
        int status = IssueEventSequenceInfo(&info, static_cast<int>(ctrlId));
        if (status != 0) {
            TYX_LOG_WARNING(module,
                "Failed to determine event sequence info.                             Skipping AEN "
                "registration "
                "for this controller. (ID: [%u]; rval = [0x%x])",
                ctrlId, static_cast<unsigned>(status));
            // The next controller reuses this entry; if there is none, no half-filled entry is
            // left behind the counted ones.
            std::memset(entry, 0, storelib::aenEntrySize);
            continue;
        }
        storelib::put<uint32_t>(entry, storelib::aenEntrySequence,
            storelib::get<uint32_t>(info.bytes, storelib::evtNewestSequence));
        ++selected;
    }
    // An empty list has already returned above, so here there were controllers but none answered
    // the sequence query.
    if (selected == 0) {
        TYX_LOG_WARNING(module,
            "Unable to register for AEN: No controllers could be selected. (Total: [%u]; Selected: [%u])",
            list.count, 0u);
        return false;
    }
    storelib::put<uint32_t>(registrationInput.bytes, storelib::aenInputCount, selected);
    // The static_cast makes the compiler check the callback's signature against the library's type
    // before the pointer becomes a plain integer.
    storelib::put<uint64_t>(registrationInput.bytes, storelib::aenInputCallback,
        reinterpret_cast<uintptr_t>(static_cast<SL_AEN_CALLBACK>(AENCallBack)));

    // A subscription after an unsubscription accepts events again: the lock
    // is reopened before the command (counting its own reference in first,
    // so a late callback cannot take the count to zero meanwhile) and shut
    // again if the library refuses.
    tyxRemoveLockEx& lock = epRemoveLock();
    bool reopened = false;
    if (lock.removed.load()) {
        // After a completed wait the count is 0, so this makes it 1. A late callback then takes it
        // to 2 and back to 1.
        lock.refCount.fetch_add(1);
        lock.removed.store(false);
        reopened = true;
    }
    int status = RegisterAENCall(&registrationInput, &output);
    if (status != 0) {
        // Only a lock that this call reopened is shut again. After a refused first registration it
        // stays open with its own count of 1, ready for the next try.
        if (reopened) {
            lock.removed.store(true);
            countOut(lock);
        }
        const char* text = registrationStatusText(status);
        TYX_LOG_DEBUG(module, "%s", text ? text : "RegisterAEN command failed");
        return false;
    }
    // Callbacks may already be running at this point; they do not read aenState, so setting it
    // after the command does not affect them.
    aenState.aenRegistered = 1;
    aenState.aenRegistration = output;
    offeredIds = list.ids;
    TYX_LOG_DEBUG(module, "AEN Registration successful for [%u] LSI MR controllers. (Unique ID: [0x%x])",
        selected, registrationId());
    return true;
}

int tyxSASLSIEvent::UnregisterForAEN()
{
    if (aenState.aenRegistered != 1)
        return 0;
    tyxRemoveLockEx& lock = epRemoveLock();
    // A retry after a failed unregister finds the lock already shut and its own reference gone.
    // Subtracting again would take the count to -1, and the wait would not end.
    if (!lock.removed.load()) {
        // Set before the reference is dropped, so a callback that starts from here on sees it and
        // only counts itself out.
        lock.removed.store(true);
        lock.refCount.fetch_sub(1);
        std::unique_lock guard(lock.refCountMutex);
        // With two callbacks running the count goes from 3 to 2, and the wait ends when the second
        // one counts out. With none it is already 0 and the wait returns at once. A call from
        // inside the subscriber would wait for its own callback and hang.
        lock.refCountZero.wait(guard, [&] { return lock.refCount.load() == 0; });
    }
    int status = 0;
    for (int attempt = 1; attempt <= unregisterAttempts; ++attempt) {
        _SL_LIB_CMD_PARAM_T block {};
        block.cmdType = storelib::unregisterAen.type;
        block.cmd = storelib::unregisterAen.cmd;
        block.argument = registrationId();
        SL_PROCESS_LIB_COMMAND entry = pfnProcessLibCommandMR.load();
        pfnProcessLibCommand = entry;
        // A missing entry point counts as a failed attempt and is retried like any other failure.
        status = entry != nullptr ? entry(&block) : storelib::statusInitNotDone;
        if (status == 0) {
            // The lock stays shut after success; the next RegisterForAEN reopens it.
            aenState.aenRegistered = 0;
            return 0;
        }
        TYX_LOG_WARNING(module,
            "Failed to unregister AEN for LSI MR controllers on attempt #%d. (Unique ID: [0x%x]; rval: "
            "[0x%x])",
            attempt, registrationId(), static_cast<unsigned>(status));
        if (attempt < unregisterAttempts)
            tyx::wallClock().sleepFor(unregisterPause);
    }
    return status;
}

int32_t AENCallBack(_SL_EVENT_DETAIL_T* event)
{
    tyxRemoveLockEx& lock = tyxSASLSIEvent::epRemoveLock();
    // Counted in before the removed flag is read. The other way round, unsubscription could see a
    // count of 0 while this callback had already passed the test. Each return below must count out
    // exactly once, or UnregisterForAEN waits for ever.
    lock.refCount.fetch_add(1);
    if (event == nullptr) {
        countOut(lock);
        return 0;
    }
    auto status = storelib::get<uint16_t>(event->bytes, storelib::eventStatus);
    if (lock.removed.load() || status != 0) {
        countOut(lock);
        return status;
    }
    tyxStoreLibInterface* binding = tyxStoreLibInterface::getInstance();
    TYX_SAS_EVENT_DETAIL detail;
    detail.ctrlId = storelib::get<uint32_t>(event->bytes, storelib::eventCtrlId);
    uint8_t copy[storelib::detailSize];
    std::memcpy(copy, event->bytes + storelib::eventDetail, sizeof copy);
    storelib::DecodedEvent decoded = storelib::decodeEventDetail(copy);
    detail.eventCode = decoded.code;
    detail.eventLocale = decoded.locale;
    // Events of other locales are dropped before any cache is rebuilt, and the subscriber does not
    // see them.
    if (detail.eventLocale != "PD_EVENT" && detail.eventLocale != "CTRL_EVENT"
        && detail.eventLocale != "LD_EVENT") {
        countOut(lock);
        return status;
    }
    tyxStoreLibInterface::CTRL_INFO controller = binding->getControllerInventory(detail.ctrlId);
    // An id of 0xFFFFFFFF is how getControllerInventory reports that it found no such controller.
    detail.ctrlSerialNumber
        = controller.controllerId != 0xFFFFFFFF ? controller.serialNumber : "NotAvailable";
    detail.eventClass = decoded.eventClass;
    detail.deviceSerialNumber = "NotAvailable";
    if (detail.eventLocale == "PD_EVENT") {
        // The event still reaches the subscriber, but slot, device id and new state keep their
        // defaults.
        if (decoded.argumentIgnored) {
            TYX_LOG_INFO(module,
                "Ignoring LSI MegaRAID PD-locale event argument type: [%d]; Event code: [0x%x]",
                decoded.argType, decoded.code);
        } else {
            detail.pdSlot = decoded.pdSlot;
            detail.pdDeviceId = decoded.deviceId;
            detail.newState = decoded.newState;
            // Looked up before the rebuild below, since a drive that was just removed may be gone
            // from the cache afterwards. A drive not cached yet keeps "NotAvailable".
            for (const auto& drive : binding->getPDInventoryForCtrl(detail.ctrlId)) {
                if (static_cast<int32_t>(drive.deviceId) == decoded.deviceId) {
                    detail.deviceSerialNumber = drive.serialNumber;
                    break;
                }
            }
        }
    } else if (detail.eventLocale == "LD_EVENT") {
        if (decoded.argumentIgnored) {
            TYX_LOG_INFO(module,
                "Ignoring LSI MegaRAID LD-locale event argument type: [%d]; Event code: [0x%x]",
                decoded.argType, decoded.code);
        } else {
            detail.ldTargetId = decoded.ldTargetId;
            detail.newState = decoded.newState;
        }
    }
    detail.description = decoded.description;
    TYX_LOG_INFO(module, "[Msg # 0x%04x] %s", detail.eventCode, detail.description.c_str());
    // Rebuilt before the subscriber is called, so that a subscriber reading the inventories can
    // find the state after the event.
    binding->cacheBuild(detail.eventLocale);
    // Loaded once, so the null test and the call use the same pointer even if the worker stores
    // another subscriber meanwhile.
    if (tyxSASLSIEvent::Subscriber subscriber = tyxSASLSIEvent::_tyxSASFunc.load())
        subscriber(&detail);
    countOut(lock);
    return status;
}
