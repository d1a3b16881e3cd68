// The common-library side of the HBA API: loads the vendor libraries of the
// list, numbers their adapters in one table and passes each call on to the
// library that owns the adapter. It writes no log lines: its callers log
// its results.
#include <dlfcn.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>

#include "hardware/internal/DynamicLoaderSeam.h"
#include "resources/HbaApi.h"
#include "resources/HbaLibraryList.h"
#include "resources/internal/HbaLoaderSeam.h"

namespace {

constexpr const char* libraryListPath = "/opt/korvtyx/data/hba.conf";
constexpr const char* registerSymbol = "HBA_RegisterLibrary";
constexpr HBA_UINT32 maxAdapters = 64;
constexpr size_t adapterNameSize = 256;
// Vendors fill adapter names into 256 bytes; room beyond that catches one
// that writes a little more.
constexpr size_t vendorNameBufferSize = 2 * adapterNameSize;
// Marks a successful open whose combined handle would otherwise read 0.
constexpr HBA_HANDLE openMarker = 0xFFFF;

enum LibraryStatus : HBA_UINT32 { neverRegistered = 0, loaded = 1, released = 2 };

struct LibraryEntry {
    char name[tyx::hba::libraryNameSize];
    char path[tyx::hba::libraryPathSize];
    void* handle;
    HBA_ENTRYPOINTS entryPoints;
    HBA_UINT32 status;
    HBA_HANDLE vendorHandle;  // of the library's last open
};

struct AdapterEntry {
    char name[adapterNameSize];
    HBA_UINT32 library;
};

// Process-wide and unguarded: only the Fibre Channel manager's thread
// enters the loader.
constinit LibraryEntry librarytable[tyx::hba::maxLibraries] = {};
constinit AdapterEntry adaptertable[maxAdapters] = {};
constinit HBA_UINT32 number_of_total_adapters = 0;
// Slots of the list read last. Those past it keep what an earlier, longer
// list registered there, but no longer count: their library may now sit in
// a lower slot as well.
constinit HBA_UINT32 slotsInList = 0;

std::string& listPathOverride()
{
    static std::string path;
    return path;
}

void copyText(char* target, size_t size, const std::string& text)
{
    size_t length = std::min(text.size(), size - 1);
    std::memcpy(target, text.data(), length);
    std::memset(target + length, 0, size - length);
}

void closeLibrary(LibraryEntry& library)
{
    library.status = released;
    tyx::dynamicLoader().close(library.handle);
}

// Opens and registers the library of one slot; the slot's status changes
// only once registration has been tried.
void loadSlot(LibraryEntry& library)
{
    void* handle = tyx::dynamicLoader().open(library.path, RTLD_LAZY | RTLD_LOCAL);
    // A loaded slot keeps the handle of its earlier opening: its entry
    // points still live there, and a null handle must never be released.
    if (handle != nullptr || library.status != loaded)
        library.handle = handle;
    if (handle == nullptr)
        return;
    auto registerLibrary
        = reinterpret_cast<HBA_RegisterLibraryFunc>(tyx::dynamicLoader().symbol(handle, registerSymbol));
    if (registerLibrary == nullptr)
        return;
    // A library that fills only what it offers must not inherit another
    // library's functions.
    library.entryPoints = {};
    if (registerLibrary(&library.entryPoints) != HBA_STATUS_OK) {
        closeLibrary(library);
    } else if (library.entryPoints.GetVersionHandler != nullptr) {
        if (library.entryPoints.GetVersionHandler() == 0)
            closeLibrary(library);
        else if (library.entryPoints.LoadLibraryHandler != nullptr) {
            if (library.entryPoints.LoadLibraryHandler() == HBA_STATUS_OK)
                library.status = loaded;
            else
                closeLibrary(library);
        }
    }
    library.vendorHandle = 0;
}

HBA_STATUS loadFromFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return HBA_STATUS_ERROR;
    std::ostringstream text;
    text << in.rdbuf();
    size_t slot = 0;
    for (const tyx::hba::LibraryLine& line : tyx::hba::parseLibraryList(text.str())) {
        LibraryEntry& library = librarytable[slot++];
        copyText(library.name, sizeof library.name, line.name);
        copyText(library.path, sizeof library.path, line.path);
        if (line.openable())
            loadSlot(library);
    }
    slotsInList = static_cast<HBA_UINT32>(slot);
    return HBA_STATUS_OK;
}

// Calls the handle's library's entry point with the library's stored
// vendor handle. With a result: the handle check's failure unchanged, or 2
// when the library does not offer the function (success would pass off
// the caller's untouched record as data). Without one: nothing then.
template <auto member, typename... Args> auto forward(HBA_HANDLE handle, Args... args)
{
    using Result = decltype((HBA_ENTRYPOINTS {}.*member)(0, args...));
    HBA_UINT32 index = 0;
    HBA_HANDLE vendorHandle = 0;
    HBA_STATUS status = HBA_CheckLibrary(handle, &index, &vendorHandle);
    auto function = status == HBA_STATUS_OK ? librarytable[index].entryPoints.*member : nullptr;
    if constexpr (std::is_void_v<Result>) {
        if (function != nullptr)
            function(vendorHandle, args...);
    } else {
        if (status != HBA_STATUS_OK)
            return status;
        return function != nullptr ? function(vendorHandle, args...) : HBA_STATUS_ERROR_NOT_SUPPORTED;
    }
}

}  // namespace

