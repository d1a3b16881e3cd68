/*
 * Answers location lookups from two maps that a test fills, one keyed by PCI address and one by
 * address and bay, with one mutex guarding both maps and the query log; the constructor installs
 * the object as the process's provider and the destructor clears that slot.
 */
#include "tests/support/FakePhysLoc.h"

#include "hardware/internal/PhysLocSeam.h"

namespace tyx::test {

FakePhysLocProvider::FakePhysLocProvider()
{
    setPhysLocInterfaceForTest(this);
}

FakePhysLocProvider::~FakePhysLocProvider()
{
    setPhysLocInterfaceForTest(nullptr);
}

void FakePhysLocProvider::slot(const std::string& pci, const std::string& code)
{
    std::lock_guard lock(mutex);
    slots[pci] = code;
}

void FakePhysLocProvider::bay(const std::string& pci, int bay, const std::string& code)
{
    std::lock_guard lock(mutex);
    bays[{ pci, bay }] = code;
}

std::string FakePhysLocProvider::getPhysLocForIOSlot(std::string pci)
{
    std::lock_guard lock(mutex);
    auto found = slots.find(pci);
    return found == slots.end() ? physLocNotAvailable : found->second;
}

std::vector<std::pair<std::string, int>> FakePhysLocProvider::bayQueries()
{
    std::lock_guard lock(mutex);
    return asked;
}

std::string FakePhysLocProvider::getPhysLocForChassisDriveSlot(std::string pci, int bay)
{
    std::lock_guard lock(mutex);
    // Logged before the lookup, so bayQueries() also shows pairs that had no code, and repeated
    // questions appear once per call.
    asked.emplace_back(pci, bay);
    auto found = bays.find({ pci, bay });
    return found == bays.end() ? physLocNotAvailable : found->second;
}

}  // namespace tyx::test
