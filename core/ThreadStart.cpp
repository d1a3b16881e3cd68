/*
 * Starts threads through pthread_create, after asking an optional installed function whether the
 * start should fail. A nonzero answer is returned as the error and no thread is created.
 */
#include "core/ThreadStart.h"

#include <memory>
#include <mutex>

#include "core/internal/ThreadStartSeam.h"

namespace {

struct FailureSeam {
    std::mutex mutex;
    std::shared_ptr<const tyx::ThreadStartFailure> decide;
};

FailureSeam& failureSeam()
{
    static FailureSeam seam;
    return seam;
}

}  // namespace

namespace tyx {

void setThreadStartFailure(ThreadStartFailure decide)
{
    auto installed = decide ? std::make_shared<const ThreadStartFailure>(std::move(decide)) : nullptr;
    std::lock_guard lock(failureSeam().mutex);
    failureSeam().decide = std::move(installed);
}

int createThread(pthread_t& thread, ThreadFunction start, void* arg)
{
    std::shared_ptr<const ThreadStartFailure> decide;
    {
        // Copying the shared_ptr keeps the function alive once the lock is dropped, so
        // setThreadStartFailure can replace it during the call below.
        std::lock_guard lock(failureSeam().mutex);
        decide = failureSeam().decide;
    }
    if (decide) {
        if (int error = (*decide)(start, arg); error != 0)
            return error;
    }
    return pthread_create(&thread, nullptr, start, arg);
}

}  // namespace tyx
