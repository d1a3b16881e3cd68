#pragma once

#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace tyx::test {

// A tyx-rmc-sim of the test's own, with its socket and output directory in
// a fresh directory. Stopped when the object goes, if still running.
class RmcSimulator {
public:
    // program: the path of tyx-rmc-sim.
    explicit RmcSimulator(std::string program);
    ~RmcSimulator();
    RmcSimulator(const RmcSimulator&) = delete;
    RmcSimulator& operator=(const RmcSimulator&) = delete;

    // Starts it, with a script of control lines when one is given (and its
    // ipmi-bmc-extern front end on externSocket() when asked), and waits
    // until it listens. On failure, errors() tells why.
    bool start(const std::string& script = "", bool withExtern = false);
    // SIGTERM; its wait status (0 for a clean exit).
    int stop();
    bool running() const { return child.pid > 0; }
    // Sends one control line; false (with errors()) when it was refused.
    bool control(const std::string& line);

    std::string socket() const { return dir.file("rmc.sock"); }
    std::string externSocket() const { return dir.file("bmc.sock"); }
    std::string out() const { return dir.file("out"); }
    // A file of the output directory.
    std::string received(const std::string& file) const;
    // What the simulator and the last control call wrote to standard error.
    std::string errors() const;
    // A path for the test's own files.
    std::string file(const std::string& name) const { return dir.file(name); }
    std::string write(const std::string& name, const std::string& content) const
    {
        return dir.write(name, content);
    }

private:
    std::string program;
    TempDir dir;
    Child child;
};

}  // namespace tyx::test
