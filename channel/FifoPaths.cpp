// The fixed FIFO paths and waits of the channel, and their test seam.
#include <mutex>

#include "channel/internal/ChannelSeam.h"
#include "channel/tyxPipeChannel.h"

namespace tyx::channel {

namespace {

constexpr const char* fixedFolder = "/var/run";
constexpr std::chrono::milliseconds fixedReplyOpenWait { 5000 };
constexpr std::chrono::milliseconds fixedReplyReadWait { 300000 };

// An empty folder or a zero wait means not overridden, so the fixed value applies. The mutex
// guards all three, since the server thread may read them while another thread sets them.
struct Overrides {
    std::mutex mutex;
    std::string folder;
    std::chrono::milliseconds replyOpen { 0 };
    std::chrono::milliseconds replyRead { 0 };
};

Overrides& overrides()
{
    static Overrides* state = new Overrides;  // never destroyed: the server may still ask at exit
    return *state;
}

// Returns a copy made under the lock, so a later change of the override cannot touch a path
// already being built.
std::string folder()
{
    Overrides& o = overrides();
    std::lock_guard lock(o.mutex);
    return o.folder.empty() ? fixedFolder : o.folder;
}

}  // namespace

std::string daemonFifoPath()
{
    return folder() + "/korvtyx";
}

std::string replyFifoPrefix()
{
    return folder() + "/korvtyxcli";
}

// The process id follows the prefix directly: client 4321 gets /var/run/korvtyxcli4321. Server and
// client must both build the name here to meet on the same FIFO.
std::string replyFifoPath(int clientPID)
{
    return replyFifoPrefix() + std::to_string(clientPID);
}

std::chrono::milliseconds replyOpenWait()
{
    Overrides& o = overrides();
    std::lock_guard lock(o.mutex);
    return o.replyOpen.count() > 0 ? o.replyOpen : fixedReplyOpenWait;
}

std::chrono::milliseconds replyReadWait()
{
    Overrides& o = overrides();
    std::lock_guard lock(o.mutex);
    return o.replyRead.count() > 0 ? o.replyRead : fixedReplyReadWait;
}

void setFifoFolderForTest(const std::string& testFolder)
{
    Overrides& o = overrides();
    std::lock_guard lock(o.mutex);
    o.folder = testFolder;
}

void setPipeWaitsForTest(std::chrono::milliseconds replyOpen, std::chrono::milliseconds replyRead)
{
    Overrides& o = overrides();
    std::lock_guard lock(o.mutex);
    o.replyOpen = replyOpen;
    o.replyRead = replyRead;
}

}  // namespace tyx::channel
