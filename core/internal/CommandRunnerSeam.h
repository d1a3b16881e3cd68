#pragma once

#include <chrono>

#include "core/CommandRunner.h"

namespace tyx {

// Test seam: routes every command to runner; nullptr restores the shell.
void setCommandRunner(CommandRunner* runner);

// Test seam: the shell's commands are ended after deadline instead of two
// minutes, and SIGKILL follows SIGTERM within grace instead of five
// seconds; zero restores each.
void setCommandDeadlineForTest(std::chrono::milliseconds deadline, std::chrono::milliseconds grace);

// Test seam: the real deadlines, and commands run again after
// endCommandsForStop.
void resetCommandRunnerForTest();

}  // namespace tyx
