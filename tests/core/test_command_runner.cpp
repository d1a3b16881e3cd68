#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>

#include "core/CommandRunner.h"
#include "core/internal/CommandRunnerSeam.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waiting.h"

namespace {

using namespace std::chrono_literals;
using tyx::test::eventually;
using tyx::test::readFile;
using SteadyClock = std::chrono::steady_clock;

constexpr auto deadline = 1s;
constexpr auto grace = 200ms;
// How long a command ended by the deadline may take at most: the deadline,
// the grace after SIGTERM and some slack, far below the commands' 30 s.
constexpr auto endedWithin = deadline + grace + 3s;

// Gone, or a zombie that only its new parent has yet to reap.
bool ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    if (!(stat >> pidText >> name >> state))
        return true;
    return state == "Z";
}

// What a command gave, read or run alike.
struct Result {
    bool started = false;  // run: no -1
    int status = -1;
    int error = 0;
    std::string text;
};

Result runThrough(bool read, const std::string& command)
{
    Result result;
    errno = 0;
    if (read) {
        tyx::CommandOutput out = tyx::commandRunner().read(command);
        result = { out.started, out.status, errno, out.text };
    } else {
        int status = tyx::commandRunner().run(command);
        result = { status != -1, status, errno, {} };
    }
    return result;
}

class ShellCommands : public ::testing::Test {
protected:
    void SetUp() override { tyx::setCommandDeadlineForTest(deadline, grace); }
    void TearDown() override { tyx::resetCommandRunnerForTest(); }

    // The pid a command wrote to the file "pid", once it is there.
    pid_t backgroundPid()
    {
        std::string text;
        eventually([&] { return !(text = readFile(dir.file("pid"))).empty() && text.back() == '\n'; });
        return text.empty() ? -1 : static_cast<pid_t>(std::stol(text));
    }
    // A background child that records its pid, then a foreground wait.
    std::string withBackgroundChild(const std::string& before = "", const std::string& after = "sleep 30")
    {
        return before + "sleep 30 & echo $! >" + dir.file("pid") + "; " + after;
    }

    tyx::test::TempDir dir;
    tyx::test::LogCapture log { "Info", false };
};

TEST_F(ShellCommands, ANormalEndKeepsTheOutputAndTheWaitStatus)
{
    tyx::CommandOutput out = tyx::commandRunner().read("printf 'a\\nb\\n'; exit 3");
    EXPECT_TRUE(out.started);
    EXPECT_EQ(out.text, "a\nb\n");
    EXPECT_EQ(out.status, 3 << 8);
    EXPECT_EQ(tyx::commandRunner().run("exit 1"), 0x100);
    int killed = tyx::commandRunner().run("kill -9 $$");
    EXPECT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << killed;

    // Output in many pieces, and a shell that goes on after closing it.
    out = tyx::commandRunner().read("head -c 300000 /dev/zero | tr '\\0' x");
    EXPECT_EQ(out.text, std::string(300000, 'x'));
    out = tyx::commandRunner().read("echo early; exec >&-; sleep 0.2; exit 4");
    EXPECT_EQ(out.text, "early\n");
    EXPECT_EQ(out.status, 4 << 8);
    EXPECT_FALSE(log.contains("TYX_UTILS:"));
}

// Whatever the calling thread blocks, the command blocks nothing, and it
// leads a process group of its own.
TEST_F(ShellCommands, TheShellLeadsItsOwnGroupWithNoSignalBlocked)
{
    sigset_t blocked, saved;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGCHLD);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &saved), 0);
    tyx::CommandOutput mask = tyx::commandRunner().read("grep SigBlk /proc/$$/status");
    int group
        = tyx::commandRunner().run("read -r pid name state ppid group rest </proc/$$/stat; [ $group = $$ ]");
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    EXPECT_EQ(mask.text, "SigBlk:\t0000000000000000\n");
    EXPECT_EQ(group, 0);
}

// The output pipe reaches a command as its standard output only: an end
// left open in another command (one started meanwhile on another thread
// gets the same descriptors) would hold the output open.
TEST_F(ShellCommands, TheOutputPipeReachesNoOtherDescriptor)
{
    tyx::CommandOutput out
        = tyx::commandRunner().read("for f in /proc/$$/fd/*; do echo \"${f##*/} $(readlink \"$f\")\"; done");
    ASSERT_TRUE(out.started);
    std::map<std::string, std::string> targets;
    std::istringstream lines(out.text);
    for (std::string line; std::getline(lines, line);) {
        size_t space = line.find(' ');
        if (space != std::string::npos)
            targets[line.substr(0, space)] = line.substr(space + 1);
    }
    const std::string output = targets["1"];
    ASSERT_EQ(output.rfind("pipe:", 0), 0u) << out.text;
    auto sameOutput = [&](const auto& entry) { return entry.second == output; };
    EXPECT_EQ(std::count_if(targets.begin(), targets.end(), sameOutput), 1) << out.text;
}

