#pragma once

#include <tuple>
#include <vector>

#include "storage/tyxStorageControllerFactory.h"

class tyxMegaRAIDController;

// The controller factory of MegaRAID controllers: one tyxMegaRAIDController
// for each controller the management library reports, keyed by serial
// number; objects of controllers no longer reported are removed. Registered
// in the factory registry when libtyx loads; never destroyed.
class tyxMegaRAIDControllerFactory : public tyxStorageControllerFactory {
public:
    static tyxMegaRAIDControllerFactory* getInstance();

    // Brings the controller list up to date with the binding's controller
    // cache and hands it out with one reference each; 0, or -1 when the
    // library cannot be initialised (out untouched, nothing created or
    // removed). Removals run after the factory mutex is released. Worker.
    int discoverControllers(std::vector<ItyxStorageController*>& out) override;
    // MegaRAID changes arrive as events: nothing to look for.
    void poll() override { }
    // The generic shutdown (every controller removed, the last ending the
    // event subscription), then the subscription ended if it is still in
    // place: after the stop no callback may reach the daemon's objects.
    // Worker thread, no lock held.
    void shutdownFactory() override;
    // (0x005D1000, 0x93631000) and (0x005D1000, any board).
    std::vector<std::tuple<unsigned int, unsigned int>>& getSupportedControllerModels() override;
    // The MegaRAID family's controllers, one reference each.
    virtual void getControllers(std::vector<ItyxStorageController*>& out);
    using tyxStorageControllerFactory::getControllers;
    // Marks every listed controller not detected; no lock (worker).
    void resetControllerDetection();

    static constinit inline bool isLSILibLoaded = false;

private:
    tyxMegaRAIDControllerFactory() = default;
    friend struct MegaRAIDTestAccess;
};
