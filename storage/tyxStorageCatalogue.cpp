/*
 * Holds the fixed controller, drive and sysfs suffix tables, and the lookups that turn ids or a
 * model text into names and part numbers. Each lookup scans its table from the top and stops at
 * the first match, so row order can decide the result. The model lookup honours the wildcard id 0,
 * while the part number lookups want an exact match and share one helper that copies the text out.
 * The tables are constant and nothing is kept between calls.
 */
#include "storage/tyxStorageCatalogue.h"

#include <algorithm>
#include <cstring>

// The part numbers and drive rows are stand-ins of our own, not a maker's.
const TYX_STORAGE_HBA_ENTRY gStorageHbaList[MAX_STORAGE_HBA_LIST] = {
    { 0x28268086, 0, "", 1, "Dalmor J300/J64 series chipset SATA RAID Controller" },
    { 0x005D1000, 0x93631000, "TYX-PN-H002", 2, "Broadcom / LSI MegaRAID SAS 9361-4i Controller" },
    { 0x005D1000, 0, "", 2, "Broadcom / LSI MegaRAID SAS-3 3108 [Invader]" },
    { 0x028F9005, 0x08049005, "TYX-PN-H004", 4, "Adaptec SmartRAID 3154-8e Controller" },
    { 0x028F9005, 0x06089005, "TYX-PN-H005", 4, "Adaptec SmartRAID 3162-8i /e Controller" },
    { 0x028F9005, 0x13809005, "TYX-PN-H006", 4, "Adaptec SmartRAID 3154-16i Controller" },
    { 0x028F9005, 0x12009005, "TYX-PN-H007", 4, "Dalmor Trevix 2270-16i Controller" },
    { 0x028F9005, 0, "", 4, "Adaptec Smart Storage PQI 12G SAS/PCIe 3 Controller" },
};

