#pragma once

#include <mutex>

namespace tyx {

// Test seam: forgets that the management library was loaded and
// initialised and empties the binding's caches, so one test process can go
// through several first initialisations. The library stays loaded.
void resetStoreLibForTest();

// Test seam: ends the event subscription's memory of its registration and
// reopens its remove lock, with no command issued; no callback may run.
void resetSubscriptionForTest();

// The binding's cache lock, for tests that hold it to see readers fall back.
std::mutex& storeLibCacheLockForTest();

}  // namespace tyx