// The deadline ends the whole group, also a background child, one that
// ignores SIGTERM, and one that holds the output after the shell ended.
TEST_F(ShellCommands, TheDeadlineEndsTheWholeGroup)
{
    struct Case {
        const char* name;
        bool read;
        std::string command;
    };
    const Case cases[] = {
        { "read", true, withBackgroundChild() },
        { "run", false, withBackgroundChild() },
        { "ignoring SIGTERM", true, withBackgroundChild("trap '' TERM; ") },
        { "output held after the shell ended", true, withBackgroundChild("", "exit 0") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(dir.file("pid").c_str());
        log.clear();
        auto begun = SteadyClock::now();
        Result result = runThrough(c.read, c.command);
        auto took = SteadyClock::now() - begun;
        EXPECT_FALSE(result.started);
        EXPECT_EQ(result.error, ETIMEDOUT);
        EXPECT_EQ(result.text, "");
        EXPECT_GE(took, deadline);
        EXPECT_LT(took, endedWithin);
        pid_t child = backgroundPid();
        ASSERT_GT(child, 0);
        EXPECT_TRUE(eventually([&] { return ended(child); }, 2s)) << child;
        EXPECT_TRUE(log.hasLine(
            "[WARNING]", "TYX_UTILS: Command [" + c.command + "] did not end within 1 seconds; ending it.\n"))
            << log.text();
    }
}

TEST_F(ShellCommands, TheStopEndsRunningCommandsAndStartsNoneUntilResumed)
{
    tyx::setCommandDeadlineForTest(60s, grace);
    for (bool read : { true, false }) {
        SCOPED_TRACE(read ? "read" : "run");
        std::remove(dir.file("pid").c_str());
        std::string command = withBackgroundChild("trap '' TERM; ");
        auto running = std::async(std::launch::async, [&] { return runThrough(read, command); });
        pid_t child = backgroundPid();
        ASSERT_GT(child, 0);
        auto stopped = SteadyClock::now();
        tyx::endCommandsForStop();
        ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
        EXPECT_LT(SteadyClock::now() - stopped, 3s);
        Result result = running.get();
        EXPECT_FALSE(result.started);
        EXPECT_EQ(result.error, ECANCELED);
        EXPECT_TRUE(eventually([&] { return ended(child); }, 2s)) << child;

        // Asked for during the stop: not run at all.
        std::string touch = "touch " + dir.file("ran");
        Result refused = runThrough(read, touch);
        EXPECT_FALSE(refused.started);
        EXPECT_EQ(refused.error, ECANCELED);
        EXPECT_EQ(access(dir.file("ran").c_str(), F_OK), -1);

        tyx::resumeCommandsAfterStop();
        EXPECT_TRUE(runThrough(read, touch).started);
        EXPECT_EQ(access(dir.file("ran").c_str(), F_OK), 0);
        std::remove(dir.file("ran").c_str());
    }
    EXPECT_FALSE(log.contains("did not end within"));
}

void ignoreChild(int) { }

// A SIGCHLD handler interrupts the runner's waits, and another child of the
// process ends meanwhile: the command still gives its whole output, and
// the other child is left for its own parent to reap.
TEST_F(ShellCommands, AChildSignalHandlerAndAnotherChildChangeNothing)
{
    struct sigaction action { };
    struct sigaction saved { };
    action.sa_handler = ignoreChild;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGCHLD, &action, &saved), 0);
    pid_t other = -1;
    char* argv[] = { const_cast<char*>("sleep"), const_cast<char*>("0.1"), nullptr };
    ASSERT_EQ(posix_spawnp(&other, "sleep", nullptr, nullptr, argv, environ), 0);

    tyx::CommandOutput out = tyx::commandRunner().read("sleep 0.4; echo done");
    int status = -1;
    pid_t reaped = waitpid(other, &status, 0);
    sigaction(SIGCHLD, &saved, nullptr);
    EXPECT_TRUE(out.started);
    EXPECT_EQ(out.text, "done\n");
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(reaped, other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
