#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tyx::test {

// This process's open descriptors and what each names ("pipe:[...]" for a
// pipe, the path for a FIFO opened by path).
inline std::map<int, std::string> openDescriptors()
{
    std::map<int, std::string> open;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        char target[PATH_MAX];
        ssize_t length = readlink(entry.path().c_str(), target, sizeof target - 1);
        if (length >= 0)
            open[std::atoi(entry.path().filename().c_str())] = std::string(target, static_cast<size_t>(length));
    }
    return open;
}

// The descriptors open on the file at path.
inline std::vector<int> descriptorsOn(const std::string& path)
{
    const std::string target = std::filesystem::weakly_canonical(path).string();
    std::vector<int> found;
    for (const auto& [fd, name] : openDescriptors())
        if (name == target)
            found.push_back(fd);
    return found;
}

inline bool closesOnExec(int fd)
{
    int flags = fcntl(fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

}  // namespace tyx::test
