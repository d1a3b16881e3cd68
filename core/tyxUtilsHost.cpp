// Host identity and IPv4 addresses of tyxUtils.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/CommandRunner.h"
#include "core/Log.h"
#include "core/internal/HostApiSeam.h"
#include "core/internal/UtilsStateSeam.h"
#include "core/tyxUtils.h"

namespace {

constexpr const char* moduleTag = "TYX_UTILS";
constexpr const char* loopbackAddress = "127.0.0.1";
constexpr int osTypeCode = 104;

// A text found once by a command and kept for the life of the process. The
// mutex covers the whole check-run-store, so two threads that both find it
// empty do not write it at the same time; an empty result is not kept.
struct OsCache {
    std::mutex mutex;
    // Stored without white space. Empty means not found yet, so the next call runs the command
    // again.
    std::string value;
};

// The static local is built on the first call, and C++ makes that construction thread-safe.
OsCache& osVersionCache()
{
    static OsCache cache;
    return cache;
}

OsCache& osNameCache()
{
    static OsCache cache;
    return cache;
}

// primaryIPv4Address and auxIPv4Address under mutex_lock. Never held while
// the interfaces are read or a message is written.
struct Addresses {
    std::mutex mutex_lock;
    // Empty until setPrimaryIPAddress or the first getPrimaryIPAddress call fills it.
    std::string primary;
    // The fallback for primary; getIPAddresses keeps it for as long as the host still has that
    // address.
    std::string aux;
};

Addresses& ipState()
{
    static Addresses state;
    return state;
}

// The command's whole output without white space, from after its first ':'.
std::string valueAfterColon(const std::string& output)
{
    std::string packed;
    for (char c : output)
        if (!std::isspace(static_cast<unsigned char>(c)))
            packed += c;
    // "Version: 1.2\n" packs to "Version:1.2" and gives "1.2". Later colons stay in the value, and
    // a text without a colon is returned whole.
    size_t colon = packed.find(':');
    return colon == std::string::npos ? packed : packed.substr(colon + 1);
}

std::string readCached(OsCache& cache, const char* command, const char* failure)
{
    std::string result;
    bool started = true;
    {
        std::lock_guard lock(cache.mutex);
        if (cache.value.empty()) {
            // Runs with the mutex held: a second caller waits here and then finds the value
            // instead of running the command again.
            tyx::CommandOutput out = tyx::commandRunner().read(command);
            started = out.started;
            if (started && !out.text.empty())
                cache.value = valueAfterColon(out.text);
        }
        result = cache.value;
    }
    // Logged after the mutex is released. A command that started but printed nothing gives an
    // empty result without this line.
    if (!started)
        TYX_LOG_ERROR(moduleTag, "%s", failure);
    return result;
}

// uname's fields, or false after logging the failure.
bool identify(struct utsname& name)
{
    if (tyx::hostApi().uname(&name) == 0)
        return true;
    // Saved first, because the logging call may change errno.
    int error = errno;
    TYX_LOG_ERROR(moduleTag, "uname failed with error = %d", error);
    return false;
}

}  // namespace

namespace tyx {

void resetHostIdentityStateForTest()
{
    // Each lock is released before the next is taken, so no two are ever held together.
    for (OsCache* cache : { &osVersionCache(), &osNameCache() }) {
        std::lock_guard lock(cache->mutex);
        cache->value.clear();
    }
    Addresses& state = ipState();
    std::lock_guard lock(state.mutex_lock);
    state.primary.clear();
    state.aux.clear();
}

}  // namespace tyx

std::string tyxUtils::readHostName()
{
    struct utsname name { };
    if (!identify(name))
        return " ";
    return name.nodename;
}

std::string tyxUtils::readHostOSDescription()
{
    struct utsname name { };
    if (!identify(name))
        return " ";
    return std::string(name.sysname) + " " + name.nodename + " " + name.release + " " + name.version + " "
        + name.machine;
}

std::string tyxUtils::readHostOSVersion()
{
    // The filter should leave one line: with white space removed, a second matching line would be
    // joined onto the value.
    return readCached(osVersionCache(),
        "localcli system version get | grep -i Version:", "Error occurred in identifying OS version.");
}

