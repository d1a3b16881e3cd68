/*
 * Runs the MegaRAID factory on a simulated library and reads back the results. Construction resets
 * shared state, loads a scenario and does one storage rebuild; tests then fire changes and query
 * the controllers. Each query lists the controllers anew, holds them while it reads, and returns
 * copies that remain usable after the hold ends.
 */
#include "tests/raid/MegaRaidStack.h"

#include <gtest/gtest.h>

#include "raid/internal/MegaRAIDSeam.h"
#include "raid/tyxMegaRAIDControllerFactory.h"
#include "storage/ItyxStorageController.h"
#include "storage/SASResourceManager.h"

namespace tyx::test {

namespace {

tyxMegaRAIDControllerFactory& factory()
{
    return *tyxMegaRAIDControllerFactory::getInstance();
}

}  // namespace

MegaRaidStack::MegaRaidStack(const std::string& scenario)
{
    resetMegaRAIDForTest();
    resetStorageManagerForTest();
    sim.control(scenario);
    rebuild();
    // Discards the requests raised by the first rebuild, so a test sees only its own. Events are
    // not skipped: seen is still 0, so the first newIds includes any delivered during
    // construction.
    requests();
}

MegaRaidStack::~MegaRaidStack()
{
    // The order matters: shutdown ends the subscription, waitIdle lets running callbacks finish,
    // and only then is the state they may use reset.
    factory().shutdownFactory();
    sim.waitIdle();
    resetMegaRAIDForTest();
    resetStorageManagerForTest();
}

void MegaRaidStack::rebuild()
{
    SASResourceManager::getInstance()->cacheBuild();
}

void MegaRaidStack::fire(const std::string& lines)
{
    sim.control(lines);
    EXPECT_TRUE(sim.waitIdle()) << lines;
}

std::vector<int> MegaRaidStack::newIds()
{
    std::vector<int> all = events.ids();
    // With seen at 3 and five ids captured, the last two are returned. The min keeps the start
    // within the list if the capture has become shorter.
    std::vector<int> fresh(all.begin() + static_cast<long>(std::min(seen, all.size())), all.end());
    seen = all.size();
    return fresh;
}

Json::Value MegaRaidStack::lastEvent()
{
    std::vector<Json::Value> all = events.events();
    return all.empty() ? Json::Value() : all.back();
}

std::vector<tyxDiskInfo> MegaRaidStack::drives(const std::string& serial)
{
    tyx::HeldControllers held;
    factory().getControllers(2, held.list());
    std::vector<tyxDiskInfo> found;
    for (ItyxStorageController* listed : held.list())
        for (const tyxDiskInfo& drive : listed->getPhysicalDrivesInventory())
            if (drive.getSerialNumber() == serial)
                found.push_back(drive);
    return found;
}

tyxDiskInfo MegaRaidStack::drive(const std::string& serial)
{
    std::vector<tyxDiskInfo> found = drives(serial);
    // None or several is a test failure, but the call still returns a record, empty or the first
    // found, so the test can go on.
    EXPECT_EQ(found.size(), 1u) << serial;
    return found.empty() ? tyxDiskInfo() : found.front();
}

tyxLogicalDiskInfo MegaRaidStack::volume(size_t controller, const std::string& id)
{
    tyx::HeldControllers held;
    factory().getControllers(2, held.list());
    if (controller < held.list().size())
        for (const tyxLogicalDiskInfo& volume : held.list()[controller]->getLogicalDiskInventory())
            if (volume.getLogicalDiskID() == id)
                return volume;
    ADD_FAILURE() << "no volume " << id << " on controller " << controller;
    return {};
}

tyxStorageControllerInfo MegaRaidStack::controller(size_t index)
{
    tyx::HeldControllers held;
    factory().getControllers(2, held.list());
    if (index < held.list().size())
        return held.list()[index]->getInventory();
    ADD_FAILURE() << "no controller " << index;
    return {};
}

size_t MegaRaidStack::driveCount(size_t controller)
{
    tyx::HeldControllers held;
    factory().getControllers(2, held.list());
    // Unlike controller(), an index past the list gives 0 without a failure.
    return controller < held.list().size() ? held.list()[controller]->getPhysicalDrivesInventory().size() : 0;
}

std::vector<int> MegaRaidStack::referenceCounts()
{
    tyx::HeldControllers held;
    factory().getControllers(2, held.list());
    std::vector<int> counts;
    // Listing adds one reference to each object, so a count of 2 read here is reported as 1.
    for (ItyxStorageController* listed : held.list())
        counts.push_back(listed->referenceCount() - 1);  // less the one held here
    return counts;
}

}  // namespace tyx::test
