/*
 * Answers the host identity calls through the replacement that setHostApi stored, or through one
 * forwarding object while none is set.
 */
#include "core/internal/HostApiSeam.h"

#include <atomic>

namespace tyx {
namespace {

class LibcHostApi final : public HostApi {
public:
    // Without the leading :: this method would call itself.
    int uname(struct utsname* name) override { return ::uname(name); }
    int getifaddrs(struct ifaddrs** list) override { return ::getifaddrs(list); }
    void freeifaddrs(struct ifaddrs* list) override { ::freeifaddrs(list); }
};

constinit std::atomic<HostApi*> testApi { nullptr };

}  // namespace

HostApi& hostApi()
{
    if (HostApi* fake = testApi.load(std::memory_order_acquire))
        return *fake;
    static LibcHostApi libc;
    return libc;
}

void setHostApi(HostApi* api)
{
    testApi.store(api, std::memory_order_release);
}

}  // namespace tyx
