/*
 * Turns a PCI address into a location code by way of a platform library opened at run time.
 * Initialize resolves the two entry points; without them a request ends in the no-code text. A
 * getter checks the address, fetches the GeoID fields, adjusts them for its kind of unit and hands
 * them to physlocEncode, which fills the record and calls the library. The platform description
 * supplies field counts, byte offsets, type numbers and ranges, so the code has no branch on a
 * platform's name. The class lock covers the load state, not the library calls.
 */
#include "hardware/tyxPlatformPhysLocInterface.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Log.h"
#include "core/tyxUtils.h"
#include "hardware/internal/DynamicLoaderSeam.h"

namespace {

constexpr const char* noCode = tyx::physLocNotAvailable;
// Symbol lookups report under the shared tag, not the provider's own.
constexpr const char* lookupTag = "PL_INTF";
constexpr const char* initDataSymbol = "loc_init_data";
constexpr const char* encodeSymbol = "loc_encode";
constexpr int initDataMode = 2;
// Record byte for the extra value: a PCI function, a replaced slot field or a box number.
constexpr std::size_t extraOffset = 13;
constexpr loc_rtn_t wrongFieldCountResult = 1;
constexpr const char* noExtra = "NA";
constexpr const char* ioController = "I/O";
constexpr const char* storageController = "Storage";

// dlerror() may give null; never print that through "%s".
const char* loaderText(const char* text)
{
    return text != nullptr ? text : "unknown";
}

bool isValidPci(const std::string& pci)
{
    // 0000:5e:00.1 has 12 characters and scans as four numbers; 0000:5e:00 has 10 and fails.
    // Passing also proves that a dot is present, on which the network getter relies.
    unsigned domain, bus, device, function;
    return pci.size() == 12
        && std::sscanf(pci.c_str(), "%04x:%02x:%02x.%x", &domain, &bus, &device, &function) == 4;
}

// The record keeps only the low 8 bits of a field: its format has one byte each.
uint8_t fieldByte(const std::string& text)
{
    // Base 10 is explicit so that "010" reads as 10, not as octal 8. An empty text gives 0, and
    // 300 gives 44.
    return static_cast<uint8_t>(std::strtoull(text.c_str(), nullptr, 10));
}

std::string join(const std::vector<std::string>& parts, const char* separator)
{
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text += separator;
        text += parts[i];
    }
    return text;
}

}  // namespace

// Both arguments are kept as references, so they must outlive the object; the providers pass
// objects of static storage.
tyxPlatformPhysLocInterface::tyxPlatformPhysLocInterface(
    const tyxPhysLocPlatform& platform, std::mutex& classLock)
    : platform(platform)
    , classLock(classLock)
{
}

bool tyxPlatformPhysLocInterface::Initialize()
{
    std::lock_guard guard(classLock);
    // Opening again would add a second reference to the library, which the single close in
    // closeLibrary would not drop.
    if (initialized)
        return true;
    std::string library = getPhysLocLibraryName();
    tyx::DynamicLoader& loader = tyx::dynamicLoader();
    loader.error();  // a stale text must not pass for this load's reason
    // RTLD_GLOBAL offers the library's symbols to libraries loaded later; RTLD_LAZY leaves its
    // functions unresolved until they are first called.
    libHandle = loader.open(library.c_str(), RTLD_LAZY | RTLD_GLOBAL);
    if (libHandle == nullptr) {
        const char* reason = loader.error();
        TYX_LOG_ERROR(platform.moduleTag, "Failed to load physical location library [%s]: (%s)",
            library.c_str(), loaderText(reason));
        return false;
    }
    // If the first lookup fails the second is skipped, so one error line is logged and encodeFn
    // stays null.
    initDataFn = reinterpret_cast<loc_init_data_fn>(findSymbol(loader, initDataSymbol));
    if (initDataFn != nullptr)
        encodeFn = reinterpret_cast<loc_encode_fn>(findSymbol(loader, encodeSymbol));
    if (initDataFn == nullptr || encodeFn == nullptr) {
        closeLibrary(loader);
        return false;
    }
    TYX_LOG_DEBUG(platform.moduleTag, "Successfully loaded physical location library.");
    // Set last: initialized implies an open handle and two non-null entry points, which
    // physlocEncode depends on.
    initialized = true;
    return true;
}

// Uses libHandle, so it must run between a successful open and closeLibrary.
void* tyxPlatformPhysLocInterface::findSymbol(tyx::DynamicLoader& loader, const char* name)
{
    void* address = loader.symbol(libHandle, name);
    if (address == nullptr) {
        const char* reason = loader.error();
        TYX_LOG_ERROR(lookupTag, "Failed to find address of symbol [%s]: (%s)", name, loaderText(reason));
    }
    return address;
}

// Serves both a half-finished Initialize and UnInitialize. It leaves initialized alone, which the
// caller has to clear if it was set.
void tyxPlatformPhysLocInterface::closeLibrary(tyx::DynamicLoader& loader)
{
    if (libHandle != nullptr)
        loader.close(libHandle);
    libHandle = nullptr;
    // The entry points would dangle into the unmapped library.
    initDataFn = nullptr;
    encodeFn = nullptr;
}

