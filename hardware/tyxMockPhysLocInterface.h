#pragma once

#include <mutex>
#include <string>

#include "hardware/tyxPhysLocInterface.h"

// The fallback provider, for platforms without a location library and for
// a platform whose library could not be loaded: no code is ever available.
// Its answers are fixed, whatever the arguments, and it logs nothing.
class tyxMockPhysLocInterface : public tyxPhysLocInterface {
public:
    // The one instance, created on the first call; never freed.
    static tyxMockPhysLocInterface* getInstance();

    // true; nothing is loaded.
    bool Initialize() override;
    void UnInitialize() override;
    // "0".
    std::string getPCIeSlotForIOSlot(std::string pci) override;
    // "FFFFFFFFFFFFFFFF" from each code getter.
    std::string getPhysLocForIOSlot(std::string pci) override;
    std::string getPhysLocForNetworkAdapter(std::string pci) override;
    std::string getPhysLocForChassisDriveSlot(std::string pci, int bay) override;
    std::string getPhysLocForExternalDrive(std::string pci) override;
    std::string getPhysLocForChassisStorageBackplane(std::string pci, int box) override;
    // -3: it cannot tell.
    int checkPCIDevicesLocatedInSameChassis(std::string pciA, std::string pciB) override;
    // "Mock-PL library".
    std::string getPhysLocLibraryName() override;

private:
    tyxMockPhysLocInterface() = default;

    // Reads the instance pointer, or sets it when `set`.
    static tyxMockPhysLocInterface* getSetObjInstance(tyxMockPhysLocInterface* instance, bool set)
    {
        static tyxMockPhysLocInterface* objInstance = nullptr;
        if (set)
            objInstance = instance;
        return objInstance;
    }

    // Guards the creation of the instance.
    static std::mutex& getInterfaceLock()
    {
        static std::mutex interfaceLock;
        return interfaceLock;
    }
};

// Exported for the factory: tyxMockPhysLocInterface::getInstance().
extern "C" tyxMockPhysLocInterface* __tyxMockPhysLocInterface__getInstance();
