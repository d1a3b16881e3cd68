// Arbitrary bytes as the SMBIOS device: the platform family from the type 1
// record, the GeoID of each slot (type 9) and onboard device (type 41) from
// its designation, and the split of each GeoID into its numeric fields.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/internal/PlatformSeam.h"
#include "core/tyxUtils.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tyx::fuzz::logEverythingNowhere();
    tyx::fuzz::feedSmbios(tyx::fuzz::textOf(data, size));
    tyx::resetPlatformStateForTest();

    tyxUtils utils;
    utils.initializeSMBIOS();
    (void)utils.getPlatformFamily();
    // Read before initGeoIDMap releases the table. initGeoIDMap takes every
    // device; the checks below look at the first few, so that a full table
    // stays quick to run.
    std::vector<tyx::fuzz::TableDevice> devices = tyx::fuzz::tableDevices();
    devices.resize(std::min<size_t>(devices.size(), 16));
    for (const auto& device : devices) {
        std::string geoID = utils.getGeoIDFromDesignation(device.designation);
        if (!geoID.empty() && device.designation.find(geoID) == std::string::npos)
            std::abort();
    }
    utils.initGeoIDMap();
    devices.push_back({ "0000:00:00.0", "" });
    for (const auto& device : devices) {
        std::vector<std::string> fields = utils.getGeoIDInfo(device.pci);
        if (fields.size() != 0 && fields.size() != 3 && fields.size() != 4)
            std::abort();
        for (const std::string& field : fields)
            for (char c : field)
                if (!std::isdigit(static_cast<unsigned char>(c)))
                    std::abort();
    }
    return 0;
}
