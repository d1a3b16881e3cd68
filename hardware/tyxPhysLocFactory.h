#pragma once

#include <atomic>
#include <mutex>

#include "hardware/tyxPhysLocInterface.h"

// Picks the physical-location provider of the running platform once per
// process, by the SMBIOS platform family: the Brin or Olvo provider when
// its library loads, the fallback provider otherwise.
class tyxPhysLocFactory {
public:
    tyxPhysLocFactory() = delete;

    // The process's provider, never null and the same on every call; the
    // first call makes the choice under factoryLock (then the provider's own
    // lock) and loads the platform library. Any thread.
    static tyxPhysLocInterface* getPhysLocInterface();

private:
    // Set once, after the chosen provider's Initialize has returned.
    static constinit inline std::atomic<tyxPhysLocInterface*> pllInterface { nullptr };
    static constinit inline std::mutex factoryLock;
};
