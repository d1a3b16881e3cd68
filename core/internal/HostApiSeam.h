#pragma once

#include <ifaddrs.h>
#include <sys/utsname.h>

namespace tyx {

// The host's identity calls: system identification and the interface
// address list. Results and errno as the libc calls give them.
class HostApi {
public:
    virtual ~HostApi() = default;
    virtual int uname(struct utsname* name) = 0;
    virtual int getifaddrs(struct ifaddrs** list) = 0;
    // Releases a list that getifaddrs of this object returned.
    virtual void freeifaddrs(struct ifaddrs* list) = 0;
};

// The host calls in use: libc's, unless a test replaced them.
HostApi& hostApi();

// Test seam: routes the host calls to api; nullptr restores libc's.
void setHostApi(HostApi* api);

}  // namespace tyx
