#pragma once

#include <signal.h>

// Installs crashHandler for SIGSEGV, then SIGABRT (SA_SIGINFO and
// SA_RESETHAND, empty mask), after preparing everything the report needs so
// the handler itself touches no heap and waits on no lock. A failed
// installation is logged as a warning. Main thread, at start-up.
void installCrashHandler();

// Writes the crash report to the log, then ends the process by the signal's
// default action. Never returns normally.
void crashHandler(int signal, siginfo_t* info, void* context);
