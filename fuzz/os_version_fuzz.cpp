// Arbitrary text as the output of "localcli system version get | grep ...":
// the OS version and name readers keep the text after the first ':' with no
// white space, and never keep an empty text.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/internal/UtilsStateSeam.h"
#include "core/tyxUtils.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tyx::fuzz::logEverythingNowhere();
    tyx::fuzz::FuzzShell shell;
    shell.output = std::string(tyx::fuzz::textOf(data, size));
    tyx::resetHostIdentityStateForTest();
    tyxUtils utils;
    for (const std::string& text : { utils.readHostOSVersion(), utils.readHostOSName() })
        for (char c : text)
            if (std::isspace(static_cast<unsigned char>(c)))
                std::abort();
    // Kept once found: a second read gives the same text without a command.
    std::string version = utils.readHostOSVersion();
    shell.output = "Version: other";
    if (!version.empty() && utils.readHostOSVersion() != version)
        std::abort();
    return 0;
}
