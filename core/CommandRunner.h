#pragma once

#include <string>

namespace tyx {

// What a command run through popen gave back.
struct CommandOutput {
    bool started = false;  // false when popen itself failed (errno kept)
    int status = -1;       // pclose's raw wait status
    std::string text;      // everything the command wrote to its standard output
};

// The one crossing into the shell: every popen and system of the library
// goes through the process's runner, so tests script command output.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // popen(command, "r"), reads the output to its end, pclose.
    virtual CommandOutput read(const std::string& command) = 0;
    // system(command): the raw wait status, or -1 with errno set.
    virtual int run(const std::string& command) = 0;
};

// The runner in use: the shell, unless a test replaced it.
CommandRunner& commandRunner();

}  // namespace tyx
