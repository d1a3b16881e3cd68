#pragma once

#include <memory>
#include <string>

#include "core/tyxConfig.h"

// Test seam: fresh configurations read the way the singleton reads tyx.conf.
struct tyxConfigAccess {
    static std::unique_ptr<tyxConfig> fromFile(const std::string& path);
    static std::unique_ptr<tyxConfig> fromText(const std::string& text);
    static void resetDefaultSettingsApplied();
    // Makes config the one getInstance() returns (nullptr: none, so the next
    // call reads tyx.conf) and gives back the one it replaced. The caller
    // keeps ownership of both.
    static tyxConfig* install(tyxConfig* config);
};
