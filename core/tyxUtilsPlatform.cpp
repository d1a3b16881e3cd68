// Platform family and GeoID map of tyxUtils.
#include <regex.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "core/Log.h"
#include "core/PlatformFamily.h"
#include "core/internal/PlatformSeam.h"
#include "core/smbios.h"
#include "core/tyxUtils.h"

namespace {

constexpr const char* moduleTag = "TYX_UTILS";
// Finds a token inside longer text: "Slot r001u02p3i04 x16" gives r001u02p3i04. The \b on each
// side, a GNU extension to POSIX regex, refuses a token that runs on into other letters, digits or
// underscores.
constexpr const char* designationPattern = "\\b(r[0-9]{3}u[0-9]{2}p[0-9]i[0-9]{2})\\b";
// Anchored at both ends, so the whole GeoID must fit. The four groups become the fields of
// getGeoIDInfo: r001u02p3i04 gives 001, 02, 3 and 04.
constexpr const char* brinSplitPattern = "^r([0-9]{3})u([0-9]{2})p([0-9])i([0-9]{2})$";
// Three groups where the brin pattern has four: r001i02s03 gives 001, 02 and 03.
constexpr const char* olvoSplitPattern = "^r([0-9]{3})i([0-9]{2})s([0-9]{2})$";

// Class-wide state. The flags are published after what they guard is
// complete, so a reader that sees one set reads a finished text or pattern.
struct PlatformState {
    std::atomic<bool> smbiosVmwareInit { false };

    // Held while the family is read for the first time; once platformFamilyCached is set, readers
    // copy the text without it.
    std::mutex platformFamilyMutex;
    std::string platformFamily;
    std::atomic<bool> platformFamilyCached { false };

    // Written on the main thread at start-up only; read-only afterwards.
    std::map<std::string, std::string> geoIDMap;

    // Taken before platformFamilyMutex, never after it.
    std::mutex geoIDSplitMutex;
    std::string geoIDSplitExpression;
    // Owns compiled memory only while geoIDSplitRegexCompiled is true; regfree must not run on it
    // in any other state.
    regex_t geoIDSplitExp {};
    std::atomic<bool> geoIDSplitRegexCompiled { false };
};

// The static local is initialised once even when several threads arrive first together, so callers
// need no lock to reach the state.
PlatformState& state()
{
    static PlatformState* s = new PlatformState;  // never destroyed: readers may run at exit
    return *s;
}

std::string regexError(int code, const regex_t* expression)
{
    char text[256];
    regerror(code, expression, text, sizeof text);
    return text;
}

}  // namespace

void tyxUtils::initializeSMBIOS()
{
    // Cleared first, so that the error logged below is not one left behind by an earlier call.
    errno = 0;
    if (SmBiosInit() == 0) {
        state().smbiosVmwareInit = true;
        TYX_LOG_DEBUG(moduleTag, "SMBIOS table initiated");
    } else {
        // Copied at once, because the logging and the text lookup may change errno.
        int error = errno;
        TYX_LOG_DEBUG(moduleTag, "Error starting SMBIOS table, Error : %d , Reason : %s", error,
            getErrorDescription(error).c_str());
    }
}

// Takes no lock itself: getPlatformFamily calls it with platformFamilyMutex held. Without SMBIOS,
// or when no record comes back, the family stays empty.
void tyxUtils::setPlatformFamily()
{
    PlatformState& s = state();
    s.platformFamily.clear();
    void* records = nullptr;
    int count = 0;
    if (s.smbiosVmwareInit) {
        // Type 1 is the System Information structure of the SMBIOS standard; only the first
        // record's family is used.
        if (getSmbiosRecordsByType(1, &records, &count) != 0)
            TYX_LOG_DEBUG(moduleTag, "Could not detect the platform family of this system");
    } else {
        TYX_LOG_WARNING(moduleTag, "SMBIOS could not be initialized hence geoId will not be populated");
    }
    if (records != nullptr && count > 0) {
        s.platformFamily = static_cast<DMI_SYSTEM_INFO*>(records)[0].family;
        TYX_LOG_DEBUG(moduleTag, "platformFamily is %s", s.platformFamily.c_str());
    }
    // Freed only after the family text has been copied out of the record. free accepts null, so
    // the paths without records need no test.
    std::free(records);
}

std::string tyxUtils::getPlatformFamily()
{
    PlatformState& s = state();
    // The acquire load pairs with the release store below: a caller that sees true and skips the
    // lock also sees the finished text.
    if (!s.platformFamilyCached.load(std::memory_order_acquire)) {
        std::lock_guard lock(s.platformFamilyMutex);
        // Tested again under the lock, since another thread may have filled the text while this
        // one waited.
        if (!s.platformFamilyCached.load(std::memory_order_relaxed)) {
            setPlatformFamily();
            // Set even when the family came back empty, so a failed lookup is not repeated.
            // initializeSMBIOS must therefore run before the first call.
            s.platformFamilyCached.store(true, std::memory_order_release);
        }
    }
    return s.platformFamily;
}

