#pragma once

#include <pthread.h>
#include <sys/sysinfo.h>

namespace tyx {

// Test seam: how the job manager creates and joins its resource-manager
// threads (pthread_create / pthread_join by default). Results as pthread's.
class JobThreads {
public:
    virtual ~JobThreads() = default;
    virtual int create(int id, pthread_t* thread, void* (*start)(void*), void* arg) = 0;
    virtual int join(int id, pthread_t thread) = 0;
};

// Replaces the thread calls; nullptr restores pthread's.
void setJobThreadsForTest(JobThreads* threads);

// Replaces sysinfo() for the boot time; nullptr restores it.
using UptimeReader = int (*)(struct sysinfo* info);
void setUptimeReaderForTest(UptimeReader reader);

} // namespace tyx
