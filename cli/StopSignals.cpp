#include "cli/StopSignals.h"

#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "channel/tyxPipeChannel.h"

namespace {

constexpr int stopSignals[] = { SIGINT, SIGTERM, SIGHUP };

// Filled before the handlers go in; empty when the path did not fit.
char replyFifo[PATH_MAX];

// Only async-signal-safe calls: the signal may come in the middle of anything.
void removeReplyFifoAndEnd(int signal)
{
    if (replyFifo[0] != '\0')
        unlink(replyFifo);
    struct sigaction byDefault { };
    byDefault.sa_handler = SIG_DFL;
    sigaction(signal, &byDefault, nullptr);
    // Blocked until the handler returns, then ends the tool by its default action.
    raise(signal);
}

}  // namespace

void removeReplyFifoOnStopSignals()
{
    const std::string path = tyx::channel::replyFifoPath(getpid());
    if (std::snprintf(replyFifo, sizeof replyFifo, "%s", path.c_str()) >= static_cast<int>(sizeof replyFifo))
        replyFifo[0] = '\0';
    struct sigaction action { };
    action.sa_handler = removeReplyFifoAndEnd;
    sigemptyset(&action.sa_mask);
    // One handler at a time.
    for (int signal : stopSignals)
        sigaddset(&action.sa_mask, signal);
    for (int signal : stopSignals) {
        struct sigaction previous { };
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
}
