#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "raid/tyxStoreLibInterface.h"

// One MegaRAID controller event as the subscriber gets it; valid only
// during the subscriber's call.
struct TYX_SAS_EVENT_DETAIL {
    uint32_t eventCode = 0xFFFFFFFF;
    // The library's class moved up by 2: 0 debug ... 6 dead; 7 any other.
    uint32_t eventClass = 0xFFFFFFFF;
    std::string eventLocale;  // "PD_EVENT", "LD_EVENT" or "CTRL_EVENT"
    uint32_t ctrlId = 0xFFFFFFFF;
    std::string ctrlSerialNumber;
    std::string deviceSerialNumber;
    int32_t pdSlot = -1;
    uint32_t newState = 0xFFFFFFFF;
    std::string description;
    int32_t ldTargetId = -1;
    // The drive's device id as the event's argument gives it; -1 when the
    // event names no drive. Slots repeat across enclosures: this tells the
    // drive apart where the slot cannot.
    int32_t pdDeviceId = -1;
};

// Lets unsubscription wait until no callback runs, and makes every callback
// that starts after it began do nothing.
class tyxRemoveLockEx {
public:
    virtual ~tyxRemoveLockEx() = default;

    std::atomic<bool> removed { false };
    std::atomic<int32_t> refCount { 1 };  // its own count, plus one per running callback
    std::condition_variable refCountZero;
    std::mutex refCountMutex;
};

// The subscription to the library's asynchronous events for every MegaRAID
// controller: a second object of the binding's layout with its own
// registration state. getInstance, RegisterForAEN and UnregisterForAEN run
// on the storage worker only; AENCallBack on the library's thread(s).
class tyxSASLSIEvent : public tyxStoreLibInterface {
public:
    using Subscriber = void (*)(TYX_SAS_EVENT_DETAIL*);

    // The single instance; created on first use, never destroyed.
    static tyxSASLSIEvent* getInstance();

    // Subscribes every controller the library lists now (the initialise
    // command's list when the list command fails) whose sequence
    // information can be read; true when the library accepted it. A
    // registration whose end failed is ended first (false if it still
    // cannot be); a live one is kept (true).
    bool RegisterForAEN(Subscriber subscriber);
    int RegisterAENCall(_SL_REG_AEN_INPUT_T* input, _SL_REG_AEN_OUTPUT_T* output);
    int IssueEventSequenceInfo(_MR_EVT_LOG_INFO* info, int ctrlId);
    // Waits for running callbacks, then unregisters (3 tries, 100 ms apart);
    // 0 when the subscription ended or there was none, else the last status.
    // Never called with a factory or controller mutex held.
    int UnregisterForAEN();

    bool isRegistered() const { return aenState.aenRegistered == 1; }
    // Whether the live registration was made with this controller id in the
    // library's list (also when its sequence information failed and the
    // library was not asked to report it).
    bool wasOffered(uint32_t ctrlId) const;
    // Whether callbacks are dropped: an unsubscription began (and, while
    // still registered, failed to end the registration).
    static bool isEnding() { return epRemoveLock().removed.load(); }
    uint32_t registrationId() const;

    // The remove lock; never destroyed, as a callback may run until the process ends.
    static tyxRemoveLockEx& epRemoveLock();

    static constinit inline std::atomic<Subscriber> _tyxSASFunc { nullptr };

private:
    tyxSASLSIEvent() = default;
    friend struct SubscriptionTestAccess;

    // The registration input stays here while the subscription lasts, in
    // case the library reads it after the command.
    _SL_REG_AEN_INPUT_T registrationInput {};
    // The controller ids of the list the live registration was made from.
    std::vector<uint32_t> offeredIds;
};

// The callback handed to the library: builds the event record, rebuilds the
// binding's cache of the event's locale and calls the subscriber. Returns
// the record's status.
int32_t AENCallBack(_SL_EVENT_DETAIL_T* event);
