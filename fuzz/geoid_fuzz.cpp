// Arbitrary bytes as the SMBIOS device: the platform family from the type 1
// record, the GeoID of each slot (type 9) and onboard device (type 41) from
// its designation, and the split of each GeoID into its numeric fields.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/internal/PlatformSeam.h"
#include "core/internal/SmbiosSeam.h"
#include "core/smbios.h"
#include "core/tyxUtils.h"
#include "fuzz/FuzzSupport.h"

namespace {

const uint8_t* input;
size_t inputSize;

long readInput(uint8_t* buffer, size_t capacity)
{
    size_t n = inputSize < capacity ? inputSize : capacity;
    if (n > 0)
        memcpy(buffer, input, n);
    return static_cast<long>(n);
}

std::string pciText(unsigned segment, unsigned bus, unsigned device, unsigned function)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04x:%02x:%02x.%x", segment, bus, device, function);
    return text;
}

struct Devices {
    std::vector<std::string> addresses;
    std::vector<std::string> designations;
};

// What initGeoIDMap will see, read before it releases the table.
Devices devicesOfTable()
{
    Devices found;
    void* records = nullptr;
    int count = 0;
    if (getSmbiosRecordsByType(9, &records, &count) == 0)
        for (int i = 0; i < count; ++i) {
            const auto& slot = static_cast<DMI_SYSTEM_SLOT*>(records)[i];
            found.addresses.push_back(
                pciText(slot.segmentGroupNum, slot.busNum, slot.devFuncNum >> 3, slot.devFuncNum & 7));
            found.designations.push_back(slot.designation);
        }
    free(records);
    records = nullptr;
    if (getSmbiosRecordsByType(41, &records, &count) == 0)
        for (int i = 0; i < count; ++i) {
            const auto& device = static_cast<DMI_ONBOARD_DEVICES_EX*>(records)[i];
            found.addresses.push_back(
                pciText(device.segmentGroupNum, device.busNum, device.deviceNum, device.functionNum));
            found.designations.push_back(device.designation);
        }
    free(records);
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tyx::fuzz::logEverythingNowhere();
    input = data;
    inputSize = size;
    tyx::setSmbiosSource(&readInput);
    SmBiosDeinit();
    tyx::resetPlatformStateForTest();

    tyxUtils utils;
    utils.initializeSMBIOS();
    (void)utils.getPlatformFamily();
    Devices devices = devicesOfTable();
    // initGeoIDMap takes every device; the checks below look at the first
    // few, so that a full table stays quick to run.
    constexpr size_t checked = 16;
    devices.designations.resize(std::min(devices.designations.size(), checked));
    devices.addresses.resize(std::min(devices.addresses.size(), checked));
    for (const std::string& designation : devices.designations) {
        std::string geoID = utils.getGeoIDFromDesignation(designation);
        if (!geoID.empty() && designation.find(geoID) == std::string::npos)
            abort();
    }
    utils.initGeoIDMap();
    devices.addresses.push_back("0000:00:00.0");
    for (const std::string& pci : devices.addresses) {
        std::vector<std::string> fields = utils.getGeoIDInfo(pci);
        if (fields.size() != 0 && fields.size() != 3 && fields.size() != 4)
            abort();
        for (const std::string& field : fields)
            for (char c : field)
                if (!std::isdigit(static_cast<unsigned char>(c)))
                    abort();
    }
    return 0;
}
