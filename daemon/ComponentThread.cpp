/*
 * Starts and stops a component's thread; stop sets the flag, signals and takes over the handle
 * under cmutex, but joins after releasing it, because the thread needs that mutex to see the flag
 * and finish.
 */
#include "daemon/ComponentThread.h"

#include "core/Log.h"

namespace tyx {

void ComponentThread::start(ThreadFunction function)
{
    pthread_t started {};
    if (int error = createThread(started, function, nullptr); error != 0) {
        TYX_LOG_ERROR(module, "Error: Unable to create thread: %d", error);
        return;
    }
    std::lock_guard lock(cmutex);
    thread = started;
    created = true;
}

void ComponentThread::stop(std::atomic<bool>& stopFlag)
{
    pthread_t running {};
    bool joinable = false;
    {
        std::lock_guard lock(cmutex);
        stopFlag.store(true);
        cond.notify_one();
        joinable = created;
        running = thread;
        // Cleared under the lock, so a second stop finds nothing to join.
        created = false;
    }
    TYX_LOG_DEBUG(module, "Signaled for stop.");
    if (!joinable)
        return;
    if (int error = pthread_join(running, nullptr); error != 0)
        TYX_LOG_ERROR(module, "Error: Unable to join thread: %d", error);
}

}  // namespace tyx
