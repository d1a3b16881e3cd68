#include "storage/tyxStorageControllerFactory.h"

#include "core/Log.h"

namespace {

constexpr const char* moduleTag = "STOR_FACT";

}  // namespace

int tyxStorageControllerFactory::discoverControllers(std::vector<ItyxStorageController*>&)
{
    return 0;
}

void tyxStorageControllerFactory::getControllers(unsigned char familyMask, std::vector<ItyxStorageController*>& out)
{
    std::lock_guard lock(_factoryMutex);
    out.clear();
    for (ItyxStorageController* controller : _controllerList) {
        if ((controller->getFamilyFlags() & familyMask) == 0)
            continue;
        controller->addRef();
        out.push_back(controller);
    }
}

void tyxStorageControllerFactory::shutdownFactory()
{
    TYX_LOG_DEBUG(moduleTag, "Initiating shutdown sequence.");
    // The list's references pass to the copy.
    std::vector<ItyxStorageController*> listed;
    {
        std::lock_guard lock(_factoryMutex);
        listed.swap(_controllerList);
    }
    for (ItyxStorageController* controller : listed) {
        if (controller->isRemoved()) {
            controller->release();
            continue;
        }
        controller->disableEvents();
        controller->processDeviceRemoval();
    }
}

void tyxStorageControllerFactory::poll() { }

void tyxStorageControllerFactory::deleteControllers(unsigned char familyMask)
{
    std::vector<ItyxStorageController*> taken;
    {
        std::lock_guard lock(_factoryMutex);
        std::erase_if(_controllerList, [&](ItyxStorageController* controller) {
            if ((controller->getFamilyFlags() & familyMask) == 0)
                return false;
            taken.push_back(controller);
            return true;
        });
    }
    for (ItyxStorageController* controller : taken)
        controller->release();
}

std::vector<std::tuple<unsigned int, unsigned int>>& tyxStorageControllerFactory::getSupportedControllerModels()
{
    static std::vector<std::tuple<unsigned int, unsigned int>> none;
    return none;
}
