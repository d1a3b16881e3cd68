/*
 * Owns the single SignalRecord through which the signal handlers tell the main thread what
 * arrived. A handler stores the signal number and the sender, then raises a flag that the main
 * loop polls, which keeps logging out of signal context.
 */
#include "executive/DaemonSignals.h"

#include <cerrno>

#include "core/Log.h"
#include "core/tyxUtils.h"

namespace tyx::daemon {
namespace {

constexpr const char* moduleTag = "TYX_EXEC";

// A handler can interrupt a thread in the middle of an atomic operation; with a lock inside the
// atomic it could then wait forever.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int32_t>::is_always_lock_free);

constinit SignalRecord record {};

}  // namespace

void installHandler(int signal, const char* name, void (*handler)(int, siginfo_t*, void*), int flags)
{
    struct sigaction action { };
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | flags;
    sigemptyset(&action.sa_mask);
    if (sigaction(signal, &action, nullptr) != 0) {
        // Saved at once, as the calls that build the message may change errno.
        int error = errno;
        TYX_LOG_WARNING(moduleTag, "Error setting signal handler for %s: %d - %s", name, error,
            tyxUtils().getErrorDescription(error).c_str());
    }
}

SignalRecord& signals()
{
    return record;
}

void stopHandler(int signal, siginfo_t* info, void*)
{
    // The flag is stored last, so a reader that sees it set also sees this number and sender.
    record.stopSignal.store(signal);
    record.stopSender.store(info != nullptr ? info->si_pid : 0);
    record.stopRequested.store(true);
}

void hangUpHandler(int signal, siginfo_t* info, void*)
{
    record.hangUpSignal.store(signal);
    record.hangUpSender.store(info != nullptr ? info->si_pid : 0);
    record.hangUpPending.store(true);
}

void installStopHandlers()
{
    // SA_RESTART: reads of command output on other threads must not be cut
    // short by a stop or hang-up.
    installHandler(SIGTERM, "SIGTERM", stopHandler, SA_RESTART);
    installHandler(SIGINT, "SIGINT", stopHandler, SA_RESTART);
    installHandler(SIGPIPE, "SIGPIPE", stopHandler, SA_RESTART);
    installHandler(SIGHUP, "SIGHUP", hangUpHandler, SA_RESTART);
}

}  // namespace tyx::daemon
