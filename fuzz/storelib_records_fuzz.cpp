// Feeds arbitrary bytes as every reply of the MegaRAID management library
// (each record filled from the input, the rest zero) and as an event
// detail, and checks that counts stay within their buffers and texts within
// their fields.
#include <stdlib.h>
#include <string.h>

#include <cstddef>
#include <cstdint>

#include "raid/StoreLibEvents.h"
#include "raid/StoreLibRecords.h"

namespace {

template <typename Record> Record fill(const uint8_t* data, size_t size)
{
    Record record {};
    memcpy(record.bytes, data, size < sizeof record.bytes ? size : sizeof record.bytes);
    return record;
}

void check(bool holds)
{
    if (!holds)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace storelib;
    auto controllers = readControllerList(fill<_SL_CTRL_LIST_T>(data, size));
    check(controllers.count <= ctrlListMaxIds && controllers.ids.size() == controllers.count);
    auto info = fill<_MR_CTRL_INFO>(data, size);
    check(readFirmwareVersion(info).size() <= sizeof info.bytes - ctrlFirmwareText);
    (void)readControllerIds(info).chipsetId();
    check(formatPciAddress(fill<_MR_PCI_ADDRESS>(data, size)).size() <= 23);
    check(readMfcSerial(fill<_MR_MFC_MFG>(data, size)).size() <= mfcSerialMax);
    check(readPdListIds(fill<_MR_PD_LIST>(data, size)).size() <= pdListMaxEntries);
    check(readLdListTargets(fill<_MR_LD_LIST>(data, size)).size() <= ldListMaxEntries);
    check(readLdPdIds(fill<_MR_LD_PD_LIST>(data, size)).size() <= ldPdMaxIds);
    auto drive = readPdInfo(fill<_MR_PD_INFO>(data, size), 0);
    check(drive.serialNumber.size() <= pdSerialSize && drive.model.size() <= pdModelSize
        && drive.revision.size() <= pdRevisionSize);
    auto volume = readLdInfo(fill<_MR_LD_INFO>(data, size), size > 0 ? data[0] : 512);
    check(volume.durableName.size() == 2 * ldGuidSize && volume.capacityBytes % (1 << 20) == 0);
    uint8_t detail[detailSize] = {};
    memcpy(detail, data, size < sizeof detail ? size : sizeof detail);
    auto event = decodeEventDetail(detail);
    check(event.description.size() <= detailDescriptionSize && event.eventClass <= 7);
    return 0;
}
