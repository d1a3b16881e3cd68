/*
 * Runs the simulator program as a child process and reaches it in two ways: short runs of the same
 * program that send one control line each, and files read back from the temporary directory.
 * control() needs a listener, so start() has to succeed first. The long run and the control runs
 * write standard error to separate files, which errors() joins.
 */
#include "tests/support/RmcSimulator.h"

#include <signal.h>
#include <unistd.h>

namespace tyx::test {
namespace {

// The simulator runs unpreloaded, whatever the test process carries.
std::vector<std::string> simulatorEnvironment()
{
    return environmentWithout({ "LD_PRELOAD", "TYX_RMC_SIM_SOCKET" });
}

}  // namespace

RmcSimulator::RmcSimulator(std::string path)
    : program(std::move(path))
{
}

RmcSimulator::~RmcSimulator()
{
    if (running())
        stop();
}

bool RmcSimulator::start(const std::string& script, bool withExtern)
{
    std::vector<std::string> args { program, "--socket", socket(), "--out", out() };
    if (!script.empty())
        args.insert(args.end(), { "--script", dir.write("script", script) });
    if (withExtern)
        args.insert(args.end(), { "--extern-socket", externSocket() });
    child = spawn(args, simulatorEnvironment(), dir.file("sim.err"));
    if (!running())
        return false;
    // The ready line is compared whole, socket path included, so any other first line makes
    // start() stop the child and return false.
    if (readLine(child.out) == "tyx-rmc-sim: listening on " + socket())
        return true;
    stop();
    return false;
}

int RmcSimulator::stop()
{
    kill(child.pid, SIGTERM);
    int status = waitFor(child.pid);
    close(child.out);
    // Clears the pid, so that running() turns false and the destructor does not signal a process
    // already waited for.
    child = {};
    return status;
}

bool RmcSimulator::control(const std::string& line)
{
    Child sender = spawn(
        { program, "--socket", socket(), "--send", line }, simulatorEnvironment(), dir.file("control.err"));
    if (sender.pid <= 0)
        return false;
    // Read to the end before the wait, since a sender blocked on unread output would not exit.
    readAll(sender.out);
    close(sender.out);
    return waitFor(sender.pid) == 0;
}

std::string RmcSimulator::received(const std::string& file) const
{
    return readFile(out() + "/" + file);
}

std::string RmcSimulator::errors() const
{
    return readFile(dir.file("sim.err")) + readFile(dir.file("control.err"));
}

}  // namespace tyx::test
