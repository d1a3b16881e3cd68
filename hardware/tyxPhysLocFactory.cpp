/*
 * Chooses the location provider from the platform family and keeps that choice for the process. A
 * provider set for tests is looked at first, then the stored choice; failing both, the choice is
 * made under a lock. The pointer is stored after Initialize has returned, so callers on the
 * lock-free path get a provider that is ready.
 */
#include "hardware/tyxPhysLocFactory.h"

#include <string>

#include "core/Log.h"
#include "core/PlatformFamily.h"
#include "core/tyxUtils.h"
#include "hardware/internal/PhysLocSeam.h"
#include "hardware/tyxBrinPhysLocInterface.h"
#include "hardware/tyxMockPhysLocInterface.h"
#include "hardware/tyxOlvoPhysLocInterface.h"

namespace {
constexpr const char* moduleTag = "PL_FACT";
constinit std::atomic<tyxPhysLocInterface*> testProvider { nullptr };
}

namespace tyx {

void setPhysLocInterfaceForTest(tyxPhysLocInterface* provider)
{
    testProvider.store(provider, std::memory_order_release);
}

}  // namespace tyx

tyxPhysLocInterface* tyxPhysLocFactory::getPhysLocInterface()
{
    // A test provider is never copied into pllInterface, so setting null again brings back the
    // normal choice.
    if (tyxPhysLocInterface* provider = testProvider.load(std::memory_order_acquire))
        return provider;
    if (tyxPhysLocInterface* chosen = pllInterface.load(std::memory_order_acquire))
        return chosen;
    std::lock_guard guard(factoryLock);
    // Another thread may have chosen while this one waited; relaxed is enough because the mutex
    // already orders the two.
    if (tyxPhysLocInterface* chosen = pllInterface.load(std::memory_order_relaxed))
        return chosen;

    std::string family = tyxUtils().getPlatformFamily();
    tyxPhysLocInterface* candidate = nullptr;
    if (tyx::isBrinFamily(family))
        candidate = __tyxBrinPhysLocInterface__getInstance();
    else if (tyx::isOlvoFamily(family))
        candidate = __tyxOlvoPhysLocInterface__getInstance();

    tyxPhysLocInterface* chosen = candidate;
    if (candidate == nullptr) {
        TYX_LOG_WARNING(moduleTag,
            "Unable to determine platform type [%s]. Physical location will be reported by TYX as "
            "FFFFFFFFFFFFFFFF for all FRUs.",
            family.c_str());
        chosen = __tyxMockPhysLocInterface__getInstance();
    } else if (!candidate->Initialize()) {
        // No retry: the fallback answers for the rest of the process.
        TYX_LOG_WARNING(
            moduleTag, "Physical location will be reported by TYX as FFFFFFFFFFFFFFFF for all FRUs.");
        chosen = __tyxMockPhysLocInterface__getInstance();
    }
    // Release pairs with the acquire load above, making the provider's construction and loading
    // visible to lock-free readers.
    pllInterface.store(chosen, std::memory_order_release);
    return chosen;
}
