#pragma once

namespace tyx {

// The crossing into the dynamic loader: dlopen, dlsym, dlclose and dlerror,
// with their results.
class DynamicLoader {
public:
    virtual ~DynamicLoader() = default;
    virtual void* open(const char* file, int flags) = 0;
    virtual void* symbol(void* handle, const char* name) = 0;
    virtual int close(void* handle) = 0;
    // The text of the calling thread's last loader failure, or null when
    // there was none since the last call; a call clears it.
    virtual const char* error() = 0;
};

// The loader in use: the system's, unless a test replaced it.
DynamicLoader& dynamicLoader();

// The system's loader, for test loaders that forward to it.
DynamicLoader& systemDynamicLoader();

// Test seam: routes the loader calls to loader; nullptr restores the system's.
void setDynamicLoader(DynamicLoader* loader);

}  // namespace tyx
