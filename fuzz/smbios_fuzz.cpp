// Feeds arbitrary bytes to the SMBIOS reader as the device's content, then
// decodes every supported record type twice (the first pass rewrites
// strings in place) and checks that every text is terminated in its field.
#include <stdlib.h>
#include <string.h>

#include <cstddef>
#include <cstdint>

#include "core/smbios.h"
#include "fuzz/FuzzSupport.h"

namespace {

template <std::size_t Width> void checkText(const char (&text)[Width])
{
    if (strnlen(text, Width) == Width)
        abort();
}

void checkRecord(const DMI_SYSTEM_INFO& info)
{
    checkText(info.manufacturer);
    checkText(info.productName);
    checkText(info.version);
    checkText(info.serialNumber);
    checkText(info.uuid);
    checkText(info.skuNumber);
    checkText(info.family);
}

void checkRecord(const DMI_SYSTEM_SLOT& slot)
{
    checkText(slot.designation);
}

void checkRecord(const DMI_ONBOARD_DEVICES_EX& device)
{
    checkText(device.designation);
}

template <typename Record> void query(int type)
{
    void* records = nullptr;
    int count = 0;
    if (getSmbiosRecordsByType(type, &records, &count) == 0) {
        const auto* typed = static_cast<const Record*>(records);
        for (int i = 0; i < count; ++i)
            checkRecord(typed[i]);
    }
    free(records);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    tyx::fuzz::feedSmbios(tyx::fuzz::textOf(data, size));
    if (SmBiosInit() != 0)
        return 0;
    for (int pass = 0; pass < 2; ++pass) {
        query<DMI_SYSTEM_INFO>(1);
        query<DMI_SYSTEM_SLOT>(9);
        query<DMI_ONBOARD_DEVICES_EX>(41);
    }
    SmBiosDeinit();
    return 0;
}
