#include "tests/support/FakeSysfsTree.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

#include "hardware/internal/FileAccessSeam.h"

namespace tyx::test {

FakeSysfsTree::FakeSysfsTree()
{
    files::setFileRoot(dir.path().c_str());
}

FakeSysfsTree::~FakeSysfsTree()
{
    files::setFileRoot(nullptr);
}

void FakeSysfsTree::file(const std::string& path, const std::string& text) const
{
    std::string written = dir.write(".replacing", text);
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

void FakeSysfsTree::setModificationTime(const std::string& path, std::time_t seconds) const
{
    const timespec times[2] = { { 0, UTIME_OMIT }, { seconds, 0 } };
    if (utimensat(AT_FDCWD, (root() + path).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("utimensat failed for " + path);
}

}  // namespace tyx::test
