/* The Fibre Channel HBA API, version 1, as this system speaks it: the types
 * and records a vendor library shares with the common library, the vendor
 * entry-point record that its HBA_RegisterLibrary fills, and the functions
 * libtyx exports under the API's names. C, so that the vendor-library
 * stand-ins can share the types; they never call the functions (a call
 * would bind to libtyx's exports). */
#ifndef TYX_RESOURCES_HBAAPI_H
#define TYX_RESOURCES_HBAAPI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t HBA_UINT8;
typedef uint32_t HBA_UINT32;
typedef uint64_t HBA_UINT64;
typedef HBA_UINT32 HBA_HANDLE;
typedef HBA_UINT32 HBA_STATUS;
typedef HBA_UINT32 HBA_PORTSTATE;

#define HBA_STATUS_OK 0u
#define HBA_STATUS_ERROR 1u
#define HBA_STATUS_ERROR_NOT_SUPPORTED 2u
#define HBA_STATUS_ERROR_INVALID_HANDLE 3u
#define HBA_STATUS_ERROR_ARG 4u
#define HBA_STATUS_ERROR_ILLEGAL_WWN 5u
#define HBA_STATUS_ERROR_ILLEGAL_INDEX 6u
#define HBA_STATUS_ERROR_MORE_DATA 7u

#define HBA_PORTSTATE_UNKNOWN 1u
#define HBA_PORTSTATE_ONLINE 2u
#define HBA_PORTSTATE_OFFLINE 3u
#define HBA_PORTSTATE_BYPASSED 4u
#define HBA_PORTSTATE_DIAGNOSTICS 5u
#define HBA_PORTSTATE_LINKDOWN 6u
#define HBA_PORTSTATE_ERROR 7u
#define HBA_PORTSTATE_LOOPBACK 8u
#define HBA_PORTSTATE_DEGRADED 9u

typedef struct HBA_wwn {
    HBA_UINT8 wwn[8];
} HBA_WWN;

typedef struct HBA_fc4types {
    HBA_UINT8 bits[32];
} HBA_FC4TYPES;

/* Text members are fixed arrays that a vendor need not terminate. */
typedef struct HBA_AdapterAttributes {
    char Manufacturer[64];
    char SerialNumber[64];
    char Model[256];
    char ModelDescription[256];
    HBA_WWN NodeWWN;
    char NodeSymbolicName[256];
    char HardwareVersion[256];
    char DriverVersion[256];
    char OptionROMVersion[256];
    char FirmwareVersion[256];
    HBA_UINT32 VendorSpecificID;
    HBA_UINT32 NumberOfPorts;
    char DriverName[256];
} HBA_ADAPTERATTRIBUTES;

typedef struct HBA_PortAttributes {
    HBA_WWN NodeWWN;
    HBA_WWN PortWWN;
    HBA_UINT32 PortFcId;
    HBA_UINT32 PortType;
    HBA_PORTSTATE PortState;
    HBA_UINT32 PortSupportedClassofService;
    HBA_FC4TYPES PortSupportedFc4Types;
    HBA_FC4TYPES PortActiveFc4Types;
    char PortSymbolicName[256];
    char OSDeviceName[256];
    HBA_UINT32 PortSupportedSpeed;
    HBA_UINT32 PortSpeed;
    HBA_UINT32 PortMaxFrameSize;
    HBA_WWN FabricName;
    HBA_UINT32 NumberofDiscoveredPorts;
} HBA_PORTATTRIBUTES;

#ifdef __cplusplus
#define TYX_HBA_STATIC_ASSERT static_assert
#else
#define TYX_HBA_STATIC_ASSERT _Static_assert
#endif
/* The layout every vendor library compiled for this ABI uses. */
TYX_HBA_STATIC_ASSERT(sizeof(HBA_WWN) == 8, "HBA_WWN");
TYX_HBA_STATIC_ASSERT(sizeof(HBA_ADAPTERATTRIBUTES) == 2192, "adapter attributes");
TYX_HBA_STATIC_ASSERT(offsetof(HBA_ADAPTERATTRIBUTES, NumberOfPorts) == 1932, "NumberOfPorts");
TYX_HBA_STATIC_ASSERT(sizeof(HBA_PORTATTRIBUTES) == 632, "port attributes");
TYX_HBA_STATIC_ASSERT(offsetof(HBA_PORTATTRIBUTES, PortState) == 24, "PortState");
#undef TYX_HBA_STATIC_ASSERT

/* Records the common library only passes through: never read here. */
typedef struct HBA_PortStatistics HBA_PORTSTATISTICS;
typedef struct HBA_FcpTargetMapping HBA_FCPTARGETMAPPING;
typedef struct HBA_FcpBinding HBA_FCPBINDING;
typedef struct HBA_EventInfo HBA_EVENTINFO;
typedef struct HBA_MgmtInfo HBA_MGMTINFO;