void tyxPlatformPhysLocInterface::UnInitialize()
{
    std::lock_guard guard(classLock);
    // A repeated call, or one after a failed load, does nothing. Initialize can load the library
    // again afterwards.
    if (initialized) {
        closeLibrary(tyx::dynamicLoader());
        initialized = false;
    }
}

std::string tyxPlatformPhysLocInterface::getPhysLocLibraryName()
{
    return platform.libraryName;
}

std::vector<std::string> tyxPlatformPhysLocInterface::geoIDFields(const std::string& pci)
{
    return tyxUtils().getGeoIDInfo(pci);
}

std::string tyxPlatformPhysLocInterface::physlocEncode(
    std::string pci, std::vector<std::string> geoParts, loc_type_t type, loc_rtn_t* rtn, std::string extra)
{
    const char* tag = platform.moduleTag;
    // This test also bounds the loop below, which indexes fieldOffsets by field number. It comes
    // before the load check, so a wrong count reports 1 even when no library is loaded.
    if (geoParts.size() != platform.geoIDFieldCount) {
        if (tyx::log::debugEnabled())
            TYX_LOG_DEBUG(tag, "Failed to determine physical location for PCI address [%s]. (%zu, [%s])",
                pci.c_str(), geoParts.size(), join(geoParts, " ").c_str());
        if (rtn != nullptr)
            *rtn = wrongFieldCountResult;
        return noCode;
    }

    // This object's own entry points, read under the lock: another object
    // of the class, or one whose library was closed, must not lend its own.
    loc_init_data_fn initData;
    loc_encode_fn encode;
    {
        // The lock is released before the library is called, so requests do not wait for each
        // other's encoding.
        std::lock_guard guard(classLock);
        initData = initialized ? initDataFn : nullptr;
        encode = initialized ? encodeFn : nullptr;
    }
    if (initData == nullptr || encode == nullptr) {
        TYX_LOG_DEBUG(tag, "Physical location library is not loaded. (PCI address [%s])", pci.c_str());
        if (rtn != nullptr)
            *rtn = notLoadedResult;
        return noCode;
    }

    loc_data_t record;
    // Must precede the writes below: bytes not set there keep what this call left in them.
    initData(&record, initDataMode);
    // The type fills the start of the record in the machine's own byte order.
    std::memcpy(record.bytes, &type, sizeof type);
    std::vector<std::string> values;
    for (std::size_t i = 0; i < geoParts.size(); ++i) {
        uint8_t value = fieldByte(geoParts[i]);
        // With Brin offsets, fields 001, 02, 0, 03 put 1, 2, 0, 3 into bytes 4, 5, 8, 11. The
        // values list keeps the numbers as sent, for the failure line.
        record.bytes[platform.fieldOffsets[i]] = value;
        values.push_back(std::to_string(value));
    }
    // "NA" leaves the byte untouched, while an empty text writes 0; the two are not
    // interchangeable.
    if (extra != noExtra)
        record.bytes[extraOffset] = fieldByte(extra);

    uint64_t code = 0;
    loc_rtn_t status = encode(&record, &code);
    if (status != 0) {
        values.push_back(extra);
        if (tyx::log::debugEnabled())
            TYX_LOG_DEBUG(tag, "Failed to encode physical location for PCI address [%s]. (%d) [%s]",
                pci.c_str(), static_cast<int>(status), join(values, ", ").c_str());
        if (rtn != nullptr)
            *rtn = status;
        return noCode;
    }

    // Sixteen digits and the terminator. Zero padding keeps the width fixed: code 0x1A prints as
    // 000000000000001A.
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(code));
    if (tyx::log::debugEnabled()) {
        // geoParts is this call's own copy, so appending does not reach the caller. Unlike the
        // failure line, this one shows the field texts before conversion.
        geoParts.push_back(extra);
        TYX_LOG_DEBUG(tag, "PCI address [%s]: [%d] - {%s} - PL: [%s]", pci.c_str(), static_cast<int>(type),
            join(geoParts, ", ").c_str(), text);
    }
    if (rtn != nullptr)
        *rtn = 0;
    return text;
}

bool tyxPlatformPhysLocInterface::checkPci(const std::string& pci, const char* controller)
{
    if (isValidPci(pci))
        return true;
    TYX_LOG_DEBUG(
        platform.moduleTag, "%s controller PCI address is invalid. ([%s])", controller, pci.c_str());
    return false;
}

bool tyxPlatformPhysLocInterface::unitFields(
    const std::string& pci, const char* unit, std::vector<std::string>& fields)
{
    // Fields are assigned even when the result is false, so callers must use them only after true.
    fields = geoIDFields(pci);
    if (fields.size() == platform.geoIDFieldCount)
        return true;
    TYX_LOG_DEBUG(platform.moduleTag, "Unexpected GeoID split size [%zu] at PCI address [%s] for %s.",
        fields.size(), pci.c_str(), unit);
    return false;
}

