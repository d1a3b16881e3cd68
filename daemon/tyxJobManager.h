#pragma once

#include <pthread.h>

#include <cstdint>

// Runs every resource manager on a thread of its own, with the start and
// stop records of the bookkeeping file written around them, and starts and
// stops the test-event server for the daemon program. Every operation but
// initializeResourceManager runs on the main thread.
class tyxJobManager {
public:
    // The process-wide job manager, created on first use (thread-safe).
    static tyxJobManager* getInstance();

    tyxJobManager(const tyxJobManager&) = delete;
    tyxJobManager& operator=(const tyxJobManager&) = delete;

    // Writes the start record, then creates one thread for each id 0 to 3,
    // enabled or not. False as soon as one cannot be created (logged); the
    // ids after it get no thread.
    bool startResourceManagers();
    // Asks the enabled managers to stop (ids 1, 2, 3, 0), joins every thread
    // that was created in the same order, then writes the stop record. No
    // shell command runs from the first request until the joins return.
    void stopResourceManagers();
    // Starts the test-event server; always true.
    bool startTYXServer();
    // Stops the test-event server; returns when it has stopped.
    void stopTYXServer();
    // Mode 0 writes the start record (and hands the host's boot time to
    // tyxUtils), any other mode the stop record.
    void tyxStartFileOperations(int mode);

    // Start function of a resource-manager thread; arg carries the module id
    // as an integer value. Runs the manager's init() when the id is enabled.
    static void* initializeResourceManager(void* arg);
    // Reads "SimulateUnhandledException"; no value calls for any action.
    void simulateUnhandledExceptions();

private:
    tyxJobManager() = default;
    ~tyxJobManager() = default;

    void writeStartRecord();
    void writeStopRecord();

    int64_t currentStart = 0;

    static constexpr int slotCount = 7;  // module ids 0 to 6; only 0 to 3 get a thread
    static pthread_t threads[slotCount];
    // -1 before any attempt, 0 when the thread was created, else the error.
    static int retval[slotCount];
};