/* The vendor entry points, in the order of the version 1 record; a null
 * member is a function the library does not offer. */
typedef struct HBA_EntryPoints {
    HBA_UINT32 (*GetVersionHandler)(void);
    HBA_STATUS (*LoadLibraryHandler)(void);
    HBA_STATUS (*FreeLibraryHandler)(void);
    HBA_UINT32 (*GetNumberOfAdaptersHandler)(void);
    HBA_STATUS (*GetAdapterNameHandler)(HBA_UINT32 adapterIndex, char* adapterName);
    HBA_HANDLE (*OpenAdapterHandler)(char* adapterName);
    void (*CloseAdapterHandler)(HBA_HANDLE handle);
    HBA_STATUS (*GetAdapterAttributesHandler)(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* attributes);
    HBA_STATUS (*GetAdapterPortAttributesHandler)
    (HBA_HANDLE handle, HBA_UINT32 portIndex, HBA_PORTATTRIBUTES* attributes);
    HBA_STATUS (*GetPortStatisticsHandler)
    (HBA_HANDLE handle, HBA_UINT32 portIndex, HBA_PORTSTATISTICS* statistics);
    HBA_STATUS (*GetDiscoveredPortAttributesHandler)
    (HBA_HANDLE handle, HBA_UINT32 portIndex, HBA_UINT32 discoveredPortIndex, HBA_PORTATTRIBUTES* attributes);
    HBA_STATUS (*GetPortAttributesByWWNHandler)
    (HBA_HANDLE handle, HBA_WWN portWWN, HBA_PORTATTRIBUTES* attributes);
    HBA_STATUS (*SendCTPassThruHandler)
    (HBA_HANDLE handle, void* request, HBA_UINT32 requestSize, void* response, HBA_UINT32 responseSize);
    void (*RefreshInformationHandler)(HBA_HANDLE handle);
    void (*ResetStatisticsHandler)(HBA_HANDLE handle, HBA_UINT32 portIndex);
    HBA_STATUS (*GetFcpTargetMappingHandler)(HBA_HANDLE handle, HBA_FCPTARGETMAPPING* mapping);
    HBA_STATUS (*GetFcpPersistentBindingHandler)(HBA_HANDLE handle, HBA_FCPBINDING* binding);
    HBA_STATUS (*GetEventBufferHandler)(HBA_HANDLE handle, HBA_EVENTINFO* events, HBA_UINT32* eventCount);
    HBA_STATUS (*SetRNIDMgmtInfoHandler)(HBA_HANDLE handle, HBA_MGMTINFO* info);
    HBA_STATUS (*GetRNIDMgmtInfoHandler)(HBA_HANDLE handle, HBA_MGMTINFO* info);
    HBA_STATUS (*SendRNIDHandler)
    (HBA_HANDLE handle, HBA_WWN wwn, HBA_UINT32 wwnType, void* response, HBA_UINT32* responseSize);
    HBA_STATUS (*ScsiInquiryHandler)
    (HBA_HANDLE handle, HBA_WWN portWWN, HBA_UINT64 lun, HBA_UINT8 evpd, HBA_UINT32 pageCode, void* response,
        HBA_UINT32 responseSize, void* sense, HBA_UINT32 senseSize);
    HBA_STATUS (*ReportLUNsHandler)
    (HBA_HANDLE handle, HBA_WWN portWWN, void* response, HBA_UINT32 responseSize, void* sense,
        HBA_UINT32 senseSize);
    HBA_STATUS (*ReadCapacityHandler)
    (HBA_HANDLE handle, HBA_WWN portWWN, HBA_UINT64 lun, void* response, HBA_UINT32 responseSize, void* sense,
        HBA_UINT32 senseSize);
} HBA_ENTRYPOINTS;

/* What a vendor library exports as "HBA_RegisterLibrary": fills the record,
 * 0 on success. libtyx looks it up in each library and never defines it. */
typedef HBA_STATUS (*HBA_RegisterLibraryFunc)(HBA_ENTRYPOINTS* entryPoints);

#define TYX_HBA_EXPORT __attribute__((visibility("default")))

/* The common library: every call comes from the Fibre Channel manager's
 * thread; the tables behind them take no lock. */

/* 1, the API version. */
TYX_HBA_EXPORT HBA_UINT32 HBA_GetVersion(void);
/* Reads the vendor-library list and loads its libraries: 0 when the list was
 * read, whatever loaded; 1 when it cannot be opened (nothing changes). */
TYX_HBA_EXPORT HBA_STATUS HBA_LoadLibrary(void);
/* Releases every loaded library; the last free function's result, or 0. */
TYX_HBA_EXPORT HBA_STATUS HBA_FreeLibrary(void);
/* Numbers the adapters of the loaded libraries afresh (at most 64), those of
 * the slots of the list read last only. */
