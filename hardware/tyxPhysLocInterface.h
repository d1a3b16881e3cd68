#pragma once

#include <string>

// A physical-location provider: turns the PCI address of a unit's
// controller ("%04x:%02x:%02x.%x", e.g. 0000:5e:00.1), with a bay or box
// number where one controller serves several places, into the unit's
// location code. A code is always 16 upper-case hexadecimal digits;
// "FFFFFFFFFFFFFFFF" means that none is available and is what every getter
// returns on every failure. No operation throws; failures are logged as
// debug lines by the provider.
//
// Callers get the provider of their platform from tyxPhysLocFactory and
// never free it.

namespace tyx {
// The code text that means that no code is available.
inline constexpr const char* physLocNotAvailable = "FFFFFFFFFFFFFFFF";
}  // namespace tyx

class tyxPhysLocInterface {
public:
    // Makes the provider ready (loads its platform library); true when
    // ready, at once when it already is.
    virtual bool Initialize() = 0;
    // Releases what Initialize acquired.
    virtual void UnInitialize() = 0;
    // The I/O slot holding the device at pci, as the two digits of its
    // GeoID's slot field ("03"); "0" when it cannot be told.
    virtual std::string getPCIeSlotForIOSlot(std::string pci) = 0;
    // The code of the adapter in an I/O slot.
    virtual std::string getPhysLocForIOSlot(std::string pci) = 0;
    // The code of a network adapter, embedded or in a slot.
    virtual std::string getPhysLocForNetworkAdapter(std::string pci) = 0;
    // The code of internal drive bay `bay` behind the storage controller at pci.
    virtual std::string getPhysLocForChassisDriveSlot(std::string pci, int bay) = 0;
    // The code of a drive attached outside the chassis to the storage controller at pci.
    virtual std::string getPhysLocForExternalDrive(std::string pci) = 0;
    // The code of storage backplane `box` connected to the storage controller at pci.
    virtual std::string getPhysLocForChassisStorageBackplane(std::string pci, int box) = 0;
    // 1 when both devices sit in the same chassis, 0 when not, -1 when a PCI
    // text is invalid, -2 when a GeoID is missing or malformed, -3 when the
    // provider cannot tell.
    virtual int checkPCIDevicesLocatedInSameChassis(std::string pciA, std::string pciB) = 0;
    // Does nothing; in particular it leaves the library loaded.
    virtual ~tyxPhysLocInterface() { }
    // The file name of the library that Initialize loads.
    virtual std::string getPhysLocLibraryName() = 0;

protected:
    tyxPhysLocInterface() = default;
    tyxPhysLocInterface(const tyxPhysLocInterface&) = delete;
    tyxPhysLocInterface& operator=(const tyxPhysLocInterface&) = delete;

    // The platform library is loaded and both of its entry points were found.
    bool initialized = false;
    // The loaded library, null whenever none is.
    void* libHandle = nullptr;
};
