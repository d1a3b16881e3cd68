#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "hardware/tyxPhysLocInterface.h"

namespace tyx::test {

// The process's location provider for the life of the object: it answers
// the codes a test gave it for a PCI address (an I/O slot) or for a bay
// behind a controller, and "FFFFFFFFFFFFFFFF" for anything else. Its
// answers may be read from other threads.
class FakePhysLocProvider : public tyxPhysLocInterface {
public:
    FakePhysLocProvider();
    ~FakePhysLocProvider() override;

    void slot(const std::string& pci, const std::string& code);
    void bay(const std::string& pci, int bay, const std::string& code);
    // The (PCI address, bay) pairs asked so far.
    std::vector<std::pair<std::string, int>> bayQueries();

    bool Initialize() override { return true; }
    void UnInitialize() override { }
    std::string getPCIeSlotForIOSlot(std::string) override { return "0"; }
    std::string getPhysLocForIOSlot(std::string pci) override;
    std::string getPhysLocForNetworkAdapter(std::string pci) override { return getPhysLocForIOSlot(pci); }
    std::string getPhysLocForChassisDriveSlot(std::string pci, int bay) override;
    std::string getPhysLocForExternalDrive(std::string) override { return physLocNotAvailable; }
    std::string getPhysLocForChassisStorageBackplane(std::string, int) override
    {
        return physLocNotAvailable;
    }
    int checkPCIDevicesLocatedInSameChassis(std::string, std::string) override { return -3; }
    std::string getPhysLocLibraryName() override { return "fake"; }

private:
    std::mutex mutex;
    std::map<std::string, std::string> slots;
    std::map<std::pair<std::string, int>, std::string> bays;
    std::vector<std::pair<std::string, int>> asked;
};

}  // namespace tyx::test
