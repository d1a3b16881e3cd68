#pragma once

#include <string>

namespace tyx {

// What a command run through the shell gave back.
struct CommandOutput {
    bool started = false;  // false when it did not run or was ended (errno kept)
    int status = -1;       // the shell's raw wait status
    std::string text;      // everything the command wrote to its standard output
};

// The one crossing into the shell: every command of the library goes
// through the process's runner, so tests script command output.
//
// The shell's runner runs "/bin/sh -c COMMAND" in a process group of its
// own and gives it two minutes: past that the group is ended (SIGTERM, then
// SIGKILL), a warning names the command, and the command counts as one that
// could not run, with errno ETIMEDOUT. It may be used from any thread.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // The command's output, read to its end, and its wait status. Not
    // started, with empty text, when it could not run or was ended (errno
    // set).
    virtual CommandOutput read(const std::string& command) = 0;
    // The command's raw wait status (127 << 8 when no shell could start,
    // as system() gives); -1 with errno set when it was ended.
    virtual int run(const std::string& command) = 0;
};

// The runner in use: the shell, unless a test replaced it.
CommandRunner& commandRunner();

// The daemon's stop: from now on every running command's process group is
// ended and no command is started; both count as not run, with errno
// ECANCELED. Returns at once; the commands' callers see it within moments.
void endCommandsForStop();
// Commands run again, as before endCommandsForStop.
void resumeCommandsAfterStop();

}  // namespace tyx
