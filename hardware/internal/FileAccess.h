#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

// The crossing into the file system of the hardware-access code and of the
// generic storage code: every open, read, stat, access, readlink and
// scandir of the sysfs, /proc and pci.ids readers goes through here. Each
// call behaves like the system call it is named after (-1 with errno) and
// takes the path exactly as the reader formed it; a test root, when one is
// set, goes in front of an absolute path only at the system call.
namespace tyx::files {

// Every path a reader forms fits in this many bytes, terminator included.
constexpr std::size_t pathCapacity = 256;

// Formats a path into buffer. False when the text would be cut at 255
// characters: a cut path names another file, so the caller must not read it.
bool formatPath(char (&buffer)[pathCapacity], const char* format, ...) __attribute__((format(printf, 2, 3)));

int open(const char* path, int flags);
ssize_t read(int fd, void* buffer, std::size_t count);
int close(int fd);
int stat(const char* path, struct ::stat* status);
int lstat(const char* path, struct ::stat* status);
int access(const char* path, int mode);
// Does not terminate the target, as readlink(2).
ssize_t readlink(const char* path, char* buffer, std::size_t size);

using EntryFilter = int (*)(const struct dirent*);
using EntryOrder = int (*)(const struct dirent**, const struct dirent**);
// scandir(3): the entry count, or -1.
int scandir(const char* directory, struct dirent*** list, EntryFilter filter, EntryOrder order);

// Releases every entry of a scandir listing and the listing itself; a count
// below zero (a failed listing) releases nothing.
void freeListing(struct dirent** list, int count);

// A scandir listing released with its entries when the object goes.
class Listing {
public:
    Listing(const char* directory, EntryFilter filter, EntryOrder order)
        : count_(files::scandir(directory, &list_, filter, order))
    {
    }
    ~Listing() { freeListing(list_, count_); }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    // Entries listed; -1 when the directory could not be listed.
    int count() const { return count_; }
    bool empty() const { return count_ <= 0; }
    const char* name(int index) const { return list_[index]->d_name; }

private:
    struct dirent** list_ = nullptr;
    int count_;
};

}  // namespace tyx::files