// A list longer than MAX_STORAGE_DRIVE_LIST does not compile, and a shorter one leaves rows of
// empty text at the end, so the constant must change with the rows. Each text must fit its array
// with the terminator: a model number has room for 40 characters.
const TYX_STORAGE_DRIVE_ENTRY gStorageDriveList[MAX_STORAGE_DRIVE_LIST] = {
    { "TYXD001HA0", "TYX-PN-D001", "Tyxel test drive 1: 300GB SAS 12G 10K SFF HDD" },
    { "TYXD002HA0", "TYX-PN-D002", "Tyxel test drive 2: 600GB SAS 12G 10K SFF HDD" },
    { "TYXD003HA0", "TYX-PN-D003", "Tyxel test drive 3: 900GB SAS 12G 10K LFF HDD" },
    { "TYXD004HA0", "TYX-PN-D004", "Tyxel test drive 4: 1.2TB SAS 12G 10K SFF HDD" },
    { "TYXD005HA0", "TYX-PN-D005", "Tyxel test drive 5: 1.8TB SAS 12G 10K SFF HDD" },
    { "TYXD006HA0", "TYX-PN-D006", "Tyxel test drive 6: 2.4TB SAS 12G 10K LFF HDD" },
    { "TYXD007HA0", "TYX-PN-D007", "Tyxel test drive 7: 480GB SAS 12G 10K SFF HDD" },
    { "TYXD008HA0", "TYX-PN-D008", "Tyxel test drive 8: 960GB SAS 12G 10K SFF HDD" },
    { "TYXD009HA0", "TYX-PN-D009", "Tyxel test drive 9: 1.92TB SAS 12G 10K LFF HDD" },
    { "TYXD010HA0", "TYX-PN-D010", "Tyxel test drive 10: 3.84TB SAS 12G 10K SFF HDD" },
    { "TYXD011HA1", "TYX-PN-D011", "Tyxel test drive 11: 300GB SAS 12G 15K SFF HDD" },
    { "TYXD012HA1", "TYX-PN-D012", "Tyxel test drive 12: 600GB SAS 12G 15K LFF HDD" },
    { "TYXD013HA1", "TYX-PN-D013", "Tyxel test drive 13: 900GB SAS 12G 15K SFF HDD" },
    { "TYXD014HA1", "TYX-PN-D014", "Tyxel test drive 14: 1.2TB SAS 12G 15K SFF HDD" },
    { "TYXD015HA1", "TYX-PN-D015", "Tyxel test drive 15: 1.8TB SAS 12G 15K LFF HDD" },
    { "TYXD016HA1", "TYX-PN-D016", "Tyxel test drive 16: 2.4TB SAS 12G 15K SFF HDD" },
    { "TYXD017HA1", "TYX-PN-D017", "Tyxel test drive 17: 480GB SAS 12G 15K SFF HDD" },
    { "TYXD018HA1", "TYX-PN-D018", "Tyxel test drive 18: 960GB SAS 12G 15K LFF HDD" },
    { "TYXD019HA1", "TYX-PN-D019", "Tyxel test drive 19: 1.92TB SAS 12G 15K SFF HDD" },
    { "TYXD020HA1", "TYX-PN-D020", "Tyxel test drive 20: 3.84TB SAS 12G 15K SFF HDD" },
    { "TYXD021HA2", "TYX-PN-D021", "Tyxel test drive 21: 300GB SATA 6G 7.2K LFF HDD" },
    { "TYXD022HA2", "TYX-PN-D022", "Tyxel test drive 22: 600GB SATA 6G 7.2K SFF HDD" },
    { "TYXD023HA2", "TYX-PN-D023", "Tyxel test drive 23: 900GB SATA 6G 7.2K SFF HDD" },
    { "TYXD024HA2", "TYX-PN-D024", "Tyxel test drive 24: 1.2TB SATA 6G 7.2K LFF HDD" },
    { "TYXD025HA2", "TYX-PN-D025", "Tyxel test drive 25: 1.8TB SATA 6G 7.2K SFF HDD" },
    { "TYXD026HA2", "TYX-PN-D026", "Tyxel test drive 26: 2.4TB SATA 6G 7.2K SFF HDD" },
    { "TYXD027HA2", "TYX-PN-D027", "Tyxel test drive 27: 480GB SATA 6G 7.2K LFF HDD" },
    { "TYXD028HA2", "TYX-PN-D028", "Tyxel test drive 28: 960GB SATA 6G 7.2K SFF HDD" },
    { "TYXD029HA2", "TYX-PN-D029", "Tyxel test drive 29: 1.92TB SATA 6G 7.2K SFF HDD" },
    { "TYXD030HA2", "TYX-PN-D030", "Tyxel test drive 30: 3.84TB SATA 6G 7.2K LFF HDD" },
    { "TYXD031SA3", "TYX-PN-D031", "Tyxel test drive 31: 300GB SAS 12G Mixed Use SFF SSD" },
    { "TYXD032SA3", "TYX-PN-D032", "Tyxel test drive 32: 600GB SAS 12G Mixed Use SFF SSD" },
    { "TYXD033SA3", "TYX-PN-D033", "Tyxel test drive 33: 900GB SAS 12G Mixed Use LFF SSD" },
    { "TYXD034SA3", "TYX-PN-D034", "Tyxel test drive 34: 1.2TB SAS 12G Mixed Use SFF SSD" },
    { "TYXD035SA3", "TYX-PN-D035", "Tyxel test drive 35: 1.8TB SAS 12G Mixed Use SFF SSD" },
    { "TYXD036SA3", "TYX-PN-D036", "Tyxel test drive 36: 2.4TB SAS 12G Mixed Use LFF SSD" },
    { "TYXD037SA3", "TYX-PN-D037", "Tyxel test drive 37: 480GB SAS 12G Mixed Use SFF SSD" },
    { "TYXD038SA3", "TYX-PN-D038", "Tyxel test drive 38: 960GB SAS 12G Mixed Use SFF SSD" },
    { "TYXD039SA3", "TYX-PN-D039", "Tyxel test drive 39: 1.92TB SAS 12G Mixed Use LFF SSD" },
    { "TYXD040SA3", "TYX-PN-D040", "Tyxel test drive 40: 3.84TB SAS 12G Mixed Use SFF SSD" },
    { "TYXD041SA4", "TYX-PN-D041", "Tyxel test drive 41: 300GB SATA 6G Read Intensive SFF SSD" },
    { "TYXD042SA4", "TYX-PN-D042", "Tyxel test drive 42: 600GB SATA 6G Read Intensive LFF SSD" },
    { "TYXD043SA4", "TYX-PN-D043", "Tyxel test drive 43: 900GB SATA 6G Read Intensive SFF SSD" },
    { "TYXD044SA4", "TYX-PN-D044", "Tyxel test drive 44: 1.2TB SATA 6G Read Intensive SFF SSD" },
    { "TYXD045SA4", "TYX-PN-D045", "Tyxel test drive 45: 1.8TB SATA 6G Read Intensive LFF SSD" },
    { "TYXD046SA4", "TYX-PN-D046", "Tyxel test drive 46: 2.4TB SATA 6G Read Intensive SFF SSD" },
    { "TYXD047SA4", "TYX-PN-D047", "Tyxel test drive 47: 480GB SATA 6G Read Intensive SFF SSD" },
    { "TYXD048SA4", "TYX-PN-D048", "Tyxel test drive 48: 960GB SATA 6G Read Intensive LFF SSD" },
    { "TYXD049SA4", "TYX-PN-D049", "Tyxel test drive 49: 1.92TB SATA 6G Read Intensive SFF SSD" },
    { "TYXD050SA4", "TYX-PN-D050", "Tyxel test drive 50: 3.84TB SATA 6G Read Intensive SFF SSD" },
    { "TYXD051SA5", "TYX-PN-D051", "Tyxel test drive 51: 300GB SAS 12G Write Intensive LFF SSD" },
    { "TYXD052SA5", "TYX-PN-D052", "Tyxel test drive 52: 600GB SAS 12G Write Intensive SFF SSD" },
    { "TYXD053SA5", "TYX-PN-D053", "Tyxel test drive 53: 900GB SAS 12G Write Intensive SFF SSD" },
    { "TYXD054SA5", "TYX-PN-D054", "Tyxel test drive 54: 1.2TB SAS 12G Write Intensive LFF SSD" },
    { "TYXD055SA5", "TYX-PN-D055", "Tyxel test drive 55: 1.8TB SAS 12G Write Intensive SFF SSD" },
    { "TYXD056SA5", "TYX-PN-D056", "Tyxel test drive 56: 2.4TB SAS 12G Write Intensive SFF SSD" },
    { "TYXD057SA5", "TYX-PN-D057", "Tyxel test drive 57: 480GB SAS 12G Write Intensive LFF SSD" },
    { "TYXD058SA5", "TYX-PN-D058", "Tyxel test drive 58: 960GB SAS 12G Write Intensive SFF SSD" },
};