namespace tyx::hba {

void setLibraryListPathForTest(const std::string& path)
{
    listPathOverride() = path;
}

void resetLoaderForTest()
{
    for (LibraryEntry& library : librarytable)
        if (library.handle != nullptr && library.status != released)
            dynamicLoader().close(library.handle);
    for (LibraryEntry& library : librarytable)
        library = {};
    for (AdapterEntry& adapter : adaptertable)
        adapter = {};
    number_of_total_adapters = 0;
    slotsInList = 0;
}

}  // namespace tyx::hba

extern "C" {

HBA_UINT32 HBA_GetVersion(void)
{
    return 1;
}

HBA_STATUS HBA_LoadLibrary(void)
{
    const std::string& path = listPathOverride();
    return loadFromFile(path.empty() ? libraryListPath : path);
}

HBA_STATUS HBA_FreeLibrary(void)
{
    HBA_STATUS result = HBA_STATUS_OK;
    for (LibraryEntry& library : librarytable) {
        if (library.status != loaded)
            continue;
        if (library.entryPoints.FreeLibraryHandler != nullptr)
            result = library.entryPoints.FreeLibraryHandler();
        if (library.handle != nullptr)
            tyx::dynamicLoader().close(library.handle);
        library.status = released;
    }
    return result;
}

HBA_UINT32 HBA_GetNumberOfAdapters(void)
{
    number_of_total_adapters = 0;
    for (HBA_UINT32 slot = 0; slot < slotsInList; ++slot) {
        const LibraryEntry& library = librarytable[slot];
        if (library.status != loaded || library.entryPoints.GetNumberOfAdaptersHandler == nullptr)
            continue;
        HBA_UINT32 count = library.entryPoints.GetNumberOfAdaptersHandler();
        if (library.entryPoints.GetAdapterNameHandler == nullptr)
            continue;
        for (HBA_UINT32 index = 0; index < count && number_of_total_adapters < maxAdapters; ++index) {
            char name[vendorNameBufferSize] = {};
            library.entryPoints.GetAdapterNameHandler(index, name);
            AdapterEntry& adapter = adaptertable[number_of_total_adapters++];
            std::memcpy(adapter.name, name, sizeof adapter.name - 1);
            adapter.name[sizeof adapter.name - 1] = '\0';
            adapter.library = slot;
        }
    }
    return number_of_total_adapters;
}

HBA_STATUS HBA_GetAdapterName(HBA_UINT32 adapterIndex, char* adapterName)
{
    if (adapterIndex >= number_of_total_adapters)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    std::memcpy(adapterName, adaptertable[adapterIndex].name, adapterNameSize);
    return HBA_STATUS_OK;
}

HBA_HANDLE HBA_OpenAdapter(char* adapterName)
{
    for (HBA_UINT32 index = 0; index < number_of_total_adapters; ++index) {
        if (std::strcmp(adaptertable[index].name, adapterName) != 0)
            continue;
        HBA_UINT32 slot = adaptertable[index].library;
        LibraryEntry& library = librarytable[slot];
        if (library.entryPoints.OpenAdapterHandler == nullptr)
            return 0;
        HBA_HANDLE vendorHandle = library.entryPoints.OpenAdapterHandler(adapterName);
        library.vendorHandle = vendorHandle;
        if (vendorHandle == 0)
            return 0;
        HBA_HANDLE handle = slot << 16 | (vendorHandle & 0xFFFF);
        // Library 0 and a vendor handle with 0 in its low bits: the open
        // succeeded, and its caller must be able to tell and close it.
        return handle != 0 ? handle : openMarker;
    }
    return 0;
}

HBA_STATUS HBA_CheckLibrary(HBA_HANDLE handle, HBA_UINT32* libraryIndex, HBA_HANDLE* vendorHandle)
{
    HBA_UINT32 index = handle >> 16;
    *libraryIndex = index;
    if (index >= tyx::hba::maxLibraries)
        return HBA_STATUS_ERROR_INVALID_HANDLE;
    if (index >= slotsInList || librarytable[index].status != loaded)
        return HBA_STATUS_ERROR;
    *vendorHandle = librarytable[index].vendorHandle;
    return HBA_STATUS_OK;
}

void* HBA_GetLibraryPath(HBA_UINT32 adapterIndex, char* libraryPath, HBA_HANDLE* vendorHandle)
{
    if (adapterIndex >= number_of_total_adapters)
        return nullptr;
    const LibraryEntry& library = librarytable[adaptertable[adapterIndex].library];
    std::memcpy(libraryPath, library.path, sizeof library.path);
    *vendorHandle = library.vendorHandle;
    return library.handle;
}

void HBA_CloseAdapter(HBA_HANDLE handle)
{
    forward<&HBA_ENTRYPOINTS::CloseAdapterHandler>(handle);
}

HBA_STATUS HBA_GetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* attributes)
{
    return forward<&HBA_ENTRYPOINTS::GetAdapterAttributesHandler>(handle, attributes);
}

