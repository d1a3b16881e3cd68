// Arbitrary bytes as what the platform providers parse: byte 0 picks the
// provider (bit 0: Olvo, else Brin), bytes 1 and 2 are a drive bay and a
// box number, then comes a PCI address text of the caller up to a newline,
// and the rest is the SMBIOS device (the GeoIDs). Every getter is asked for
// that address and for each slot and onboard device of the table, with the
// location library stand-in behind the provider; every answer must have
// the form of a code, a slot number or a comparison result.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/internal/PlatformSeam.h"
#include "core/internal/SmbiosSeam.h"
#include "core/smbios.h"
#include "core/tyxUtils.h"
#include "fuzz/FuzzSupport.h"
#include "hardware/internal/DynamicLoaderSeam.h"
#include "hardware/tyxBrinPhysLocInterface.h"
#include "hardware/tyxOlvoPhysLocInterface.h"
#include "platform/loc/loc.h"

namespace {

std::string_view image;

long readImage(uint8_t* buffer, size_t capacity)
{
    size_t n = image.size() < capacity ? image.size() : capacity;
    if (n > 0)
        memcpy(buffer, image.data(), n);
    return static_cast<long>(n);
}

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

std::string pciText(unsigned segment, unsigned bus, unsigned device, unsigned function)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04x:%02x:%02x.%x", segment, bus, device, function);
    return text;
}

void addTableAddresses(std::vector<std::string>& addresses)
{
    void* records = nullptr;
    int count = 0;
    if (getSmbiosRecordsByType(9, &records, &count) == 0)
        for (int i = 0; i < count; ++i) {
            const auto& slot = static_cast<DMI_SYSTEM_SLOT*>(records)[i];
            addresses.push_back(
                pciText(slot.segmentGroupNum, slot.busNum, slot.devFuncNum >> 3, slot.devFuncNum & 7));
        }
    free(records);
    records = nullptr;
    if (getSmbiosRecordsByType(41, &records, &count) == 0)
        for (int i = 0; i < count; ++i) {
            const auto& device = static_cast<DMI_ONBOARD_DEVICES_EX*>(records)[i];
            addresses.push_back(
                pciText(device.segmentGroupNum, device.busNum, device.deviceNum, device.functionNum));
        }
    free(records);
}

void expectCode(const std::string& code)
{
    if (code.size() != 16)
        abort();
    for (char c : code)
        if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'A' || c > 'F'))
            abort();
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
        abort();
    int bay = static_cast<int8_t>(data[1]);
    int box = static_cast<int8_t>(data[2]);
    std::string_view rest = tyx::fuzz::textOf(data + 3, size - 3);
    size_t newline = rest.find('\n');
    std::vector<std::string> addresses { std::string(rest.substr(0, newline)) };
    image = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);

    tyx::setSmbiosSource(&readImage);
    SmBiosDeinit();
    tyx::resetPlatformStateForTest();
    tyxUtils utils;
    utils.initializeSMBIOS();
    (void)utils.getPlatformFamily();
    addTableAddresses(addresses);
    // The first few devices of the table: a full one stays quick to run.
    addresses.resize(std::min<size_t>(addresses.size(), 17));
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
                abort();
        int same = provider->checkPCIDevicesLocatedInSameChassis(pci, addresses.back());
        if (same < -2 || same > 1)
            abort();
    }
    return 0;
}
