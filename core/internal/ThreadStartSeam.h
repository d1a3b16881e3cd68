#pragma once

#include <functional>

#include "core/ThreadStart.h"

namespace tyx {

// Test seam: asked before every createThread with its start function and
// argument. A non-zero answer fails that creation with the answer as its
// error number, and no thread is made. An empty function restores plain
// creation.
using ThreadStartFailure = std::function<int(ThreadFunction start, void* arg)>;
void setThreadStartFailure(ThreadStartFailure decide);

}  // namespace tyx
