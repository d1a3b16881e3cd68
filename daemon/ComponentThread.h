#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "core/ThreadStart.h"

namespace tyx {

// The thread of a daemon component (the push thread, the doorbell monitor)
// with the daemon's stop handshake: the stop flag set and the condition
// variable signalled under the component's mutex, then the join of a thread
// that was created. The thread tests its flag under cmutex before every
// wait on cond.
class ComponentThread {
public:
    // module: the tag of the component's messages.
    explicit ComponentThread(const char* module)
        : module(module)
    {
    }
    ComponentThread(const ComponentThread&) = delete;
    ComponentThread& operator=(const ComponentThread&) = delete;

    // Creates the thread. On failure logs "Error: Unable to create thread"
    // with the error number, and there is no thread to join.
    void start(ThreadFunction function);
    // Sets stopFlag and signals cond under cmutex, logs "Signaled for
    // stop.", then joins the thread if one was created (a failed join is
    // logged). Waits for whatever the thread finishes first.
    void stop(std::atomic<bool>& stopFlag);

    std::mutex cmutex;
    std::condition_variable cond;

private:
    const char* const module;
    pthread_t thread {};
    bool created = false;  // under cmutex
};

}  // namespace tyx
