#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

// Module ids of every resource kind. Only ids 0 to 3 have a resource manager;
// 4 to 6 are resource kinds with a configurable refresh interval and no code;
// 100 to 105 name telemetry modules that nothing implements.
enum MODULE_NAME : int32_t {
    FIBRE_CHANNEL_DEVICES = 0,
    HOST_OS_INFO = 1,
    STORAGE_CONTROLLERS = 2,
    ETHERNET_DEVICES = 3,
    NVME_CONTROLLERS = 4,
    GPU_DEVICES = 5,
    INFINIBAND_DEVICES = 6,
    PROCESSOR_TELEMETRY = 100,
    MEMORY_TELEMETRY = 101,
    NETWORK_TELEMETRY = 102,
    STORAGE_TELEMETRY = 103,
    FILE_SERVICE_TELEMETRY = 104,
    NUMASTAT_TELEMETRY = 105,
};

namespace tyx {

// The module-name table in ascending order of id. Constant-initialised, so it
// is usable from any load-time initialiser.
inline constexpr std::array<std::pair<MODULE_NAME, std::string_view>, 13> moduleNameTable { {
    { FIBRE_CHANNEL_DEVICES, "FibreChannelDevices" },
    { HOST_OS_INFO, "HostOSInfo" },
    { STORAGE_CONTROLLERS, "StorageControllers" },
    { ETHERNET_DEVICES, "EthernetDevices" },
    { NVME_CONTROLLERS, "NVMeControllers" },
    { GPU_DEVICES, "GPUDevices" },
    { INFINIBAND_DEVICES, "InfiniBandDevices" },
    { PROCESSOR_TELEMETRY, "ProcessorTelemetry" },
    { MEMORY_TELEMETRY, "MemoryTelemetry" },
    { NETWORK_TELEMETRY, "NetworkTelemetry" },
    { STORAGE_TELEMETRY, "StorageTelemetry" },
    { FILE_SERVICE_TELEMETRY, "FileServiceTelemetry" },
    { NUMASTAT_TELEMETRY, "NumastatTelemetry" },
} };

// The name of a module id; nothing for an id outside the table.
constexpr std::optional<std::string_view> findModuleName(int32_t id)
{
    for (const auto& [module, name] : moduleNameTable)
        if (module == id)
            return name;
    return std::nullopt;
}

}  // namespace tyx
