#pragma once

// Readers of small kernel-provided files: one sysfs attribute as text,
// bytes or a number, a whole file as a block or as lines, the uptime,
// elapsed time, the directory filters used with scandir, and the port
// number of a network interface. They keep no state, report failure only
// through their result and log nothing. Every buffer they return is the
// caller's, to be released with free.

#include <dirent.h>
#include <sys/time.h>
#include <sys/types.h>

#include <cstdint>

// Result of ReadFile: one allocation; at least 2048 bytes of room, the
// first of them a zero byte, follow the data.
struct FileBuffer {
    uint32_t length;
    char data[];
};

// Result of ReadFileLines: one allocation pointing into block, which the
// caller releases as well. Each line is zero-terminated in place.
struct FileLines {
    uint32_t count;
    FileBuffer* block;
    char* lines[];
};

// An elapsed-time record, the caller's own.
struct etime_rec {
    struct timeval now;
    struct timeval last;
};

// The attribute's text up to its first line feed (one read of at most 4096
// bytes), or null when the file cannot be read or the text is empty.
char* get_sysfs_str(const char* path);
// The attribute's raw bytes (one read of at most 4096; not terminated, may
// hold zeros) with their number in size, or null.
char* get_sysfs_buf(const char* path, ssize_t& size);
// Parses the attribute's text with format into out: 0 when there was text,
// -1 when there was none. Not type-checked: the readers below do not use it.
int _get_sysfs_numeric(const char* path, const char* format, void* out);

// The attribute parsed as one number; the reader's failure value (all ones,
// -1 for the signed ones) when it gives no text or the text does not parse.
uint64_t get_sysfs_llhex(const char* path);   // "%llx"
uint64_t get_sysfs_lhex(const char* path);    // "%lx"
uint32_t get_sysfs_ihex(const char* path);    // "%x"
uint16_t get_sysfs_shex(const char* path);    // "%hx", 0xFFFF
uint32_t get_sysfs_chex(const char* path);    // "%hhx", 0xFFFFFFFF
uint32_t get_sysfs_uint(const char* path);    // "%u"
uint64_t get_sysfs_ullong(const char* path);  // "%llu"
int32_t get_sysfs_int(const char* path);      // "%d"
int64_t get_sysfs_llong(const char* path);    // "%ld"

// The whole file, read in 2048-byte steps, or null.
FileBuffer* ReadFile(const char* path);
// The file split at its line feeds (text after the last one is no line;
// the split stops at the first zero byte), or null.
FileLines* ReadFileLines(const char* path);

// Hundredths of a second since boot from /proc/uptime, 0 on failure.
uint64_t uptime();
// Marks the current time of day in rec->last.
void init_etime(etime_rec* rec);
// Milliseconds (microseconds) since rec->last, in wrapping 32-bit
// arithmetic; both move the mark to now.
uint32_t get_etime(etime_rec* rec);
uint32_t get_uetime(etime_rec* rec);

// scandir filters: nonzero keeps the entry.
int file_select(const struct dirent* entry);     // all but "." and ".."
int pci_select(const struct dirent* entry);      // "%4hx:%2hhx:%2hhx.%1hhx" reads all four
int proc_select(const struct dirent* entry);     // first character 1 to 9
int enet_select(const struct dirent* entry);     // six-byte hardware address
int pci_dev_filter(const struct dirent* entry);  // PCI device directories, no ":pcie" services

// The 1-based port of a network interface among its device's interfaces
// (for the only one, its PCI function + 1), or -1.
int get_nic_port(const char* ifname);
