/*
 * Forwards file calls to the system, with two hooks for tests. RootedPath puts the test root in
 * front of an absolute path for the length of one call, and adjusted lets an override edit the
 * record of a successful stat or lstat. read and close work on a descriptor and pass by both
 * hooks.
 */
#include "hardware/internal/FileAccess.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hardware/internal/FileAccessSeam.h"

namespace tyx::files {
namespace {

constinit std::atomic<const char*> testRoot { nullptr };
constinit std::atomic<const StatusOverride*> statusOverride { nullptr };

// Gets the caller's path, not the rooted one, so an override matches on "/sys/..." whatever the
// root is. A failed call passes through with its record unedited.
int adjusted(int result, const char* path, struct ::stat* status)
{
    const StatusOverride* adjuster = statusOverride.load(std::memory_order_acquire);
    if (result == 0 && adjuster != nullptr && path != nullptr && status != nullptr)
        adjuster->adjust(path, *status);
    return result;
}

// The path the system call gets: path itself, or the test root joined to it.
class RootedPath {
public:
    // With root "/tmp/t" the path "/sys/bus" becomes "/tmp/t/sys/bus"; relative and null paths
    // stay as they are. A temporary is enough in the calls below, since it lives until the full
    // expression, system call included, has ended.
    explicit RootedPath(const char* path)
    {
        const char* root = testRoot.load(std::memory_order_acquire);
        if (root == nullptr || path == nullptr || path[0] != '/') {
            text = path;
            return;
        }
        joined.assign(root).append(path);
        text = joined.c_str();
    }
    const char* c_str() const { return text; }

private:
    std::string joined;
    // May point into joined, so a copied object would still refer to the string of the first one.
    const char* text;
};

}  // namespace

void setFileRoot(const char* root)
{
    // An empty root is stored as null, so RootedPath has one case to test.
    testRoot.store(root != nullptr && root[0] != '\0' ? root : nullptr, std::memory_order_release);
}

void setStatusOverride(const StatusOverride* adjuster)
{
    statusOverride.store(adjuster, std::memory_order_release);
}

bool formatPath(char (&buffer)[pathCapacity], const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(buffer, pathCapacity, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text needs, without the terminator: 255 just fits,
    // 256 means the text was cut.
    return length >= 0 && static_cast<std::size_t>(length) < pathCapacity;
}

int open(const char* path, int flags)
{
    return ::open(RootedPath(path).c_str(), flags);
}

ssize_t read(int fd, void* buffer, std::size_t count)
{
    return ::read(fd, buffer, count);
}

int close(int fd)
{
    return ::close(fd);
}

int stat(const char* path, struct ::stat* status)
{
    return adjusted(::stat(RootedPath(path).c_str(), status), path, status);
}

int lstat(const char* path, struct ::stat* status)
{
    return adjusted(::lstat(RootedPath(path).c_str(), status), path, status);
}

int access(const char* path, int mode)
{
    return ::access(RootedPath(path).c_str(), mode);
}

ssize_t readlink(const char* path, char* buffer, std::size_t size)
{
    return ::readlink(RootedPath(path).c_str(), buffer, size);
}

int scandir(const char* directory, struct dirent*** list, EntryFilter filter, EntryOrder order)
{
    return ::scandir(RootedPath(directory).c_str(), list, filter, order);
}

void freeListing(struct dirent** list, int count)
{
    if (list == nullptr)
        return;
    // scandir allocates each entry separately, and the array holds the only pointers to them, so
    // the entries go first.
    for (int i = 0; i < count; ++i)
        std::free(list[i]);
    std::free(list);
}

}  // namespace tyx::files
