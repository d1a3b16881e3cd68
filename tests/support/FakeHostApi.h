/*
 * Replaces the host's uname and interface list with scripted ones while the object lives. A test
 * sets an identity, a list or an error, and uname() and getifaddrs() answer from those settings
 * under one mutex. Each successful getifaddrs() builds a Block in handedOut, which owns what the
 * returned nodes point to until freeifaddrs() finds it by its first node.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "core/internal/HostApiSeam.h"

namespace tyx::test {

// Scripted uname and getifaddrs for the life of the object. Counts the
// interface list reads and checks that each list is freed.
class FakeHostApi : public HostApi {
public:
    // One entry of the interface list; family AF_UNSPEC gives an entry
    // without an address.
    struct Interface {
        std::string name;
        int family = AF_INET;
        // Numeric text for inet_pton; not read when family is AF_UNSPEC.
        std::string address;
    };

    FakeHostApi() { setHostApi(this); }
    ~FakeHostApi() override { setHostApi(nullptr); }
    FakeHostApi(const FakeHostApi&) = delete;
    FakeHostApi& operator=(const FakeHostApi&) = delete;

    void identity(const char* sysname, const char* nodename, const char* release, const char* version,
        const char* machine)
    {
        std::lock_guard lock(mutex);
        // A new identity also ends the failures that failUname() began.
        unameError = 0;
        name = {};
        // The struct was zeroed and its last byte is held back, so text that is too long is cut
        // and still ends in a zero.
        std::strncpy(name.sysname, sysname, sizeof name.sysname - 1);
        std::strncpy(name.nodename, nodename, sizeof name.nodename - 1);
        std::strncpy(name.release, release, sizeof name.release - 1);
        std::strncpy(name.version, version, sizeof name.version - 1);
        std::strncpy(name.machine, machine, sizeof name.machine - 1);
    }
    void failUname(int error)
    {
        std::lock_guard lock(mutex);
        unameError = error;
    }
    void interfaces(std::vector<Interface> list)
    {
        std::lock_guard lock(mutex);
        // As in identity(), a new list ends the failures.
        listError = 0;
        entries = std::move(list);
    }
    void failInterfaces(int error)
    {
        std::lock_guard lock(mutex);
        listError = error;
    }
    int listReads() const
    {
        std::lock_guard lock(mutex);
        return reads;
    }
    size_t listsNotFreed() const
    {
        std::lock_guard lock(mutex);
        return handedOut.size();
    }

    int uname(struct utsname* out) override
    {
        std::lock_guard lock(mutex);
        if (unameError != 0) {
            errno = unameError;
            return -1;
        }
        *out = name;
        return 0;
    }

    int getifaddrs(struct ifaddrs** list) override
    {
        std::lock_guard lock(mutex);
        // Failed reads count too.
        ++reads;
        if (listError != 0) {
            errno = listError;
            return -1;
        }
        // Entries are copied, so a later interfaces() does not change a list in use, and std::list
        // leaves earlier Blocks where they are, so pointers into them stay valid.
        Block& block = handedOut.emplace_back(entries);
        *list = block.nodes.empty() ? nullptr : &block.nodes.front();
        return 0;
    }

    void freeifaddrs(struct ifaddrs* list) override
    {
        std::lock_guard lock(mutex);
        // Only the pointer to a first node matches; any other, a null one included, removes
        // nothing.
        handedOut.remove_if(
            [list](const Block& block) { return !block.nodes.empty() && &block.nodes.front() == list; });
    }

private:
    // One getifaddrs result: the nodes and the storage they point into.
    struct Block {
        // The vectors get their full size first, since the nodes point into names and addresses
        // and would dangle if these grew.
        explicit Block(const std::vector<Interface>& list)
            : names(list.size())
            , addresses(list.size())
            , nodes(list.size())
        {
            for (size_t i = 0; i < list.size(); ++i) {
                names[i] = list[i].name;
                nodes[i].ifa_name = names[i].data();
                nodes[i].ifa_next = i + 1 < list.size() ? &nodes[i + 1] : nullptr;
                // ifa_addr was zeroed with the node and stays null.
                if (list[i].family == AF_UNSPEC)
                    continue;
                auto* storage = &addresses[i];
                storage->ss_family = static_cast<sa_family_t>(list[i].family);
                // Any other family that gets here is parsed as IPv6.
                if (list[i].family == AF_INET)
                    inet_pton(
                        AF_INET, list[i].address.c_str(), &reinterpret_cast<sockaddr_in*>(storage)->sin_addr);
                else
                    inet_pton(AF_INET6, list[i].address.c_str(),
                        &reinterpret_cast<sockaddr_in6*>(storage)->sin6_addr);
                nodes[i].ifa_addr = reinterpret_cast<sockaddr*>(storage);
            }
        }
        // A copy's nodes would still point into the original's strings and addresses.
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;

        std::vector<std::string> names;
        std::vector<sockaddr_storage> addresses;
        std::vector<struct ifaddrs> nodes;
    };

    mutable std::mutex mutex;
    struct utsname name { };
    int unameError = 0;
    int listError = 0;
    std::vector<Interface> entries;
    std::list<Block> handedOut;
    int reads = 0;
};

}  // namespace tyx::test
