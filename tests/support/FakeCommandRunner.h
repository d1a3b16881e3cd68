#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/CommandRunner.h"

namespace tyx::test {

// Scripted shell for the life of the object: each command text gets the
// answer given for it (exact text), commands without one get an empty
// output with status 0. Every command is recorded in order.
class FakeCommandRunner : public CommandRunner {
public:
    FakeCommandRunner();
    ~FakeCommandRunner() override;
    FakeCommandRunner(const FakeCommandRunner&) = delete;
    FakeCommandRunner& operator=(const FakeCommandRunner&) = delete;

    // Output and wait status for read(command); exit code 1 is status 0x100.
    void answer(const std::string& command, const std::string& output, int status = 0);
    // read(command) gives what output() returns when it is called (e.g. a
    // grep of a file that an earlier command wrote), with status 0.
    void answerFrom(const std::string& command, std::function<std::string()> output);
    // read(command) cannot start its command.
    void failToStart(const std::string& command);
    // What run(command) does: its result, and an action (e.g. writing the
    // file a redirect names) run first.
    void onRun(const std::string& command, int result, std::function<void()> action = {});

    std::vector<std::string> commands() const;

    CommandOutput read(const std::string& command) override;
    int run(const std::string& command) override;

private:
    struct Run {
        int result;
        std::function<void()> action;
    };
    mutable std::mutex mutex;
    std::map<std::string, CommandOutput> outputs;
    std::map<std::string, std::function<std::string()>> computed;
    std::map<std::string, Run> runs;
    std::vector<std::string> seen;
};

}  // namespace tyx::test
