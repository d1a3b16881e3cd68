/*
 * Maps absolute sysfs paths into a temporary directory, and makes that directory the root for the
 * file-access seam. Chosen paths can report fixed times, which are kept in a map and put into stat
 * results, not written to disk.
 */
#include "tests/support/FakeSysfsTree.h"

#include <filesystem>
#include <string_view>

namespace tyx::test {

FakeSysfsTree::FakeSysfsTree()
{
    files::setFileRoot(dir.path().c_str());
    files::setStatusOverride(&fixed);
}

FakeSysfsTree::~FakeSysfsTree()
{
    // Both are withdrawn before the members they point to are destroyed.
    files::setStatusOverride(nullptr);
    files::setFileRoot(nullptr);
}

void FakeSysfsTree::file(const std::string& path, const std::string& text) const
{
    // Written in full under the root first, then renamed over the target, which replaces it in one
    // step. The temporary name is fixed, so only one thread may write at a time.
    std::string written = dir.write(".replacing", text);
    // Joined as strings: the path operator / would drop the root when given an absolute path.
    std::filesystem::path at = root() + path;
    std::filesystem::create_directories(at.parent_path());
    std::filesystem::rename(written, at);
}

void FakeSysfsTree::file(const std::string& path, const std::vector<uint8_t>& bytes) const
{
    file(path, std::string(bytes.begin(), bytes.end()));
}

void FakeSysfsTree::directory(const std::string& path) const
{
    std::filesystem::create_directories(root() + path);
}

void FakeSysfsTree::link(const std::string& path, const std::string& target) const
{
    std::filesystem::path at = root() + path;
    std::filesystem::create_directories(at.parent_path());
    std::filesystem::create_symlink(target, at);
}

void FakeSysfsTree::remove(const std::string& path) const
{
    std::filesystem::remove_all(root() + path);
}

void FakeSysfsTree::fixTimes(const std::string& path, std::time_t seconds) const
{
    fixed.set(path, seconds);
}

void FakeSysfsTree::FixedTimes::adjust(const char* path, struct ::stat& status) const
{
    std::lock_guard lock(mutex);
    // Matches the exact text only: a path with a trailing slash, or one reached through a link,
    // keeps its real times.
    auto found = times.find(std::string_view(path));
    if (found == times.end())
        return;
    status.st_mtim = { found->second, 0 };
    status.st_ctim = { found->second, 0 };
}

void FakeSysfsTree::FixedTimes::set(const std::string& path, std::time_t seconds) const
{
    std::lock_guard lock(mutex);
    times[path] = seconds;
}

}  // namespace tyx::test
