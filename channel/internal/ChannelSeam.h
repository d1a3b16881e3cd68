#pragma once

#include <chrono>
#include <string>

namespace tyx::channel {

// Test seam: the FIFOs lie in folder instead of /var/run ("" restores it).
// Only while no server thread runs.
void setFifoFolderForTest(const std::string& folder);

// Test seam: the waits of replyOpenWait and replyReadWait; zero restores
// the fixed ones.
void setPipeWaitsForTest(std::chrono::milliseconds replyOpen, std::chrono::milliseconds replyRead);

}  // namespace tyx::channel
