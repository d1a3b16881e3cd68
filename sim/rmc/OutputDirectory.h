#pragma once

#include <fstream>
#include <memory>
#include <string>

#include "sim/rmc/SimulatedRmc.h"

namespace tyx::sim {

// Keeps what the simulated RMC receives in a directory that a shell harness
// can watch:
//   NNNN-NAME       the payload text of the N-th completed command (from 0001),
//                   put in place whole
//   commands.log    "NNNN NAME SIZE" for each command, appended once its file is
//                   in place; NAME has every character other than letters,
//                   digits, '-' and '_' replaced by '_'
//   violations.log  one line per violation (also written to standard error)
//   trace.log       "SECONDS.MILLISECONDS LINE" for every exchange, control line
//                   and note, with the wall-clock time
class OutputDirectory : public RmcRecorder {
public:
    // Uses dir, made when missing, which must be empty; nullptr and error set otherwise.
    static std::unique_ptr<OutputDirectory> open(const std::string& dir, std::string& error);

    void command(const std::string& name, const std::string& payload) override;
    void violation(const std::string& text) override;
    void trace(const std::string& line) override;

private:
    explicit OutputDirectory(std::string dir);

    std::string dir_;
    unsigned commands_ = 0;
    std::ofstream commandLog_;
    std::ofstream violationLog_;
    std::ofstream traceLog_;
};

}  // namespace tyx::sim
