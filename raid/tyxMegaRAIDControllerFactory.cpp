#include "raid/tyxMegaRAIDControllerFactory.h"

#include "core/Log.h"
#include "raid/internal/MegaRAIDSeam.h"
#include "raid/tyxMegaRAIDController.h"
#include "raid/tyxStoreLibInterface.h"
#include "storage/tyxRegistryManager.h"

namespace {

constexpr const char* module = "LSI_FACTORY";
constexpr unsigned char megaRaidFamily = 2;

tyxMegaRAIDController* megaRaid(ItyxStorageController* controller)
{
    return static_cast<tyxMegaRAIDController*>(controller);
}

const tyxRegistryManager<ItyxStorageControllerFactory*> registration(
    tyxMegaRAIDControllerFactory::getInstance());

}  // namespace

struct MegaRAIDTestAccess {
    static void reset(tyxMegaRAIDControllerFactory& factory)
    {
        std::vector<ItyxStorageController*> listed;
        {
            std::lock_guard lock(factory._factoryMutex);
            listed.swap(factory._controllerList);
        }
        for (ItyxStorageController* controller : listed)
            controller->release();
        tyxMegaRAIDControllerFactory::isLSILibLoaded = false;
        tyxMegaRAIDController::isLSILibLoaded = false;
        tyxMegaRAIDController::isAENRegistered = false;
        tyxMegaRAIDController::totalLSICtrls = 0;
    }
};

namespace tyx {

void resetMegaRAIDForTest()
{
    MegaRAIDTestAccess::reset(*tyxMegaRAIDControllerFactory::getInstance());
}

}  // namespace tyx

tyxMegaRAIDControllerFactory* tyxMegaRAIDControllerFactory::getInstance()
{
    // On the heap and never destroyed: the library's event thread reaches
    // it until the process ends.
    static tyxMegaRAIDControllerFactory* instance = new tyxMegaRAIDControllerFactory;
    return instance;
}

std::vector<std::tuple<unsigned int, unsigned int>>&
tyxMegaRAIDControllerFactory::getSupportedControllerModels()
{
    static std::vector<std::tuple<unsigned int, unsigned int>> models;
    static bool filled = false;
    if (!filled) {
        models = { { 0x005D1000, 0x93631000 }, { 0x005D1000, 0 } };
        filled = true;
    }
    return models;
}

void tyxMegaRAIDControllerFactory::getControllers(std::vector<ItyxStorageController*>& out)
{
    out.clear();
    getControllers(megaRaidFamily, out);
}

void tyxMegaRAIDControllerFactory::shutdownFactory()
{
    tyxStorageControllerFactory::shutdownFactory();
    // A subscription outlives the controllers when ending it failed, or when
    // the live count and the list disagree; nothing may call in after stop.
    tyxMegaRAIDController::endSubscription();
}

void tyxMegaRAIDControllerFactory::resetControllerDetection()
{
    for (ItyxStorageController* controller : _controllerList)
        megaRaid(controller)->setDeviceDetected(false);
}

int tyxMegaRAIDControllerFactory::discoverControllers(std::vector<ItyxStorageController*>& out)
{
    TYX_LOG_DEBUG(module, "tyxMegaRAIDControllerFactory::discoverControllers");
    resetControllerDetection();
    std::vector<ItyxStorageController*> vanished;
    {
        std::lock_guard lock(_factoryMutex);
        TYX_LOG_DEBUG(module, "Discovering LSI MR controllers instances list");
        tyxStoreLibInterface* binding = tyxStoreLibInterface::getInstance();
        if (!isLSILibLoaded) {
            if (!binding->tyxStoreInit()) {
                TYX_LOG_DEBUG(module, "Issue occurred in discovering LSI MR inventory.");
                return -1;
            }
            binding->cacheBuild("All");
            isLSILibLoaded = true;
        } else if (_controllerList.empty()) {
            // The controllers' own discoveries refresh the controller cache
            // this reads; with none listed (every controller went) nothing
            // would, and controllers that come later would never be seen.
            binding->cacheBuild("CTRL_EVENT");
        }
        auto create = [&](const tyxStoreLibInterface::CTRL_INFO& row) {
            auto* controller = new tyxMegaRAIDController;
            controller->setControllerId(row.controllerId);
            controller->setDeviceName(row.serialNumber);
            controller->setDeviceDetected(true);
            _controllerList.push_back(controller);
        };
        std::vector<tyxStoreLibInterface::CTRL_INFO> collection = binding->getControllerCollection();
        if (_controllerList.empty()) {
            TYX_LOG_DEBUG(module, "First inventory build");
            for (const auto& row : collection) {
                TYX_LOG_DEBUG(module, "discoverControllers ID = %d SN = %s",
                    static_cast<int>(row.controllerId), row.serialNumber.c_str());
                create(row);
            }
        } else {
            for (const auto& row : collection) {
                TYX_LOG_DEBUG(module, "discoverControllers ID = %d SN = %s",
                    static_cast<int>(row.controllerId), row.serialNumber.c_str());
                // One row, one object: an object matched in this pass is not
                // matched again, so rows sharing a serial number (or having
                // none) keep an object each. Among those, the object of the
                // row's own id comes first: a twin that stays keeps its object.
                tyxMegaRAIDController* match = nullptr;
                for (ItyxStorageController* listed : _controllerList) {
                    tyxMegaRAIDController* candidate = megaRaid(listed);
                    if (candidate->getDeviceDetected() || candidate->getDeviceName() != row.serialNumber)
                        continue;
                    if (match == nullptr)
                        match = candidate;
                    if (candidate->getControllerId() == row.controllerId) {
                        match = candidate;
                        break;
                    }
                }
                if (match != nullptr) {
                    match->setDeviceDetected(true);
                    TYX_LOG_DEBUG(module, "Controller instance exists in inventory.");
                } else {
                    create(row);
                }
            }
            std::erase_if(_controllerList, [&](ItyxStorageController* listed) {
                if (megaRaid(listed)->getDeviceDetected())
                    return false;
                vanished.push_back(listed);
                return true;
            });
        }
        TYX_LOG_DEBUG(module, "size of _controllerList is %zu", _controllerList.size());
        out = _controllerList;
        for (ItyxStorageController* controller : out)
            controller->addRef();
    }
    // Never under the factory mutex: the last removal ends the event
    // subscription, which waits for callbacks that take that mutex.
    for (ItyxStorageController* controller : vanished) {
        controller->addRef();
        controller->processDeviceRemoval();
        controller->release();
    }
    return 0;
}
