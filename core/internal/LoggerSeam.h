#pragma once

#include "core/Logger.h"

namespace CoreLogging {

// Test seam: makes logger the one getInstance() returns (nullptr: none, so
// the next getInstance() creates it from the configuration). The caller
// keeps ownership.
struct LoggerAccess {
    static void install(Logger* logger) { Logger::m_Instance = logger; }
};

}  // namespace CoreLogging