// The position is the meaning: the host scan picks suffixes by index, so entries may not be
// reordered or inserted in between. Entries 0 to 3 climb one level from the host's device
// directory, entries 12 to 15 climb two. The second group lists vendor before device, the reverse
// of the first.
const char* const sysfs_attr[sysfsAttrCount] = {
    "/device/../device",
    "/device/../vendor",
    "/device/../subsystem_device",
    "/device/../subsystem_vendor",
    "/board_tracer",
    "/unique_id",
    "/version_fw",
    "/version_bios",
    "/model",
    "/state",
    "/proc_name",
    "/firmware_revision",
    "/device/../../subsystem_device",
    "/device/../../subsystem_vendor",
    "/device/../../vendor",
    "/device/../../device",
};

namespace {

// Returns the whole text even when the copy in out is cut. With outSize 8, TYX-PN-D001 leaves the
// seven characters TYX-PN- and a terminator in out, while the returned string has all eleven. text
// must not be null.
std::string copyOut(const char* text, char* out, size_t outSize)
{
    // The size test also keeps outSize - 1 from wrapping round to a huge length when outSize is 0.
    if (out != nullptr && outSize > 0) {
        size_t length = std::min(std::strlen(text), outSize - 1);
        std::memcpy(out, text, length);
        out[length] = '\0';
    }
    return text;
}

}  // namespace

// Chipset 0x028F9005 with board 0x06089005 passes over the 0x08049005 row and stops at the 3162-8i
// row. An unlisted board of that chipset falls through to the row with board 0, which is why that
// row has to come last for its chipset. The returned pointer refers to a string literal, so the
// caller must not free it.
const char* getStorageControllerModel(
    unsigned long chipsetID, unsigned long boardID, unsigned char familyMask, unsigned char* familyOut)
{
    // Set first, so that a lookup without a match reports family 0.
    if (familyOut != nullptr)
        *familyOut = 0;
    for (const TYX_STORAGE_HBA_ENTRY& row : gStorageHbaList) {
        // With familyMask 2, chipset 0x028F9005 finds nothing, since its rows carry flag 4.
        if (familyMask != 0 && (row.familyFlags & familyMask) == 0)
            continue;
        if (row.chipsetID != 0 && row.chipsetID != chipsetID)
            continue;
        // The wildcard works one way: a 0 in the row matches any board, but a boardID of 0 from
        // the caller matches only such a row.
        if (row.boardID != 0 && row.boardID != boardID)
            continue;
        if (familyOut != nullptr)
            *familyOut = row.familyFlags;
        return row.model;
    }
    return nullptr;
}

// Unlike in the model lookup, a 0 in the row is compared as a plain value. Chipset 0x005D1000 with
// an unlisted board therefore has a model but no part number, and out keeps what it held before.
std::string getHBAPartNumber(unsigned int chipsetID, unsigned int boardID, char* out, size_t outSize)
{
    for (const TYX_STORAGE_HBA_ENTRY& row : gStorageHbaList)
        if (row.chipsetID == chipsetID && row.boardID == boardID)
            return copyOut(row.partNumber, out, outSize);
    return {};
}

// The comparison is case-sensitive and covers the whole text, so padding around the model must be
// stripped before the call.
std::string getDiskPartNumber(const char* model, char* out, size_t outSize)
{
    // strcmp needs two valid strings, so a null model counts as not found.
    if (model == nullptr)
        return {};
    for (const TYX_STORAGE_DRIVE_ENTRY& row : gStorageDriveList)
        if (std::strcmp(row.modelNumber, model) == 0)
            return copyOut(row.partNumber, out, outSize);
    return {};
}
