#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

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
    // Sets the modification time of a directory or file (its status-change
    // time becomes now, as the kernel has it).
    void setModificationTime(const std::string& path, std::time_t seconds) const;

private:
    TempDir dir;
};

}  // namespace tyx::test
