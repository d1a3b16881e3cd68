#include "hardware/tyxMockPhysLocInterface.h"

tyxMockPhysLocInterface* tyxMockPhysLocInterface::getInstance()
{
    // Held across both the read and the store below, so two threads arriving together cannot each
    // create an instance.
    std::lock_guard lock(getInterfaceLock());
    if (tyxMockPhysLocInterface* instance = getSetObjInstance(nullptr, false))
        return instance;
    // With true the helper stores the new pointer and returns that same pointer.
    return getSetObjInstance(new tyxMockPhysLocInterface, true);
}

bool tyxMockPhysLocInterface::Initialize()
{
    return true;
}

void tyxMockPhysLocInterface::UnInitialize() { }

std::string tyxMockPhysLocInterface::getPCIeSlotForIOSlot(std::string)
{
    return "0";
}

std::string tyxMockPhysLocInterface::getPhysLocForIOSlot(std::string)
{
    return tyx::physLocNotAvailable;
}

std::string tyxMockPhysLocInterface::getPhysLocForNetworkAdapter(std::string)
{
    return tyx::physLocNotAvailable;
}

std::string tyxMockPhysLocInterface::getPhysLocForChassisDriveSlot(std::string, int)
{
    return tyx::physLocNotAvailable;
}

std::string tyxMockPhysLocInterface::getPhysLocForExternalDrive(std::string)
{
    return tyx::physLocNotAvailable;
}

std::string tyxMockPhysLocInterface::getPhysLocForChassisStorageBackplane(std::string, int)
{
    return tyx::physLocNotAvailable;
}

int tyxMockPhysLocInterface::checkPCIDevicesLocatedInSameChassis(std::string, std::string)
{
    // Distinct from 0, which would claim that the devices sit in different chassis.
    return -3;
}

std::string tyxMockPhysLocInterface::getPhysLocLibraryName()
{
    return "Mock-PL library";
}

tyxMockPhysLocInterface* __tyxMockPhysLocInterface__getInstance()
{
    return tyxMockPhysLocInterface::getInstance();
}
