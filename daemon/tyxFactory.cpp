#include "daemon/tyxFactory.h"

#include "daemon/internal/FactorySeam.h"
#include "resources/FCResourceManager.h"
#include "resources/HostResourceManager.h"
#include "resources/NICResourceManager.h"
#include "storage/SASResourceManager.h"

namespace {

constexpr int managerCount = 4;

// Constant-initialised, so it is valid before any load-time code runs.
constinit tyxResourceManager* managers[managerCount] = {};

// Creates the singletons in the order host, storage, Ethernet, Fibre
// Channel and files them under their module ids.
bool fillTable()
{
    managers[1] = HostResourceManager::getInstance();
    managers[2] = SASResourceManager::getInstance();
    managers[3] = NICResourceManager::getInstance();
    managers[0] = FCResourceManager::getInstance();
    return true;
}

[[maybe_unused]] const bool tableFilled = fillTable();

}  // namespace

tyxResourceManager* tyxFactory::createInstance(int id)
{
    if (id < 0 || id >= managerCount)
        return nullptr;
    return managers[id];
}

namespace tyx {

tyxResourceManager* setFactoryManagerForTest(int id, tyxResourceManager* manager)
{
    if (id < 0 || id >= managerCount)
        return nullptr;
    tyxResourceManager* previous = managers[id];
    managers[id] = manager;
    return previous;
}

}  // namespace tyx
