// Arbitrary bytes as what the platform providers parse: byte 0 picks the
// provider (bit 0: Olvo, else Brin), bytes 1 and 2 are a drive bay and a
// box number, then comes a PCI address text of the caller up to a newline,
// and the rest is the SMBIOS device (the GeoIDs). Every getter is asked for
// that address and for each slot and onboard device of the table, with the
// location library stand-in behind the provider; every answer must have
// the form of a code, a slot number or a comparison result.
#include <string.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/internal/PlatformSeam.h"
#include "core/tyxUtils.h"
#include "fuzz/FuzzSupport.h"
#include "hardware/internal/DynamicLoaderSeam.h"
#include "hardware/tyxBrinPhysLocInterface.h"
#include "hardware/tyxOlvoPhysLocInterface.h"
#include "platform/loc/loc.h"

namespace {

// Both providers load the stand-in compiled into this program.
class StandInLoader : public tyx::DynamicLoader {
public:
    void* open(const char*, int) override { return this; }
    void* symbol(void*, const char* name) override
    {
        if (strcmp(name, "loc_init_data") == 0)
            return reinterpret_cast<void*>(&loc_init_data);
        if (strcmp(name, "loc_encode") == 0)
            return reinterpret_cast<void*>(&loc_encode);
        return nullptr;
    }
    int close(void*) override { return 0; }
    const char* error() override { return nullptr; }
};

void expectCode(const std::string& code)
{
    if (code.size() != 16)
        std::abort();
    for (char c : code)
        if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'A' || c > 'F'))
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    tyx::fuzz::logEverythingNowhere();
    static StandInLoader loader;
    tyx::setDynamicLoader(&loader);
    tyxPlatformPhysLocInterface* provider = (data[0] & 1) != 0
        ? static_cast<tyxPlatformPhysLocInterface*>(tyxOlvoPhysLocInterface::getInstance())
        : static_cast<tyxPlatformPhysLocInterface*>(tyxBrinPhysLocInterface::getInstance());
    if (!provider->Initialize())
        std::abort();
    int bay = static_cast<int8_t>(data[1]);
    int box = static_cast<int8_t>(data[2]);
    std::string_view rest = tyx::fuzz::textOf(data + 3, size - 3);
    size_t newline = rest.find('\n');
    std::vector<std::string> addresses { std::string(rest.substr(0, newline)) };
    tyx::fuzz::feedSmbios(newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1));
    tyx::resetPlatformStateForTest();
    tyxUtils utils;
    utils.initializeSMBIOS();
    (void)utils.getPlatformFamily();
    // The first few devices of the table: a full one stays quick to run.
    for (const auto& device : tyx::fuzz::tableDevices())
        if (addresses.size() <= 16)
            addresses.push_back(device.pci);
    utils.initGeoIDMap();

    for (const std::string& pci : addresses) {
        expectCode(provider->getPhysLocForIOSlot(pci));
        expectCode(provider->getPhysLocForNetworkAdapter(pci));
        expectCode(provider->getPhysLocForChassisDriveSlot(pci, bay));
        expectCode(provider->getPhysLocForExternalDrive(pci));
        expectCode(provider->getPhysLocForChassisStorageBackplane(pci, box));
        std::string slot = provider->getPCIeSlotForIOSlot(pci);
        for (char c : slot)
            if (!std::isdigit(static_cast<unsigned char>(c)))
                std::abort();
        int same = provider->checkPCIDevicesLocatedInSameChassis(pci, addresses.back());
        if (same < -2 || same > 1)
            std::abort();
    }
    return 0;
}
