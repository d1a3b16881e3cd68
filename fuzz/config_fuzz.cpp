// Arbitrary bytes as the configuration file: reading must never throw,
// crash or leave a setting outside what the validators give.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/internal/ConfigSeam.h"

// Each input builds a fresh configuration and reads its settings back through the getters. A value
// that breaks its rule ends in abort, which the fuzzer records as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto config = tyxConfigAccess::fromText(std::string(reinterpret_cast<const char*>(data), size));
    for (const char* name : { "FibreChannelDevices", "HostOSInfo", "StorageControllers", "EthernetDevices",
             "NVMeControllers", "GPUDevices", "InfiniBandDevices" })
        if (config->getrefreshInterval(name) <= 0)
            std::abort();
    // Zero is refused along with negative values, so each interval must come back as at least 1
    // whatever the text held.
    if (config->getInventoryPushIntervalSettings() <= 0 || config->getDoorBellSleepInterval() <= 0
        || config->getInventoryQueryInterval() <= 0)
        std::abort();
    if (config->getTYXLogFileLocation().empty() || config->getTYXDebugLogFileLocation().empty())
        std::abort();
    // The ids start below zero on purpose; the answers are dropped, since only returning normally
    // matters.
    for (int id = -1; id <= 4; ++id)
        (void)config->isResourceEnabled(id);
    (void)config->getTYXLoggingLevel();
    (void)config->getTestEventSettings();
    return 0;
}
