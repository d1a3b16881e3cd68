#include "core/CommandRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "core/Log.h"
#include "core/OwnedFd.h"
#include "core/internal/CommandRunnerSeam.h"

namespace tyx {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* moduleTag = "TYX_UTILS";
constexpr const char* shellPath = "/bin/sh";
// A command still running after this has its process group ended.
constexpr milliseconds commandDeadline = 120s;
// From SIGTERM to SIGKILL at most, and the longest wait after SIGKILL.
constexpr milliseconds killGrace = 5s;
// While the output is open, the stop is seen within this.
constexpr milliseconds stopCheck = 100ms;
// The first pause between looks at a shell whose output has ended; it
// doubles up to stopCheck.
constexpr milliseconds firstLook = 1ms;
constexpr int shellNotStarted = 127 << 8;  // what system() gives when no shell ran

constinit std::atomic<int64_t> testDeadlineMs { 0 };
constinit std::atomic<int64_t> testGraceMs { 0 };
constinit std::atomic<bool> stopping { false };

milliseconds deadlineLength()
{
    int64_t test = testDeadlineMs.load();
    return test > 0 ? milliseconds(test) : commandDeadline;
}

milliseconds graceLength()
{
    int64_t test = testGraceMs.load();
    return test > 0 ? milliseconds(test) : killGrace;
}

int pollMs(SteadyClock::duration length)
{
    return static_cast<int>(std::chrono::ceil<milliseconds>(length).count());
}

enum class Ending { normal, notStarted, deadline, stop };

struct Finished {
    Ending ending = Ending::notStarted;
    int status = -1;
    int error = 0;
    std::string text;
};

// The shell of one command, from its start to its reaping. Its pid is its
// process group's id, and stays reserved for that group until the shell is
// reaped: so the group is signalled only before that, and the shell is
// reaped only once nothing more will be sent.
class RunningShell {
public:
    // output: the read end of the command's standard output, or -1 when it
    // is not read; owned by the caller.
    RunningShell(pid_t pid, int output)
        : pid(pid)
        , output(output)
    {
    }

    Finished finish(const std::string& command)
    {
        Wait how = waitUntil(SteadyClock::now() + deadlineLength(), true);
        if (how == Wait::done)
            return { Ending::normal, reap(), 0, std::move(text) };
        if (how == Wait::deadline) {
            double seconds = static_cast<double>(deadlineLength().count()) / 1000;
            TYX_LOG_WARNING(moduleTag, "Command [%s] did not end within %g seconds; ending it.",
                command.c_str(), seconds);
        }
        endGroup();
        if (how == Wait::stop)
            return { Ending::stop, -1, ECANCELED, {} };
        return { Ending::deadline, -1, ETIMEDOUT, {} };
    }

private:
    enum class Wait { done, stop, deadline };

    // Until the shell has ended and its output (when read) has reached its
    // end, or until the stop (when it counts) or the time given.
    Wait waitUntil(SteadyClock::time_point until, bool stopEnds)
    {
        milliseconds look = firstLook;
        for (;;) {
            lookAtShell();
            if (ended && output < 0)
                return Wait::done;
            if (stopEnds && stopping.load())
                return Wait::stop;
            SteadyClock::duration left = until - SteadyClock::now();
            if (left <= SteadyClock::duration::zero())
                return Wait::deadline;
            if (output >= 0) {
                readFor(std::min<SteadyClock::duration>(stopCheck, left));
            } else {
                poll(nullptr, 0, pollMs(std::min<SteadyClock::duration>(look, left)));
                look = std::min(look * 2, stopCheck);
            }
        }
    }

    // SIGTERM to the group; SIGKILL once the shell has ended (its group may
    // hold members that ignore SIGTERM) or the grace has passed.
    void endGroup()
    {
        if (!reaped)
            kill(-pid, SIGTERM);
        waitUntil(SteadyClock::now() + graceLength(), false);
        if (!reaped)
            kill(-pid, SIGKILL);
        waitUntil(SteadyClock::now() + graceLength(), false);
        if (ended)
            reap();
    }

    // Whether the shell has ended, without reaping it.
    void lookAtShell()
    {
        while (!ended) {
            siginfo_t info {};
            if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
                ended = info.si_pid == pid;
                return;
            }
            if (errno != EINTR) {
                // Reaped elsewhere: its pid names nothing of ours any more.
                ended = reaped = true;
                return;
            }
        }
    }

