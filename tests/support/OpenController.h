#pragma once

#include "storage/tyxStorageController.h"

namespace tyx::test {

// A controller class with the base's state in reach of the test.
template <typename Controller> class OpenController : public Controller {
public:
    using Controller::Controller;

    using Controller::controllerFlags;
    using Controller::controllerInventory;
    using Controller::controllerMutex;
    using Controller::lastControllerEvent;
    using Controller::logicalDiskInventory;
    using Controller::physicalDrivesInventory;
    using Controller::prevControllerInventory;
    using Controller::prevPhysicalDrivesInventory;
    using Controller::storageEnclosureInventory;
};

// Releases the creator's reference when the test ends.
struct Released {
    void operator()(ItyxStorageController* controller) const { controller->release(); }
};

}  // namespace tyx::test
