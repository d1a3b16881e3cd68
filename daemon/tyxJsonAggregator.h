#pragma once

#include <chrono>
#include <mutex>

#include <json/value.h>

// Assembles the inventory document from the enabled resource managers and
// pushes it to the RMC ("WriteInventory") on a push thread of its own: once
// after the readiness passes, then on every request and after every push
// period. Owns the first-push flag that gates event delivery.
class tyxJsonAggregator {
public:
    // The process-wide aggregator, created on first use (thread-safe).
    static tyxJsonAggregator* getInstance();

    // true asks for a push and returns at once: it takes only the
    // aggregator's mutex and calls nothing of the resource managers, so a
    // caller may hold its own locks. Before the first push attempt the
    // request is kept but does not wake the thread. false starts the push
    // thread (once, at daemon start-up); a failed creation is logged and
    // leaves the daemon without pushes.
    void sendInventory(bool request);

    // Ends the push thread and waits for it; a push under way is finished
    // first. Daemon shutdown, after the doorbell monitor has stopped.
    void stoptyxJsonAggregator();

    // True once the first push attempt has been made, sent or not; never
    // cleared. Lock-free: event delivery reads it on any thread.
    bool isInventorySent();

private:
    // One timed wait on the aggregator's condition variable, with the mutex
    // held through held: false when the clock cannot be read (no wait).
    bool aggrThreadSleep(std::unique_lock<std::mutex>& held, std::chrono::milliseconds period);
    // At most nine readiness passes, with the mutex held through held: false
    // when a stop or a clock failure ended them.
    bool checkIfInventoryReady(std::unique_lock<std::mutex>& held);
    // The push thread's body.
    void initializeCachePush();
    // One push, without the mutex: builds the inventory and sends it.
    void createInventoryJsonString();
    void sendJsonString();
    static void* startInventoryPushThread(void* unused);

    // The push thread's object alone uses these.
    Json::Value inventory;
    Json::Value document;
};
