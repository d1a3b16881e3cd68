// Arbitrary text as the output of the boot and shutdown time pipelines
// (time stamps from /var/log/vmksummary.log, one a line): the readers and
// toEpoc take any line, in a time zone with daylight saving.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>

#include "core/tyxUtils.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tyx::fuzz::logEverythingNowhere();
    tyx::fuzz::FuzzShell shell;
    shell.output = std::string(tyx::fuzz::textOf(data, size));
    tyxUtils utils;
    int64_t shutdown = -7;
    int64_t latest = -7;
    int64_t previous = -7;
    if (utils.fetchSystemShutdownTime(shutdown) != 0 || utils.fetchSystemBootTime(latest, previous) != 0)
        std::abort();
    std::istringstream lines(shell.output);
    for (std::string line; std::getline(lines, line);)
        (void)utils.toEpoc(line);
    return 0;
}
