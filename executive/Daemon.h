#pragma once

namespace tyx::daemon {

// The daemon's whole run on the main thread: start-up in its fixed order,
// the wait for a stop signal, shutdown in its fixed order. Returns 0.
int runDaemon();

}  // namespace tyx::daemon
