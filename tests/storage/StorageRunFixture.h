#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "daemon/JsonText.h"
#include "storage/SASResourceManager.h"
#include "storage/internal/RegistrySeam.h"
#include "storage/internal/StorageFactorySeam.h"
#include "storage/internal/StorageManagerSeam.h"
#include "storage/tyxStorageControllerFactory.h"
#include "tests/support/ConfigOverride.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakePhysLoc.h"
#include "tests/support/FakeScsiDevice.h"
#include "tests/support/FakeScsiTopology.h"
#include "tests/support/FakeStorage.h"
#include "tests/support/FakeSysfsTree.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StorageEventCapture.h"
#include "tests/support/Waiting.h"

namespace tyx::test {

// Each read of the real-time clock stands for a whole wait step of 10
// seconds, so every wait that times out is followed by a poll.
class TickingClock : public FakeClock {
public:
    using FakeClock::FakeClock;
    bool realTime(timespec& time) override
    {
        if (!FakeClock::realTime(time))
            return false;
        set(time.tv_sec + 10);
        return true;
    }
};

// The generic factory, registered only here, under the storage manager's
// worker over a fake SCSI topology, with the event road to the RMC.
class StorageWorkerRun : public ::testing::Test {
protected:
    using ClassEntry = _TYX_STORAGE_CONTROLLER_CLASS_METADATA;
    static constexpr std::time_t start = 1700000000;

    // The driver classes the factory offers controllers to, a rebuild an
    // hour apart and worker waits of 20 ms.
    void startRun(std::vector<ClassEntry> classes)
    {
        tyx::resetStorageManagerForTest();
        tyx::resetGenericFactoryForTest();
        // Two members: a configuration of one takes every default (30 s).
        config.set(R"({"CacheRefreshInSeconds":{"StorageControllers":"3600"},"LoggingLevel":"Info"})");
        replacedClasses = tyx::swapRegistryForTest<ClassEntry>(std::move(classes));
        tyx::setStorageWaitOverride(std::chrono::milliseconds(20));
    }
    void TearDown() override
    {
        stopWorker();
        tyx::setStorageWaitOverride(std::chrono::milliseconds(0));
        tyx::swapRegistryForTest<ClassEntry>(std::move(replacedClasses));
        config.restore();
        tyx::resetGenericFactoryForTest();
        tyx::resetStorageManagerForTest();
    }
    void startWorker()
    {
        worker = std::thread([this] { manager.init(); });
    }
    void stopWorker()
    {
        if (!worker.joinable())
            return;
        manager.stopResourceManagerJob();
        worker.join();
    }
    bool eventsReach(size_t count)
    {
        return eventually([&] { return events.ids().size() >= count; });
    }
    // The inventory objects of a storage type, as compact texts.
    std::vector<std::string> section(int type)
    {
        std::vector<Json::Value> list;
        manager.getInventoryJsonObject2(type, list);
        std::vector<std::string> texts;
        for (const auto& object : list)
            texts.push_back(tyx::compactJsonText(object));
        return texts;
    }

    LogCapture log { "Info", false };
    TickingClock clock { start };
    FakeSysfsTree tree;
    FakeScsiTopology topology { tree };
    FakeScsiDevice device;
    FakePhysLocProvider locations;
    StorageEventCapture events;
    tyxStorageControllerFactory factory;
    StorageFactoryRegistry registry { { &factory } };
    SASResourceManager manager;

private:
    std::thread worker;
    ConfigOverride config;
    std::vector<ClassEntry> replacedClasses;
};

}  // namespace tyx::test