// Returns the first token that fits designationPattern, or an empty string when nothing fits or
// the pattern does not compile. The expression is local to the call, so concurrent calls share
// nothing.
std::string tyxUtils::getGeoIDFromDesignation(std::string designation)
{
    regex_t expression;
    int code = regcomp(&expression, designationPattern, REG_EXTENDED);
    if (code != 0) {
        TYX_LOG_WARNING(moduleTag, "Error Compiling Regex, Return Value: %d, Error Info: %s", code,
            regexError(code, &expression).c_str());
        return {};
    }
    std::string geoID;
    regmatch_t match[1];
    code = regexec(&expression, designation.c_str(), 1, match, 0);
    if (code != 0) {
        TYX_LOG_DEBUG(moduleTag, "Error detecting GeoId : %s", regexError(code, &expression).c_str());
    } else {
        // rm_so is the first character and rm_eo one past the last: "PCI r001u02p3i04" gives 4 and
        // 16, hence 12 characters.
        geoID = designation.substr(match[0].rm_so, match[0].rm_eo - match[0].rm_so);
        if (geoID.empty())
            TYX_LOG_WARNING(
                moduleTag, "Issue in identifying GeoId from PCI Designation : : %s", designation.c_str());
    }
    regfree(&expression);
    return geoID;
}

// Fills the map from the slot and onboard device records, then shuts SMBIOS down. initializeSMBIOS
// must have succeeded before; otherwise the map stays as it is and is only printed.
void tyxUtils::initGeoIDMap()
{
    PlatformState& s = state();
    if (!s.smbiosVmwareInit) {
        TYX_LOG_WARNING(moduleTag, "Unable to fetch SMBIOS record, so could not populate GeoID values");
        printGeoIDMap();
        return;
    }
    void* slots = nullptr;
    int slotCount = 0;
    // Type 9 is System Slots and type 41 below is Onboard Devices Extended Information. A failed
    // fetch is only logged, so the other type can still fill the map.
    if (getSmbiosRecordsByType(9, &slots, &slotCount) != 0)
        TYX_LOG_DEBUG(moduleTag, "Unable to fetch smbios type 9 record");
    void* onboard = nullptr;
    int onboardCount = 0;
    if (getSmbiosRecordsByType(41, &onboard, &onboardCount) != 0)
        TYX_LOG_DEBUG(moduleTag, "Unable to fetch smbios type 41 record");

    auto store = [this, &s](const char* designation, unsigned segment, unsigned bus, unsigned device,
                     unsigned function, unsigned shownDevFunc) {
        TYX_LOG_DEBUG(moduleTag, "designation: %s, segmentGroupNum: 0x%x, busNum: 0x%x, evFuncNum: 0x%x",
            designation, segment, bus, shownDevFunc);
        char pci[256];
        // Builds the map key in zero-padded lower-case hex: segment 0, bus 0x3b, device 0,
        // function 1 gives 0000:3b:00.1.
        if (std::snprintf(pci, sizeof pci, "%04x:%02x:%02x.%x", segment, bus, device, function) < 0) {
            TYX_LOG_WARNING(moduleTag, "Encountered incorrect parsing of BDF characters");
            return;
        }
        std::string family = getPlatformFamily();
        std::string geoID;
        if (tyx::isOlvoFamily(family)) {
            std::string text = designation;
            // On this family the GeoID is all that follows the first blank: "Slot1 r001i02s03"
            // gives r001i02s03. A designation without a blank is taken whole.
            size_t blank = text.find(' ');
            geoID = blank == std::string::npos ? text : text.substr(blank + 1);
        } else {
            geoID = getGeoIDFromDesignation(designation);
        }
        // An empty GeoID is stored too, so getGeoIDStr then returns the empty text for this
        // address and not "NotAvailable".
        s.geoIDMap[pci] = geoID;
    };
    // Onboard devices come after slots, so at a shared address the onboard
    // device's GeoID is the one kept.
    for (int i = 0; i < slotCount; ++i) {
        const DMI_SYSTEM_SLOT& slot = static_cast<DMI_SYSTEM_SLOT*>(slots)[i];
        // devFuncNum packs the device in its upper five bits and the function in the lower three:
        // 0x1a is device 3, function 2.
        store(slot.designation, slot.segmentGroupNum, slot.busNum, slot.devFuncNum >> 3, slot.devFuncNum & 7,
            slot.devFuncNum);
    }
    for (int i = 0; i < onboardCount; ++i) {
        const DMI_ONBOARD_DEVICES_EX& device = static_cast<DMI_ONBOARD_DEVICES_EX*>(onboard)[i];
        store(device.designation, device.segmentGroupNum, device.busNum, device.deviceNum, device.functionNum,
            device.functionNum);
    }
    std::free(slots);
    std::free(onboard);
    // Must follow both loops: store calls getPlatformFamily, whose first call still reads an
    // SMBIOS record.
    SmBiosDeinit();
    printGeoIDMap();
}

