/*
 * Picks the object that loader calls go to: the one stored in testLoader, or a shared one that
 * forwards to the dl functions.
 */
#include "hardware/internal/DynamicLoaderSeam.h"

#include <dlfcn.h>

#include <atomic>

namespace tyx {
namespace {

class SystemLoader final : public DynamicLoader {
public:
    void* open(const char* file, int flags) override { return dlopen(file, flags); }
    void* symbol(void* handle, const char* name) override { return dlsym(handle, name); }
    int close(void* handle) override { return dlclose(handle); }
    const char* error() override { return dlerror(); }
};

constinit std::atomic<DynamicLoader*> testLoader { nullptr };

}  // namespace

// Ignores testLoader on purpose: a test loader that forwarded through dynamicLoader would get
// itself back and recurse without end.
DynamicLoader& systemDynamicLoader()
{
    static SystemLoader loader;
    return loader;
}

DynamicLoader& dynamicLoader()
{
    if (DynamicLoader* loader = testLoader.load(std::memory_order_acquire))
        return *loader;
    return systemDynamicLoader();
}

void setDynamicLoader(DynamicLoader* loader)
{
    // Not owned: loader must stay valid until it is replaced and no call still uses it.
    testLoader.store(loader, std::memory_order_release);
}

}  // namespace tyx