TYX_HBA_EXPORT HBA_UINT32 HBA_GetNumberOfAdapters(void);
/* Copies the adapter's name into name (256 bytes); 6 for an index not below
 * the adapter count. */
TYX_HBA_EXPORT HBA_STATUS HBA_GetAdapterName(HBA_UINT32 adapterIndex, char* adapterName);
/* Opens the first counted adapter of that name: its handle, or 0. */
TYX_HBA_EXPORT HBA_HANDLE HBA_OpenAdapter(char* adapterName);
/* The handle's library index (always written) and, with 0, the vendor handle
 * of that library's last open; 3 for an index of 32 or more, 1 for a
 * library that is not loaded or a slot past the list read last. */
TYX_HBA_EXPORT HBA_STATUS HBA_CheckLibrary(
    HBA_HANDLE handle, HBA_UINT32* libraryIndex, HBA_HANDLE* vendorHandle);
/* The loader handle of the adapter's library, its path (256 bytes) and
 * vendor handle; null, copying nothing, for an index not below the count. */
TYX_HBA_EXPORT void* HBA_GetLibraryPath(HBA_UINT32 adapterIndex, char* libraryPath, HBA_HANDLE* vendorHandle);

/* Passed to the adapter's library with its stored vendor handle. Those with
 * a result give the handle check's failure unchanged, and 2 when the library
 * does not offer the function; those without one then do nothing. */
TYX_HBA_EXPORT void HBA_CloseAdapter(HBA_HANDLE handle);
TYX_HBA_EXPORT HBA_STATUS HBA_GetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* attributes);
TYX_HBA_EXPORT HBA_STATUS HBA_GetAdapterPortAttributes(
    HBA_HANDLE handle, HBA_UINT32 portIndex, HBA_PORTATTRIBUTES* attributes);
TYX_HBA_EXPORT HBA_STATUS HBA_GetPortStatistics(
    HBA_HANDLE handle, HBA_UINT32 portIndex, HBA_PORTSTATISTICS* statistics);
TYX_HBA_EXPORT HBA_STATUS HBA_GetDiscoveredPortAttributes(
    HBA_HANDLE handle, HBA_UINT32 portIndex, HBA_UINT32 discoveredPortIndex, HBA_PORTATTRIBUTES* attributes);
TYX_HBA_EXPORT HBA_STATUS HBA_GetPortAttributesByWWN(
    HBA_HANDLE handle, HBA_WWN portWWN, HBA_PORTATTRIBUTES* attributes);
TYX_HBA_EXPORT HBA_STATUS HBA_SendCTPassThru(
    HBA_HANDLE handle, void* request, HBA_UINT32 requestSize, void* response, HBA_UINT32 responseSize);
TYX_HBA_EXPORT HBA_STATUS HBA_GetEventBuffer(
    HBA_HANDLE handle, HBA_EVENTINFO* events, HBA_UINT32* eventCount);
TYX_HBA_EXPORT HBA_STATUS HBA_SetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO* info);
TYX_HBA_EXPORT HBA_STATUS HBA_GetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO* info);
TYX_HBA_EXPORT HBA_STATUS HBA_SendRNID(
    HBA_HANDLE handle, HBA_WWN wwn, HBA_UINT32 wwnType, void* response, HBA_UINT32* responseSize);
TYX_HBA_EXPORT void HBA_RefreshInformation(HBA_HANDLE handle);
TYX_HBA_EXPORT void HBA_ResetStatistics(HBA_HANDLE handle, HBA_UINT32 portIndex);
TYX_HBA_EXPORT HBA_STATUS HBA_GetFcpTargetMapping(HBA_HANDLE handle, HBA_FCPTARGETMAPPING* mapping);
TYX_HBA_EXPORT HBA_STATUS HBA_GetFcpPersistentBinding(HBA_HANDLE handle, HBA_FCPBINDING* binding);
TYX_HBA_EXPORT HBA_STATUS HBA_SendScsiInquiry(HBA_HANDLE handle, HBA_WWN portWWN, HBA_UINT64 lun,
    HBA_UINT8 evpd, HBA_UINT32 pageCode, void* response, HBA_UINT32 responseSize, void* sense,
    HBA_UINT32 senseSize);
TYX_HBA_EXPORT HBA_STATUS HBA_SendReportLUNs(HBA_HANDLE handle, HBA_WWN portWWN, void* response,
    HBA_UINT32 responseSize, void* sense, HBA_UINT32 senseSize);
TYX_HBA_EXPORT HBA_STATUS HBA_SendReadCapacity(HBA_HANDLE handle, HBA_WWN portWWN, HBA_UINT64 lun,
    void* response, HBA_UINT32 responseSize, void* sense, HBA_UINT32 senseSize);

#ifdef __cplusplus
}
#endif

#endif