std::string tyxUtils::getGeoIDStr(std::string pci)
{
    const auto& map = state().geoIDMap;
    // The key is compared exactly, so the caller must pass the form that initGeoIDMap builds;
    // 0000:3B:00.1 does not find 0000:3b:00.1.
    auto found = map.find(pci);
    return found == map.end() ? "NotAvailable" : found->second;
}

// Splits the GeoID of a PCI address into its fields, using a pattern chosen by platform family and
// compiled once. An empty vector stands for every failure: unknown address, unsupported family, or
// a GeoID that does not fit.
std::vector<std::string> tyxUtils::getGeoIDInfo(std::string pci)
{
    PlatformState& s = state();
    std::string geo = getGeoIDStr(pci);
    if (geo == "NotAvailable") {
        TYX_LOG_DEBUG(moduleTag, "GeoID not available for PCI address [%s].", pci.c_str());
        return {};
    }
    if (!s.geoIDSplitRegexCompiled.load(std::memory_order_acquire)) {
        std::lock_guard lock(s.geoIDSplitMutex);
        if (!s.geoIDSplitRegexCompiled.load(std::memory_order_relaxed)) {
            // May take platformFamilyMutex while geoIDSplitMutex is held, so getPlatformFamily
            // must never come to need the split mutex.
            std::string family = getPlatformFamily();
            if (tyx::isBrinFamily(family)) {
                s.geoIDSplitExpression = brinSplitPattern;
            } else if (tyx::isOlvoFamily(family)) {
                s.geoIDSplitExpression = olvoSplitPattern;
            } else {
                TYX_LOG_WARNING(moduleTag,
                    "Failed to decode GeoID [%s]: Unknown or unsupported platform type.", geo.c_str());
                return {};
            }
            int code = regcomp(&s.geoIDSplitExp, s.geoIDSplitExpression.c_str(), REG_EXTENDED);
            if (code != 0) {
                TYX_LOG_WARNING(moduleTag, "Error compiling regex [%s]: [%d] - [%s]",
                    s.geoIDSplitExpression.c_str(), code, regexError(code, &s.geoIDSplitExp).c_str());
                return {};
            }
            // Reached only after a successful compile; the failure returns above leave the flag
            // unset, and the next call tries again.
            s.geoIDSplitRegexCompiled.store(true, std::memory_order_release);
        }
    }
    // Slot 0 is the whole match, slots 1 to 4 the groups.
    regmatch_t match[5];
    int code = regexec(&s.geoIDSplitExp, geo.c_str(), 5, match, 0);
    if (code != 0) {
        TYX_LOG_DEBUG(moduleTag, "Error decoding GeoID [%s]: [%d] - [%s]", geo.c_str(), code,
            regexError(code, &s.geoIDSplitExp).c_str());
        return {};
    }
    std::vector<std::string> fields;
    for (size_t group = 1; group < 5; ++group) {
        // regexec marks slots beyond the pattern's groups with -1, which ends the loop after three
        // fields for the olvo pattern.
        if (match[group].rm_so == -1)
            break;
        std::string field = geo.substr(match[group].rm_so, match[group].rm_eo - match[group].rm_so);
        if (field.empty()) {
            TYX_LOG_WARNING(moduleTag,
                "Failed to extract element # %zu from GeoID [%s]: Internal error (%d, %d)", group,
                geo.c_str(), static_cast<int>(match[group].rm_so), static_cast<int>(match[group].rm_eo));
            return {};
        }
        fields.push_back(field);
    }
    return fields;
}

void tyxUtils::printGeoIDMap()
{
    TYX_LOG_DEBUG(moduleTag, "-----Printing GEoID PCIe location map-----");
    for (const auto& [pci, geoID] : state().geoIDMap)
        TYX_LOG_DEBUG(moduleTag, "%s       %s", pci.c_str(), geoID.c_str());
}

void tyx::resetPlatformStateForTest()
{
    PlatformState& s = state();
    // Locks both mutexes without risk of deadlock. Readers on the lock-free paths are not held
    // off, so no other thread may be using the state during a reset.
    std::scoped_lock lock(s.geoIDSplitMutex, s.platformFamilyMutex);
    s.smbiosVmwareInit = false;
    s.platformFamily.clear();
    s.platformFamilyCached = false;
    s.geoIDMap.clear();
    // exchange hands back the old value, so the expression is freed only if it was compiled, and
    // only once.
    if (s.geoIDSplitRegexCompiled.exchange(false))
        regfree(&s.geoIDSplitExp);
    s.geoIDSplitExpression.clear();
}
