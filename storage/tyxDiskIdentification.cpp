/*
 * Builds the identity part of a disk record from sysfs text, from SCSI queries over an open handle
 * and from the 512-byte ATA IDENTIFY block. The steps share nothing but the record, so their order
 * decides which value stays: a successful IDENTIFY read overwrites serial, model, revision and
 * part number, while the transport query fills the protocol only if it is still empty. A source
 * that cannot be read leaves the record's earlier value in place. Both media type steps use one
 * mapping of the rotation rate.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Log.h"
#include "hardware/DiskIdentity.h"
#include "hardware/ScsiTransport.h"
#include "storage/internal/DiskIdentification.h"
#include "storage/tyxStorageCatalogue.h"
#include "storage/tyxStorageText.h"

// Indexed directly by the transport identifier, 0 to 15, so position matters. The texts go into
// the disk record and the status step compares them literally; respelling "SAS" or "ATA" would
// send such disks to its unknown-protocol branch.
const char* const SCSI_Protocol_Identifiers[16] = {
    "Fibre Channel",
    "Parallel SCSI",
    "SSA",
    "IEEE 1394",
    "SCSI RDMA Protocol",
    "iSCSI",
    "SAS",
    "ADT",
    "ATA",
    "UAS",
    "SOP",
    "0xb",
    "0xc",
    "0xd",
    "0xe",
    "0xf",
};

namespace {

constexpr const char* moduleTag = "STOR_CTLR";
// Compared with strcmp, so the five padding blanks count: a vendor text of "ATA" without them does
// not match.
constexpr const char* ataVendor = "ATA     ";
constexpr size_t identifyBytes = 512;
// Covers bits 9 to 15 of the major revision word: 0x03F0 gives 0x0200 and passes, 0x01F0 gives 0
// and does not.
constexpr unsigned acs2OrLater = 0xFE00;
constexpr unsigned nonRotating = 1;
constexpr unsigned slowestRotating = 0x0401;
constexpr unsigned fastestRotating = 0xFFFE;
// A sector count from here on would wrap when multiplied by 512.
constexpr uint64_t sectorCountLimit = uint64_t { 1 } << 55;

// A reader's allocated text, released when the object goes.
class Text {
public:
    // Takes ownership of a malloc-style buffer. Null is allowed, because free does nothing with
    // it.
    explicit Text(char* text)
        : text(text)
    {
    }
    ~Text() { std::free(text); }
    // A copy would free the same buffer twice.
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    explicit operator bool() const { return text != nullptr; }
    char* get() const { return text; }

private:
    char* text;
};

// The rate is signed so that a negative error code stays out of both ranges. 1 gives SSD and
// 0x1C20 (7200) gives HDD; 0, 2 to 0x0400, 0xFFFF and negative values give null, on which callers
// keep the media type they had.
const char* mediaOfRotationRate(int rate)
{
    if (rate == static_cast<int>(nonRotating))
        return "SSD";
    if (rate >= static_cast<int>(slowestRotating) && rate <= static_cast<int>(fastestRotating))
        return "HDD";
    return nullptr;
}

// Words are stored low byte first: word 217 comes from bytes 434 and 435, and 0x20, 0x1C read as
// 0x1C20. There is no bounds check, so the caller must keep 2 * word + 1 inside the data.
unsigned identifyWord(const unsigned char* data, size_t word)
{
    return static_cast<unsigned>(data[2 * word]) | static_cast<unsigned>(data[2 * word + 1]) << 8;
}

// An ATA string of IDENTIFY data, wordCount words from firstWord, copied
// into a zeroed buffer (so it is terminated) and trimmed; key receives the
// buffer with only its trailing white space cut.
std::string ataString(
    const unsigned char* data, unsigned long firstWord, unsigned long wordCount, std::string* key = nullptr)
{
    // The longest string requested here is 20 words, 40 characters, which leaves ample room for
    // the terminator.
    char buffer[256] = {};
    get_ata_string(buffer, data, firstWord, wordCount);
    const char* trimmed = trim_surrounding_whitespace(buffer);
    // Must follow the trim, which shortens the buffer in place and returns a pointer past the
    // leading blanks. From "  AB  " the key becomes "  AB" and the result "AB".
    if (key != nullptr)
        *key = buffer;
    return trimmed;
}

}  // namespace

// The array reference fixes the size at compile time, so the highest word read, 217, lies within
// the data. Ten words make a serial of up to 20 characters, four a firmware text of 8 and twenty a
// model of 40.
AtaIdentity parseAtaIdentity(const unsigned char (&data)[identifyBytes])
{
    AtaIdentity identity;
    identity.serial = ataString(data, 10, 10);
    identity.firmware = ataString(data, 23, 4);
    identity.model = ataString(data, 27, 20, &identity.modelKey);
    identity.rotation = identifyWord(data, 217);
    identity.capabilities = identifyWord(data, 76);
    identity.majorRevision = identifyWord(data, 80);
    return identity;
}

void discoverSysfsDiskIdentity(const char* entryName, tyxDiskInfo& disk)
{
    const char* e = entryName;
    // The inquiry text is consulted only when page 80 gives no text at all. A page 80 that holds
    // only blanks ends the search and leaves the serial as it was.
    if (Text serial { get_unit_sn_from_sysfs_vpd_pg80(e) }) {
        TYX_LOG_DEBUG(moduleTag, "%s: Disk serialnum from page 80: %s", e, serial.get());
        const char* trimmed = trim_surrounding_whitespace(serial.get());
        if (*trimmed != '\0')
            disk.setSerialNumber(trimmed);
    } else if (Text inquiry { get_unit_sn_from_sysfs_inquiry(e) }) {
        TYX_LOG_DEBUG(moduleTag, "%s: Disk serialnum from inquiry: %s", e, inquiry.get());
        const char* trimmed = trim_surrounding_whitespace(inquiry.get());
        if (*trimmed != '\0')
            disk.setSerialNumber(trimmed);
    }

    if (Text model { get_DiskModel(e) }) {
        TYX_LOG_DEBUG(moduleTag, "%s: Disk Model %s", e, model.get());
        disk.setModel(trim_surrounding_whitespace(model.get()));
        // The key keeps any leading blanks; the trim cut the trailing ones.
        disk.setPartNumber(getDiskPartNumber(model.get()));
    }

    // A capacity already known is kept; 0 stands for unknown. Sectors count 512 bytes each, so
    // 1953525168 sectors become 1000204886016 bytes.
    if (disk.getCapacityBytes() == 0) {
        uint64_t sectors = get_BlockSize(e);
        // An unreadable size (all ones) or a count that would wrap is no
        // capacity, as for a device without a block device.
        uint64_t bytes = sectors < sectorCountLimit ? sectors << 9 : 0;
        TYX_LOG_DEBUG(moduleTag, "%s: Drv size %lu Blocks, %lu bytes", e, static_cast<unsigned long>(sectors),
            static_cast<unsigned long>(bytes));
        disk.setCapacityBytes(bytes);
    }

    if (Text revision { get_sas_DiskRev(e) }) {
        TYX_LOG_DEBUG(moduleTag, "%s: SCSI PhyDrvFWRev %s", e, revision.get());
        disk.setRevision(trim_surrounding_whitespace(revision.get()));
    }
}

void discoverDiskProtocol(const char* entryName, const char* devicePath, int sgHandle, tyxDiskInfo& disk)
{
    // The vendor test comes first and replaces even a protocol set earlier. The transport is asked
    // only if the record still has none.
    if (Text vendor { get_DiskVendor(entryName) }; vendor && std::strcmp(vendor.get(), ataVendor) == 0) {
        TYX_LOG_DEBUG(moduleTag, "%s: Device %s: Found an ATA disk", entryName, devicePath);
        disk.setProtocol("ATA");
    }
    if (disk.getProtocol().empty()) {
        int identifier = get_scsi_transport_protocol(sgHandle);
        // Guards the 16-entry table; a negative result or one above 15 leaves the protocol empty.
        if (identifier >= 0 && identifier <= 15) {
            TYX_LOG_DEBUG(moduleTag, "%s: Device %s: Protocol %d (%s)", entryName, devicePath, identifier,
                SCSI_Protocol_Identifiers[identifier]);
            disk.setProtocol(SCSI_Protocol_Identifiers[identifier]);
        }
    }
    std::string protocol = disk.getProtocol();
    // "0xf" stays in the record although it is logged as unidentified. The status step treats the
    // two cases differently: an empty protocol makes the disk Failed, "0xf" makes it Unknown.
    if (protocol.empty() || protocol == "0xf")
        TYX_LOG_DEBUG(moduleTag, "%s: Unable to identify disk protocol.", entryName);
}

void discoverATADiskIdentity(int sgHandle, tyxDiskInfo& disk)
{
    // Zeroed first, so bytes that a short reply does not fill read as 0 and not as stack contents.
    unsigned char data[identifyBytes] = {};
    unsigned long length = sizeof data;
    // Returns before the first setter, so values from sysfs survive a failed query.
    if (get_ata_identify_device_info(sgHandle, data, &length) < 0)
        return;
    TYX_LOG_DEBUG(moduleTag, "Gathering inventory from ATA device.");
    disk.setProtocol("ATA");
    AtaIdentity identity = parseAtaIdentity(data);
    disk.setSerialNumber(identity.serial);
    disk.setRevision(identity.firmware);
    disk.setModel(identity.model);
    // Uses the key with its leading blanks, the same form the sysfs path passes to this lookup.
    disk.setPartNumber(getDiskPartNumber(identity.modelKey.c_str()));
    unsigned rotation = identity.rotation;
    if (const char* media = mediaOfRotationRate(static_cast<int>(rotation)))
        disk.setMediaType(media);
    unsigned capabilities = identity.capabilities;
    // 0 and 0xFFFF are taken as no capability report and leave "ATA"; another value refines it to
    // "SATA". Both names lead to the ATA judgement later.
    if (capabilities != 0 && capabilities != 0xFFFF)
        disk.setProtocol("SATA");
    unsigned major = identity.majorRevision;
    // Kept in the record because the status step uses it to decide whether to ask for the
    // temperature page.
    disk.setATAMajorRevision(static_cast<int32_t>(major));
    TYX_LOG_DEBUG(moduleTag,
        "%s: ATA Info: Serial#=%s FW=%s Model=%s Part#=%s NMRR=0x%X Capability=0x%X ATA_Rev=0x%X [%s]",
        disk.getOSSCSILink().c_str(), disk.getSerialNumber().c_str(), disk.getRevision().c_str(),
        disk.getModel().c_str(), disk.getPartNumber().c_str(), rotation, capabilities, major,
        (major & acs2OrLater) != 0 ? "ACS-2 or later" : "Non ACS-2");
}

void discoverDiskMediaType(const char* entryName, int sgHandle, tyxDiskInfo& disk)
{
    // A failed query needs no branch of its own: its negative code maps to no media type and is
    // logged in hex, -1 as 0xffffffff.
    int rate = get_scsi_disk_medium_rotation_rate(sgHandle);
    if (const char* media = mediaOfRotationRate(rate))
        disk.setMediaType(media);
    else
        TYX_LOG_DEBUG(
            moduleTag, "%s: Unable to determine media type (0x%x).", entryName, static_cast<unsigned>(rate));
}
