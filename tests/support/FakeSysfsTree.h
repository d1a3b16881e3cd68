#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "hardware/internal/FileAccessSeam.h"
#include "tests/support/TempDir.h"

namespace tyx::test {

// A sysfs (and /proc) tree laid out as the kernel lays it out, under a
// fresh directory that is the root of the file-access seam while the object
// lives. Paths are absolute, as the readers form them ("/sys/class/...").
// One at a time.
class FakeSysfsTree {
public:
    FakeSysfsTree();
    ~FakeSysfsTree();
    FakeSysfsTree(const FakeSysfsTree&) = delete;
    FakeSysfsTree& operator=(const FakeSysfsTree&) = delete;

    // The host directory standing for "/".
    const std::string& root() const { return dir.path(); }
    // An attribute file holding text or bytes, with its parent directories.
    // A file that exists is replaced at once (a reader on another thread
    // sees the old content or the new, never a part).
    void file(const std::string& path, const std::string& text) const;
    void file(const std::string& path, const std::vector<uint8_t>& bytes) const;
    void directory(const std::string& path) const;
    // A symbolic link at path to target (relative, as sysfs links are).
    void link(const std::string& path, const std::string& target) const;
    // Removes a file, link or directory with its content.
    void remove(const std::string& path) const;
    // From now on stat and lstat of path (as the reader forms it) report
    // seconds as its modification and status-change times, whatever happens
    // to its entries: the kernel's class directories keep theirs. Safe
    // while another thread reads them.
    void fixTimes(const std::string& path, std::time_t seconds) const;

private:
    class FixedTimes : public files::StatusOverride {
    public:
        void adjust(const char* path, struct ::stat& status) const override;
        void set(const std::string& path, std::time_t seconds) const;

    private:
        mutable std::mutex mutex;
        mutable std::map<std::string, std::time_t, std::less<>> times;
    };

    TempDir dir;
    FixedTimes fixed;
};

}  // namespace tyx::test