    int reap()
    {
        if (reaped)
            return -1;
        reaped = true;
        int status = -1;
        pid_t done;
        do
            done = waitpid(pid, &status, 0);
        while (done < 0 && errno == EINTR);
        return done == pid ? status : -1;
    }

    void readFor(SteadyClock::duration length)
    {
        pollfd ready { output, POLLIN, 0 };
        if (poll(&ready, 1, pollMs(length)) <= 0)
            return;  // nothing yet, or interrupted: the caller looks again
        char chunk[4096];
        ssize_t got = ::read(output, chunk, sizeof chunk);
        if (got > 0)
            text.append(chunk, static_cast<size_t>(got));
        else if (got == 0 || errno != EINTR)
            output = -1;  // its end: no more to read
    }

    const pid_t pid;
    int output;
    bool ended = false;
    bool reaped = false;
    std::string text;
};

class SpawnSetup {
public:
    SpawnSetup()
    {
        error = posix_spawnattr_init(&attributes);
        if (error != 0)
            return;
        haveAttributes = true;
        error = posix_spawn_file_actions_init(&actions);
        if (error != 0)
            return;
        haveActions = true;
        // A group of its own, so the deadline and the stop reach whatever
        // the shell started; no signal blocked, whichever thread runs it.
        sigset_t none;
        sigemptyset(&none);
        error = posix_spawnattr_setsigmask(&attributes, &none);
        if (error == 0)
            error = posix_spawnattr_setpgroup(&attributes, 0);
        if (error == 0)
            error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnSetup()
    {
        if (haveActions)
            posix_spawn_file_actions_destroy(&actions);
        if (haveAttributes)
            posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    int error = 0;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;

private:
    bool haveAttributes = false;
    bool haveActions = false;
};

// Runs command through the shell, its standard output read when capture is
// set (otherwise it is the process's own, as with system()).
Finished runShell(const std::string& command, bool capture)
{
    if (stopping.load())
        return { Ending::stop, -1, ECANCELED, {} };
    int ends[2] = { -1, -1 };
    // Close-on-exec: a command started meanwhile on another thread must not
    // hold this pipe open.
    if (capture && pipe2(ends, O_CLOEXEC) != 0)
        return { Ending::notStarted, -1, errno, {} };
    OwnedFd readEnd(ends[0]);
    OwnedFd writeEnd(ends[1]);
    SpawnSetup setup;
    int error = setup.error;
    if (error == 0 && capture)
        error = posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.get(), STDOUT_FILENO);
    pid_t pid = -1;
    if (error == 0) {
        char* argv[] = { const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command.c_str()),
            nullptr };
        error = posix_spawn(&pid, shellPath, &setup.actions, &setup.attributes, argv, environ);
    }
    if (capture)
        writeEnd.close();  // the output ends when the command's copies close
    if (error != 0)
        return { Ending::notStarted, shellNotStarted, error, {} };
    return RunningShell(pid, readEnd.get()).finish(command);
}

class ShellRunner final : public CommandRunner {
public:
    CommandOutput read(const std::string& command) override
    {
        Finished done = runShell(command, true);
        CommandOutput out;
        if (done.ending != Ending::normal) {
            errno = done.error;
            return out;
        }
        out.started = true;
        out.status = done.status;
        out.text = std::move(done.text);
        return out;
    }

    int run(const std::string& command) override
    {
        Finished done = runShell(command, false);
        if (done.ending != Ending::normal)
            errno = done.error;
        return done.status;
    }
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

void endCommandsForStop()
{
    stopping.store(true);
}

void resumeCommandsAfterStop()
{
    stopping.store(false);
}

void setCommandRunner(CommandRunner* runner)
{
    testRunner.store(runner, std::memory_order_release);
}

void setCommandDeadlineForTest(milliseconds deadline, milliseconds grace)
{
    testDeadlineMs.store(deadline.count());
    testGraceMs.store(grace.count());
}

void resetCommandRunnerForTest()
{
    setCommandDeadlineForTest(0ms, 0ms);
    resumeCommandsAfterStop();
}

}  // namespace tyx
