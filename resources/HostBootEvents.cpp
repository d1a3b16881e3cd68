// Boot and shutdown events of the host manager.
#include "resources/HostResourceManager.h"

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "core/Clock.h"
#include "core/Log.h"
#include "core/tyxUtils.h"
#include "daemon/StartStopFile.h"
#include "daemon/tyxEvent.h"
#include "resources/BootDecision.h"

namespace {

constexpr const char* moduleTag = "HOST_RM";
constexpr std::chrono::seconds bootSettleTime { 20 };

// The time stamp is the moment of this call, not the boot or stop time the event is about.
tyxEvent hostEvent(int id, const char* source)
{
    return tyxEvent(id, "NotApplicable", "Host", false, tyxUtils().getTime(), "Not-Available", source);
}

}  // namespace

// Blocks its caller for the settle time, then derives the events from the stored start and stop
// times and only afterwards rewrites the file. The order matters: the decision needs last_start as
// the previous run left it.
void HostResourceManager::genOSBootLogic()
{
    tyx::wallClock().sleepFor(bootSettleTime);
    const int64_t bootTime = tyxUtils().getSystemCurrentBootTime();
    const int64_t lastStart = readStartupValue("last_start");
    // 0 means no earlier start is on record, so there is nothing to compare the boot time with and
    // no event is sent.
    if (lastStart != 0) {
        const int64_t lastStop = readStartupValue("last_stop");
        tyx::BootEvents decision = tyx::decideBootEvents(bootTime, lastStart, lastStop);
        if (decision.debugText)
            TYX_LOG_DEBUG(moduleTag, "%s", decision.debugText);
        for (int id : decision.events)
            tyxEventHandler().generateEvent(hostEvent(id, "TYX"));
    }

    const std::string path = tyx::startstop::filePath();
    std::string content;
    if (tyx::startstop::readFile(path, content) == tyx::startstop::FileRead::Read) {
        TYX_LOG_DEBUG(moduleTag,
            "After sending OS boots events, we can set current_start to last_start otherwise it will happen "
            "during TYX shutdown. And in case of crash it won't happen.");
        // Comes from the same file as content; a missing key gives 0, which is passed on as it is.
        const int64_t currentStart = readStartupValue("current_start");
        tyx::startstop::replaceFile(
            path, tyx::startstop::tempPath(), tyx::startstop::lastStartRecord(content, currentStart));
    }
    tyxUtils().synchronizePersistentStorage();
}

// Splits the file at white space and returns the number after the first word equal to the key:
// "last_start 1700" gives 1700, while "last_start=1700" is a single word and does not match. An
// unreadable file, a missing key and a stored 0 all return 0, so callers cannot tell them apart.
int64_t HostResourceManager::readStartupValue(std::string key)
{
    TYX_LOG_DEBUG(moduleTag, "content to match =%s", key.c_str());
    std::ifstream in(tyx::startstop::filePath());
    if (in.is_open())
        TYX_LOG_DEBUG(moduleTag, "Successful in opening tyx startup file");
    else
        TYX_LOG_ERROR(moduleTag, "Error occurred in opening tyx startup file");
    std::string word;
    while (in >> word) {
        if (word != key)
            continue;
        // Stays empty when the key is the last word, and strtoll then gives 0.
        std::string number;
        in >> number;
        int64_t value = std::strtoll(number.c_str(), nullptr, 10);
        TYX_LOG_DEBUG(moduleTag, "Found a match %ld", value);
        return value;
    }
    return 0;
}

void HostResourceManager::generateTestEvent(int id)
{
    tyxEventHandler().generateEvent(hostEvent(id, "TYX-CLI"));
}
