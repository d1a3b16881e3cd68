#include "core/CommandRunner.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/internal/CommandRunnerSeam.h"

namespace tyx {
namespace {

class ShellRunner final : public CommandRunner {
public:
    CommandOutput read(const std::string& command) override
    {
        CommandOutput out;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return out;
        out.started = true;
        char chunk[4096];
        for (;;) {
            size_t n = fread(chunk, 1, sizeof chunk, pipe);
            out.text.append(chunk, n);
            if (n == sizeof chunk)
                continue;
            // A signal handler without SA_RESTART must not cut the output short.
            if (ferror(pipe) && errno == EINTR) {
                clearerr(pipe);
                continue;
            }
            break;
        }
        out.status = pclose(pipe);
        return out;
    }

    int run(const std::string& command) override { return std::system(command.c_str()); }
};

constinit std::atomic<CommandRunner*> testRunner { nullptr };

}  // namespace

CommandRunner& commandRunner()
{
    if (CommandRunner* runner = testRunner.load(std::memory_order_acquire))
        return *runner;
    static ShellRunner shell;
    return shell;
}

void setCommandRunner(CommandRunner* runner)
{
    testRunner.store(runner, std::memory_order_release);
}

}  // namespace tyx