std::string tyxPlatformPhysLocInterface::getPhysLocForIOSlot(std::string pci)
{
    if (!checkPci(pci, ioController))
        return noCode;
    // No count check is needed here, as physlocEncode makes it.
    return physlocEncode(pci, geoIDFields(pci), platform.ioSlotType, nullptr, noExtra);
}

std::string tyxPlatformPhysLocInterface::getPhysLocForExternalDrive(std::string pci)
{
    if (!checkPci(pci, storageController))
        return noCode;
    return physlocEncode(pci, geoIDFields(pci), platform.externalDriveType, nullptr, noExtra);
}

std::string tyxPlatformPhysLocInterface::getPhysLocForNetworkAdapter(std::string pci)
{
    // The address is tested first, so an invalid one causes no GeoID lookup. For an embedded
    // adapter at 0000:5e:00.1 the text after the dot, "1", becomes the extra byte.
    std::vector<std::string> fields;
    if (!checkPci(pci, "Network") || !unitFields(pci, "network adapter", fields))
        return noCode;
    // An embedded adapter (slot field 00) is told apart by its PCI function.
    if (fields.back() == "00")
        return physlocEncode(
            pci, fields, platform.embeddedNetworkType, nullptr, pci.substr(pci.find('.') + 1));
    return physlocEncode(pci, fields, platform.ioSlotType, nullptr, noExtra);
}

std::string tyxPlatformPhysLocInterface::getPhysLocForChassisDriveSlot(std::string pci, int bay)
{
    if (!checkPci(pci, storageController))
        return noCode;
    // The bay is judged before the GeoID is fetched.
    if (bay < platform.firstDriveBay || bay > platform.lastDriveBay) {
        TYX_LOG_DEBUG(platform.moduleTag,
            "Invalid internal drive bay # [%d] for physical location encoding at PCI address [%s].", bay,
            pci.c_str());
        return noCode;
    }
    std::vector<std::string> fields;
    if (!unitFields(pci, "chassis drive slot", fields))
        return noCode;
    // Saved before the bay overwrites it. On Brin, slot 05 with bay 7 sends 7 in byte 11 and 5 in
    // byte 13; on Olvo byte 13 becomes 0.
    std::string slotField = fields.back();
    fields.back() = std::to_string(bay);
    return physlocEncode(pci, fields, platform.driveBayType, nullptr,
        platform.driveBaySendsSlotField ? slotField : std::string());
}

std::string tyxPlatformPhysLocInterface::getPhysLocForChassisStorageBackplane(std::string pci, int box)
{
    std::vector<std::string> fields;
    if (!checkPci(pci, storageController) || !unitFields(pci, "storage backplane", fields))
        return noCode;
    std::string extra = noExtra;
    // Where the box is not sent its value is not checked either, so no box number is refused.
    if (platform.backplaneSendsBox) {
        if (box < platform.firstBox || box > platform.lastBox) {
            TYX_LOG_DEBUG(platform.moduleTag,
                "Invalid box number [%d] for storage backplane connected to PCI address [%s].", box,
                pci.c_str());
            return noCode;
        }
        extra = std::to_string(box);
    }
    return physlocEncode(pci, fields, platform.backplaneType, nullptr, extra);
}

std::string tyxPlatformPhysLocInterface::getPCIeSlotForIOSlot(std::string pci)
{
    if (!checkPci(pci, ioController))
        return "0";
    std::vector<std::string> fields = geoIDFields(pci);
    // The slot stays text, so "03" keeps its zero, and an embedded device's "00" differs from the
    // failure answer "0".
    std::string slot = fields.size() == platform.geoIDFieldCount ? fields.back() : "0";
    TYX_LOG_DEBUG(platform.moduleTag, "PCI address: [%s]; GeoID split size: [%zu]; Slot #: [%s]", pci.c_str(),
        fields.size(), slot.c_str());
    return slot;
}

int tyxPlatformPhysLocInterface::checkPCIDevicesLocatedInSameChassis(std::string pciA, std::string pciB)
{
    const char* tag = platform.moduleTag;
    if (!isValidPci(pciA) || !isValidPci(pciB)) {
        TYX_LOG_DEBUG(tag, "Either or both PCI addresses specified are not valid. ([%s], [%s])", pciA.c_str(),
            pciB.c_str());
        return -1;
    }
    std::vector<std::string> fieldsA = geoIDFields(pciA);
    std::vector<std::string> fieldsB = geoIDFields(pciB);
    if (fieldsA.size() != platform.geoIDFieldCount || fieldsB.size() != platform.geoIDFieldCount) {
        TYX_LOG_DEBUG(tag,
            "Split size of either or both GeoIDs are invalid [%zu, %zu], at PCI addresses [%s, %s], "
            "respectively.",
            fieldsA.size(), fieldsB.size(), pciA.c_str(), pciB.c_str());
        return -2;
    }
    // The first two fields identify the chassis: r and u on Brin, r and i on Olvo. They are
    // compared as text, so "1" and "01" would differ. The size check above guarantees that both
    // exist.
    return fieldsA[0] == fieldsB[0] && fieldsA[1] == fieldsB[1] ? 1 : 0;
}
