#pragma once

#include "core/CommandRunner.h"

namespace tyx {

// Test seam: routes every command to runner; nullptr restores the shell.
void setCommandRunner(CommandRunner* runner);

}  // namespace tyx
