#pragma once

// The doorbell monitor: polls the RMC's doorbell once every doorbell period
// on a thread of its own and asks the aggregator for a push when the RMC
// wants an inventory. Started at daemon start-up, stopped first at shutdown.
class tyxIPMIDBService {
public:
    // The process-wide service, created on first use (thread-safe).
    static tyxIPMIDBService* getInstance();

    // Starts the monitor thread; a failed creation is logged and leaves the
    // daemon without doorbell polls.
    void starttyxIPMIDBService();
    // Ends the monitor thread and waits for it; a poll under way is
    // finished first.
    void stoptyxIPMIDBService();
    // The monitor thread's loop: the first poll one period after the start,
    // each later one a period after the end of the one before.
    void startMonitoring();
};

// The monitor thread's start function; the argument is not used.
void* startIPMIDBMonitor(void* unused);
