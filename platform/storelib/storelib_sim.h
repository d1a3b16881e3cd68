#pragma once

// Control functions of the simulated MegaRAID management library, beside its
// ProcessLibCommand. Tests reach them with dlopen("libstorelib.so") and
// dlsym on the same handle the daemon's binding uses. See
// platform/storelib/README.md for the scenario lines.

#ifdef __cplusplus
extern "C" {
#endif

// Applies one scenario or control line; 0 when applied, -1 (with the reason
// on standard error) when refused.
int StoreLibSimControl(const char* line);

// A counter or state of the simulation by name ("commands", "commands 1/4",
// "registrations", "delivered", "pending", "violations", "initialised",
// "last-registration"); -1 for an unknown name.
long StoreLibSimQuery(const char* name);

// Waits until no event is queued or being delivered; 0, or -1 after
// timeoutMs milliseconds.
int StoreLibSimWaitIdle(int timeoutMs);

#ifdef __cplusplus
}
#endif
