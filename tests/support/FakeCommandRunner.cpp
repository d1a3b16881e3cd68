/*
 * Answers shell commands from tables instead of running them, installed from construction to
 * destruction. read() looks first for a computed answer and then for a fixed one, while run() has
 * a table of its own, so a command scripted for one is not scripted for the other. Both add the
 * command to one shared list before replying. One mutex guards all of this but is released while a
 * test's callback runs.
 */
#include "tests/support/FakeCommandRunner.h"

#include <cerrno>

#include "core/internal/CommandRunnerSeam.h"

namespace tyx::test {

FakeCommandRunner::FakeCommandRunner()
{
    setCommandRunner(this);
}

FakeCommandRunner::~FakeCommandRunner()
{
    setCommandRunner(nullptr);
}

void FakeCommandRunner::answer(const std::string& command, const std::string& output, int status)
{
    std::lock_guard lock(mutex);
    // read() prefers computed answers, so an older one would hide this answer.
    computed.erase(command);
    outputs[command] = CommandOutput { true, status, output };
}

void FakeCommandRunner::answerFrom(const std::string& command, std::function<std::string()> output)
{
    std::lock_guard lock(mutex);
    outputs.erase(command);
    computed[command] = std::move(output);
}

void FakeCommandRunner::failToStart(const std::string& command)
{
    std::lock_guard lock(mutex);
    computed.erase(command);
    outputs[command] = CommandOutput { false, -1, "" };
}

void FakeCommandRunner::onRun(const std::string& command, int result, std::function<void()> action)
{
    std::lock_guard lock(mutex);
    runs[command] = Run { result, std::move(action) };
}

std::vector<std::string> FakeCommandRunner::commands() const
{
    std::lock_guard lock(mutex);
    return seen;
}

CommandOutput FakeCommandRunner::read(const std::string& command)
{
    std::function<std::string()> output;
    {
        std::lock_guard lock(mutex);
        seen.push_back(command);
        auto reply = computed.find(command);
        if (reply != computed.end())
            output = reply->second;
    }
    // Called without the lock, so output() may itself script answers or ask for commands().
    if (output)
        return CommandOutput { true, 0, output() };
    std::lock_guard lock(mutex);
    auto found = outputs.find(command);
    if (found == outputs.end())
        return CommandOutput { true, 0, "" };
    if (!found->second.started)
        errno = EMFILE;
    return found->second;
}

int FakeCommandRunner::run(const std::string& command)
{
    std::function<void()> action;
    int result = 0;
    {
        std::lock_guard lock(mutex);
        seen.push_back(command);
        auto found = runs.find(command);
        if (found != runs.end()) {
            action = found->second.action;
            result = found->second.result;
        }
    }
    if (action)
        action();
    // Set after the action, whose own calls could change errno.
    if (result < 0)
        errno = ECHILD;
    return result;
}

}  // namespace tyx::test
