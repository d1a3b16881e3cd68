#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "hardware/internal/DynamicLoaderSeam.h"

namespace tyx::test {

// The system's loader, in place of the process's for the life of the
// object; a test overrides the calls it watches or bends.
class ForwardingLoader : public DynamicLoader {
public:
    ForwardingLoader() { setDynamicLoader(this); }
    ~ForwardingLoader() override { setDynamicLoader(nullptr); }
    ForwardingLoader(const ForwardingLoader&) = delete;
    ForwardingLoader& operator=(const ForwardingLoader&) = delete;

    void* open(const char* file, int flags) override { return systemDynamicLoader().open(file, flags); }
    void* symbol(void* handle, const char* name) override
    {
        return systemDynamicLoader().symbol(handle, name);
    }
    int close(void* handle) override { return systemDynamicLoader().close(handle); }
    const char* error() override { return systemDynamicLoader().error(); }
};

// Counts the opens and keeps the last one's file and flags; can fail the
// opens (with dlerror's text for a missing file) or hide every entry point.
class CountingLoader final : public ForwardingLoader {
public:
    void* open(const char* file, int flags) override
    {
        ++opens;
        {
            std::lock_guard lock(mutex);
            opened = file;
            openFlags = flags;
            if (failOpen)
                failure = opened + ": cannot open shared object file";
        }
        return failOpen ? nullptr : ForwardingLoader::open(file, flags);
    }
    void* symbol(void* handle, const char* name) override
    {
        return hideEntry ? nullptr : ForwardingLoader::symbol(handle, name);
    }
    const char* error() override { return failOpen ? failure.c_str() : ForwardingLoader::error(); }

    std::string lastFile() const
    {
        std::lock_guard lock(mutex);
        return opened;
    }
    int lastFlags() const
    {
        std::lock_guard lock(mutex);
        return openFlags;
    }

    std::atomic<int> opens { 0 };
    // Set while no other thread uses the loader.
    bool failOpen = false;
    bool hideEntry = false;

private:
    mutable std::mutex mutex;
    std::string opened;
    int openFlags = 0;
    std::string failure;
};

}  // namespace tyx::test
