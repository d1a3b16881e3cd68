#include "tests/support/FakeSysfsTree.h"

#include <filesystem>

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
    dir.write(path.substr(1), text);
}

void FakeSysfsTree::file(const std::string& path, const std::vector<uint8_t>& bytes) const
{
    dir.write(path.substr(1), std::string(bytes.begin(), bytes.end()));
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

}  // namespace tyx::test