HBA_STATUS HBA_GetAdapterPortAttributes(
    HBA_HANDLE handle, HBA_UINT32 portIndex, HBA_PORTATTRIBUTES* attributes)
{
    return forward<&HBA_ENTRYPOINTS::GetAdapterPortAttributesHandler>(handle, portIndex, attributes);
}

HBA_STATUS HBA_GetPortStatistics(HBA_HANDLE handle, HBA_UINT32 portIndex, HBA_PORTSTATISTICS* statistics)
{
    return forward<&HBA_ENTRYPOINTS::GetPortStatisticsHandler>(handle, portIndex, statistics);
}

HBA_STATUS HBA_GetDiscoveredPortAttributes(
    HBA_HANDLE handle, HBA_UINT32 portIndex, HBA_UINT32 discoveredPortIndex, HBA_PORTATTRIBUTES* attributes)
{
    return forward<&HBA_ENTRYPOINTS::GetDiscoveredPortAttributesHandler>(
        handle, portIndex, discoveredPortIndex, attributes);
}

HBA_STATUS HBA_GetPortAttributesByWWN(HBA_HANDLE handle, HBA_WWN portWWN, HBA_PORTATTRIBUTES* attributes)
{
    return forward<&HBA_ENTRYPOINTS::GetPortAttributesByWWNHandler>(handle, portWWN, attributes);
}

HBA_STATUS HBA_SendCTPassThru(
    HBA_HANDLE handle, void* request, HBA_UINT32 requestSize, void* response, HBA_UINT32 responseSize)
{
    return forward<&HBA_ENTRYPOINTS::SendCTPassThruHandler>(
        handle, request, requestSize, response, responseSize);
}

HBA_STATUS HBA_GetEventBuffer(HBA_HANDLE handle, HBA_EVENTINFO* events, HBA_UINT32* eventCount)
{
    return forward<&HBA_ENTRYPOINTS::GetEventBufferHandler>(handle, events, eventCount);
}

HBA_STATUS HBA_SetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO* info)
{
    return forward<&HBA_ENTRYPOINTS::SetRNIDMgmtInfoHandler>(handle, info);
}

HBA_STATUS HBA_GetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO* info)
{
    return forward<&HBA_ENTRYPOINTS::GetRNIDMgmtInfoHandler>(handle, info);
}

HBA_STATUS HBA_SendRNID(
    HBA_HANDLE handle, HBA_WWN wwn, HBA_UINT32 wwnType, void* response, HBA_UINT32* responseSize)
{
    return forward<&HBA_ENTRYPOINTS::SendRNIDHandler>(handle, wwn, wwnType, response, responseSize);
}

void HBA_RefreshInformation(HBA_HANDLE handle)
{
    forward<&HBA_ENTRYPOINTS::RefreshInformationHandler>(handle);
}

void HBA_ResetStatistics(HBA_HANDLE handle, HBA_UINT32 portIndex)
{
    forward<&HBA_ENTRYPOINTS::ResetStatisticsHandler>(handle, portIndex);
}

HBA_STATUS HBA_GetFcpTargetMapping(HBA_HANDLE handle, HBA_FCPTARGETMAPPING* mapping)
{
    return forward<&HBA_ENTRYPOINTS::GetFcpTargetMappingHandler>(handle, mapping);
}

HBA_STATUS HBA_GetFcpPersistentBinding(HBA_HANDLE handle, HBA_FCPBINDING* binding)
{
    return forward<&HBA_ENTRYPOINTS::GetFcpPersistentBindingHandler>(handle, binding);
}

HBA_STATUS HBA_SendScsiInquiry(HBA_HANDLE handle, HBA_WWN portWWN, HBA_UINT64 lun, HBA_UINT8 evpd,
    HBA_UINT32 pageCode, void* response, HBA_UINT32 responseSize, void* sense, HBA_UINT32 senseSize)
{
    return forward<&HBA_ENTRYPOINTS::ScsiInquiryHandler>(
        handle, portWWN, lun, evpd, pageCode, response, responseSize, sense, senseSize);
}

HBA_STATUS HBA_SendReportLUNs(HBA_HANDLE handle, HBA_WWN portWWN, void* response, HBA_UINT32 responseSize,
    void* sense, HBA_UINT32 senseSize)
{
    return forward<&HBA_ENTRYPOINTS::ReportLUNsHandler>(
        handle, portWWN, response, responseSize, sense, senseSize);
}

HBA_STATUS HBA_SendReadCapacity(HBA_HANDLE handle, HBA_WWN portWWN, HBA_UINT64 lun, void* response,
    HBA_UINT32 responseSize, void* sense, HBA_UINT32 senseSize)
{
    return forward<&HBA_ENTRYPOINTS::ReadCapacityHandler>(
        handle, portWWN, lun, response, responseSize, sense, senseSize);
}

}  // extern "C"
