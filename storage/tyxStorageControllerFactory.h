#pragma once

#include <sys/stat.h>

#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "storage/ItyxStorageControllerFactory.h"

// The generic controller factory: finds controllers in /sys/class/scsi_host
// (the hosts of one PCI function make one controller, claimed by the
// registered driver classes or else by the generic class), keeps them in a
// list with one reference per entry, hands them out, removes those whose
// hosts are gone, and notices topology changes by two directories' times
// and entry names.
// Also the base of the driver factories, which inherit the list, its
// hand-out, shutdown and deletion and replace the rest.
//
// Nothing in libtyx creates or registers it.
class tyxStorageControllerFactory : public ItyxStorageControllerFactory {
public:
    // The process-wide instance, made on the first call. No caller in the
    // daemon.
    static tyxStorageControllerFactory* getInstance();

    tyxStorageControllerFactory() = default;
    // Frees the list's storage only: the listed controllers are neither
    // released nor deleted.
    ~tyxStorageControllerFactory() = default;
    tyxStorageControllerFactory(const tyxStorageControllerFactory&) = delete;
    tyxStorageControllerFactory& operator=(const tyxStorageControllerFactory&) = delete;

    // Brings the list up to date with /sys/class/scsi_host under the
    // factory mutex (claims, ports, removals; a push request when a
    // controller came or went) and replaces out with the list, one
    // reference each for the caller. 0. On the storage worker.
    int discoverControllers(std::vector<ItyxStorageController*>& out) override;
    // Under the factory mutex.
    void getControllers(unsigned char familyMask, std::vector<ItyxStorageController*>& out) override;
    // Takes the whole list under the factory mutex and empties it; then,
    // with the mutex released (a driver's last removal may wait for threads
    // that take it), disables the events of and removes each controller not
    // yet removed, and releases the list's reference on each removed one.
    void shutdownFactory() override;
    // Invalidates the storage cache when the modification or status-change
    // time (whole seconds) or the sorted entry names of /sys/class/scsi_host
    // or /sys/class/scsi_device differ from those saved by an earlier poll;
    // the first successful look at each only saves, a failed one keeps what
    // was saved. No lock; on the storage worker.
    void poll() override;
    // Takes the matching controllers out of the list under the factory
    // mutex; releases their references after unlocking.
    void deleteControllers(unsigned char familyMask) override;
    // Always empty: the generic factory claims no model for itself.
    std::vector<std::tuple<unsigned int, unsigned int>>& getSupportedControllerModels() override;

    // The first listed controller that isMatchingController finds (removed
    // ones included), or null; no reference is taken. The caller holds the
    // factory mutex.
    ItyxStorageController* FindExistingController(
        unsigned int chipsetID, unsigned int boardID, const char* pciLocation, const char* hostPath);

protected:
    // One reference per entry, in order of creation; under _factoryMutex.
    std::vector<ItyxStorageController*> _controllerList;
    std::recursive_mutex _factoryMutex;
    // What poll last saw of the two class directories; zero, or no names,
    // until then.
    struct stat scsiHostStatus { };
    struct stat scsiDeviceStatus { };
    std::optional<std::vector<std::string>> scsiHostNames;
    std::optional<std::vector<std::string>> scsiDeviceNames;

private:
    // Gives the host entry of /sys/class/scsi_host to its controller, or to
    // a newly claimed one; true when no object existed for its PCI function.
    bool assignHost(const char* entry);
};
