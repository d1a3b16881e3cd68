#pragma once

#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tyx::test {

// A program started by a test, with pipes to its standard streams.
struct Child {
    pid_t pid = -1;  // -1 when it could not be started
    int in = -1;     // its standard input, when asked for
    int out = -1;    // its standard output
};

// This process's environment without the variables named.
std::vector<std::string> environmentWithout(std::initializer_list<std::string_view> names);

// Starts args[0] with args and env; standard output goes to child.out,
// standard error to errFile, standard input comes from child.in when asked.
Child spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
    const std::string& errFile, bool withInput = false);

// One line from fd, without its newline.
std::string readLine(int fd);
// Everything until end of file.
std::string readAll(int fd);
// The wait status of pid.
int waitFor(pid_t pid);

}  // namespace tyx::test