std::string tyxUtils::readHostOSName()
{
    // Blanks inside the name are lost as well: "Product: A B" gives "AB".
    return readCached(osNameCache(), "localcli system version get | grep -i Product",
        "Error occurred in identifying OS Name.");
}

bool tyxUtils::getOSType(int* type)
{
    *type = osTypeCode;
    return true;
}

bool tyxUtils::is_ipv4_address(const std::string& address)
{
    struct in_addr parsed { };
    return inet_pton(AF_INET, address.c_str(), &parsed) == 1 && address != "0.0.0.0";
}

std::vector<std::string> tyxUtils::getIPAddresses()
{
    std::vector<std::string> found;
    struct ifaddrs* list = nullptr;
    // If the call fails, found stays empty and the code below sets aux to the loopback address.
    if (tyx::hostApi().getifaddrs(&list) == 0) {
        for (struct ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
            // An interface without an address has a null ifa_addr, and the cast below is valid
            // only for AF_INET entries.
            if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
                continue;
            // inet_ntoa's shared buffer would race across the event threads.
            char text[INET_ADDRSTRLEN];
            const auto* address = reinterpret_cast<const struct sockaddr_in*>(entry->ifa_addr);
            if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr)
                continue;
            const char* interfaceName = entry->ifa_name != nullptr ? entry->ifa_name : "";
            TYX_LOG_DEBUG(moduleTag, "%s IP Address %s\n", interfaceName, text);
            if (std::strcmp(interfaceName, "lo") == 0 || std::strcmp(text, loopbackAddress) == 0)
                continue;
            found.push_back(text);
        }
        // The list is freed only after a successful call; found holds copies of the texts, not
        // pointers into it.
        tyx::hostApi().freeifaddrs(list);
    }

    Addresses& state = ipState();
    std::lock_guard lock(state.mutex_lock);
    // With aux B, a reading of A, B keeps B, while a reading of A alone switches to A. Aux is
    // never empty after this step.
    if (state.aux.empty() || std::find(found.begin(), found.end(), state.aux) == found.end())
        state.aux = found.empty() ? loopbackAddress : found.front();
    return found;
}

bool tyxUtils::setPrimaryIPAddress(std::vector<std::string> list)
{
    Addresses& state = ipState();
    std::lock_guard lock(state.mutex_lock);
    // Replaces the old primary even if the host still has it, unlike aux.
    state.primary = list.empty() ? loopbackAddress : list.front();
    return true;
}

std::vector<std::string> tyxUtils::updateAndFetchIPAddresses()
{
    std::vector<std::string> found = getIPAddresses();
    setPrimaryIPAddress(found);
    return found;
}

std::string tyxUtils::getPrimaryIPAddress()
{
    Addresses& state = ipState();
    std::string result;
    {
        std::lock_guard lock(state.mutex_lock);
        // A known aux saves reading the interfaces again.
        if (state.primary.empty() && !state.aux.empty())
            state.primary = state.aux;
        result = state.primary;
    }
    if (result.empty()) {
        TYX_LOG_DEBUG(moduleTag, "Get aux IPv4 address populated");
        // Called without the lock, since getIPAddresses takes the same non-recursive mutex and
        // would deadlock. Its list is ignored; what counts is the aux it sets.
        getIPAddresses();
        std::lock_guard lock(state.mutex_lock);
        state.primary = state.aux;
        result = state.primary;
    }
    // Checked first to spare the lock and the copies when debug logging is off.
    if (tyx::log::debugEnabled()) {
        std::string primary;
        std::string aux;
        {
            // Copied under the lock so that the message is written outside it. Another thread may
            // have changed primary since result was taken, so the two can differ.
            std::lock_guard lock(state.mutex_lock);
            primary = state.primary;
            aux = state.aux;
        }
        TYX_LOG_DEBUG(moduleTag, "primaryIPv4Address= %s auxIPv4Address=%s tempIP=%s", primary.c_str(),
            aux.c_str(), result.c_str());
    }
    return result;
}
