#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "hardware/tyxPhysLocInterface.h"
#include "platform/loc/loc.h"

namespace tyx {
class DynamicLoader;
}

// Everything in which the platform providers differ.
struct tyxPhysLocPlatform {
    const char* libraryName;
    const char* moduleTag;
    // Numeric fields of the platform's GeoID; a GeoID of any other count fails a request.
    std::size_t geoIDFieldCount;
    // The record byte that takes each GeoID field, in field order.
    std::size_t fieldOffsets[4];
    loc_type_t ioSlotType;  // also any network adapter that is not embedded
    loc_type_t embeddedNetworkType;
    loc_type_t driveBayType;
    loc_type_t externalDriveType;
    loc_type_t backplaneType;
    int firstDriveBay;
    int lastDriveBay;
    // A drive bay's extra text: the slot field the bay number replaced, or
    // else an empty text (so the extra byte becomes 0).
    bool driveBaySendsSlotField;
    // A backplane's box number must lie in [firstBox, lastBox] and goes as
    // the extra text; else the box is not used and the extra is "NA".
    bool backplaneSendsBox;
    int firstBox;
    int lastBox;
};

// The platform providers' shared implementation: checks the PCI address,
// fetches the slot's GeoID fields, fills the location library's request
// record for the kind of unit and prints the library's code.
//
// Getters and physlocEncode may run on any number of threads at once; the
// library runs without a lock held. Initialize and UnInitialize take the
// class's interfaceLock.
class tyxPlatformPhysLocInterface : public tyxPhysLocInterface {
public:
    // Loads getPhysLocLibraryName() and finds "loc_init_data" and
    // "loc_encode"; on a failure the library is closed again and false returned.
    bool Initialize() override;
    // Closes the library and forgets both entry points.
    void UnInitialize() override;
    std::string getPCIeSlotForIOSlot(std::string pci) override;
    std::string getPhysLocForIOSlot(std::string pci) override;
    std::string getPhysLocForNetworkAdapter(std::string pci) override;
    std::string getPhysLocForChassisDriveSlot(std::string pci, int bay) override;
    std::string getPhysLocForExternalDrive(std::string pci) override;
    std::string getPhysLocForChassisStorageBackplane(std::string pci, int box) override;
    int checkPCIDevicesLocatedInSameChassis(std::string pciA, std::string pciB) override;
    std::string getPhysLocLibraryName() override;

    // Has the library encode geoParts (the GeoID fields, as the getter
    // altered them), type and extra (a decimal text, "NA" for none); pci
    // only names the request in the log. The code text, or
    // "FFFFFFFFFFFFFFFF" on failure. When rtn is given it receives 0 on
    // success, 1 for a wrong number of fields, the library's failure code,
    // or notLoadedResult when no library is loaded.
    virtual std::string physlocEncode(std::string pci, std::vector<std::string> geoParts, loc_type_t type,
        loc_rtn_t* rtn, std::string extra);

    static constexpr loc_rtn_t notLoadedResult = 0xFFFFFFFF;

protected:
    tyxPlatformPhysLocInterface(const tyxPhysLocPlatform& platform, std::mutex& classLock);

    loc_init_data_fn initDataFn = nullptr;
    loc_encode_fn encodeFn = nullptr;

private:
    // False, after the debug line naming the controller ("I/O", "Storage",
    // "Network"), when pci is not a PCI address text.
    bool checkPci(const std::string& pci, const char* controller);
    // The GeoID fields of pci, when there are as many as the platform has;
    // else false after the split-size line naming the unit.
    bool unitFields(const std::string& pci, const char* unit, std::vector<std::string>& fields);
    void* findSymbol(tyx::DynamicLoader& loader, const char* name);
    // Called with classLock held.
    void closeLibrary(tyx::DynamicLoader& loader);
    std::vector<std::string> geoIDFields(const std::string& pci);

    const tyxPhysLocPlatform& platform;
    // The provider class's interfaceLock; guards initialized, libHandle and
    // the two entry points.
    std::mutex& classLock;
};

// A platform provider class with its own singleton: objInstance and
// interfaceLock are class-wide, one pair for each Provider class.
template <typename Provider> class tyxPlatformPhysLocProvider : public tyxPlatformPhysLocInterface {
public:
    // The one instance, created on the first call under interfaceLock; never freed.
    static Provider* getInstance();

protected:
    explicit tyxPlatformPhysLocProvider(const tyxPhysLocPlatform& platform)
        : tyxPlatformPhysLocInterface(platform, interfaceLock)
    {
    }

private:
    static Provider* objInstance;
    // Guards getInstance, Initialize and UnInitialize; taken after the factory's lock.
    static std::mutex interfaceLock;
};
