#pragma once

#include <signal.h>

#include <atomic>
#include <cstdint>

namespace tyx::daemon {

// What the signal handlers record; only lock-free atomics, read by the main
// thread, which writes every message about a signal.
struct SignalRecord {
    std::atomic<bool> stopRequested { false };
    std::atomic<int32_t> stopSignal { 0 };
    std::atomic<int32_t> stopSender { 0 };
    std::atomic<bool> hangUpPending { false };
    std::atomic<int32_t> hangUpSignal { 0 };
    std::atomic<int32_t> hangUpSender { 0 };
};

SignalRecord& signals();

void stopHandler(int signal, siginfo_t* info, void* context);
void hangUpHandler(int signal, siginfo_t* info, void* context);

// Installs handler for signal with SA_SIGINFO plus flags and an empty mask;
// a failure is logged as the warning "Error setting signal handler for
// <name>: <errno> - <text>".
void installHandler(int signal, const char* name, void (*handler)(int, siginfo_t*, void*), int flags);

// Installs stopHandler for SIGTERM, SIGINT and SIGPIPE and hangUpHandler for
// SIGHUP; a failed installation is logged as a warning.
void installStopHandlers();

}  // namespace tyx::daemon
