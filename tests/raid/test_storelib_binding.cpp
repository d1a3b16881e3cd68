// The binding against the simulated library, loaded with dlopen by its bare
// name as in the daemon: initialisation, the controller list, the queries
// and the caches, with commands failing where the library may fail them.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "core/internal/ClockSeam.h"
#include "raid/internal/StoreLibSeam.h"
#include "raid/tyxStoreLibInterface.h"
#include "tests/raid/StoreLibSim.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ForwardingLoader.h"
#include "tests/support/LogCapture.h"

namespace {

using tyx::test::CountingLoader;
using tyx::test::StoreLibSim;
using tyx::test::twoControllers;

class Binding : public testing::Test {
protected:
    tyx::test::LogCapture log { "Info", true };
    StoreLibSim sim;
    tyxStoreLibInterface& binding = *tyxStoreLibInterface::getInstance();

    void initialise(const char* scenario = twoControllers)
    {
        sim.control(scenario);
        ASSERT_TRUE(binding.tyxStoreInit());
        binding.cacheBuild("All");
    }
};

TEST_F(Binding, AbsentLibraryIsFinal)
{
    CountingLoader loader;
    loader.failOpen = true;
    EXPECT_FALSE(binding.tyxStoreInit());
    EXPECT_FALSE(binding.tyxStoreInit());
    EXPECT_EQ(loader.opens, 1);
    EXPECT_EQ(log.count("Failed to load library for monitoring MegaRAID devices."), 1u);
    EXPECT_TRUE(
        log.contains("Error occurred while loading MegaRAID lib dlerror = libstorelib.so: cannot open"));
}

TEST_F(Binding, MissingEntryPointIsLookedUpAgain)
{
    CountingLoader loader;
    loader.hideEntry = true;
    EXPECT_FALSE(binding.tyxStoreInit());
    EXPECT_FALSE(binding.tyxStoreInit());
    EXPECT_EQ(log.count("Unable to get Entry Point function address Exiting."), 2u);
    sim.control(twoControllers);
    loader.hideEntry = false;
    EXPECT_TRUE(binding.tyxStoreInit());
    EXPECT_EQ(loader.lastFile(), "libstorelib.so");
    EXPECT_EQ(loader.lastFlags(), RTLD_LAZY);
}

TEST_F(Binding, FailedInitialiseIsRunAgainWithoutReloading)
{
    CountingLoader loader;
    sim.control(twoControllers);
    sim.control("fail type=0 cmd=0 status=0x8002 count=2");
    EXPECT_FALSE(binding.tyxStoreInit());
    EXPECT_TRUE(log.contains("InitializeLibraryMR failed _FAILED"));
    EXPECT_TRUE(log.contains("InitLib failed for MegaRAID SAS Controller!!"));
    EXPECT_FALSE(binding.tyxStoreInit());
    // Cache builds refuse while the library is not initialised.
    binding.cacheBuild("All");
    EXPECT_TRUE(log.contains("MR library was not initialized hence cancelling cache build"));
    EXPECT_TRUE(binding.tyxStoreInit());
    EXPECT_TRUE(binding.tyxStoreInit());
    EXPECT_EQ(sim.query("commands 0/0"), 3);
    EXPECT_EQ(loader.opens, 1);
}

TEST_F(Binding, NoControllersFailsOnceThenSucceeds)
{
    sim.control("simulation flag=1");
    EXPECT_FALSE(binding.tyxStoreInit());
    EXPECT_TRUE(log.contains("No LSI MR controllers found"));
    EXPECT_TRUE(log.contains("MegaRAID SAS Controller is running under Simulation Mode."));
    EXPECT_TRUE(binding.tyxStoreInit());
    EXPECT_EQ(sim.query("commands 0/0"), 1);
}

TEST_F(Binding, ChildHandlerRestartsInterruptedCalls)
{
    initialise();
    struct sigaction action { };
    ASSERT_EQ(sigaction(SIGCHLD, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, &tyxStoreLibInterface::sighdlr);
    EXPECT_NE(action.sa_flags & SA_RESTART, 0);
    EXPECT_EQ(action.sa_flags & (SA_NOCLDWAIT | SA_SIGINFO), 0);
}

TEST_F(Binding, ControllerCache)
{
    sim.control(twoControllers);
    sim.control("controller id=2 serial=OTHER vendor=0x9005 device=0x028f pci=0000:3b:00.0");
    sim.control("controller id=3 serial=UNREAD pci=0000:3c:00.0");
    sim.control("controller id=4 serial=\"  LONG-SERIAL-OF-THIRTY-FOUR-CHARS\" pci=0000:3d:00.0");
    sim.control("controller id=5 serial=NOSAFEID pci=0000:3e:00.0");
    sim.control("fail type=1 cmd=0 ctrl=3 count=-1");
    // The SafeID pass-through of controller 5 fails: no manufacturing record is asked for.
    sim.control("fail type=6 cmd=3 ctrl=5 count=1");
    ASSERT_TRUE(binding.tyxStoreInit());
    binding.cacheBuild("CTRL_EVENT");
    auto controllers = binding.getControllerCollection();
    ASSERT_EQ(controllers.size(), 5u);
    EXPECT_EQ(controllers[0].controllerId, 0u);
    EXPECT_EQ(controllers[0].serialNumber, "SV0A");
    EXPECT_EQ(controllers[0].firmwareVersion, "4.680.00-8527");
    EXPECT_EQ(controllers[0].chipsetId, 0x005D1000u);
    EXPECT_EQ(controllers[0].boardId, 0x93631000u);
    EXPECT_EQ(controllers[0].protocol, "SAS/SATA");
    EXPECT_EQ(controllers[0].pciLocation, "0000:18:00.0");
    EXPECT_EQ(controllers[1].pciLocation, "0000:86:00.0");
    // Another chipset is skipped; an unreadable record is listed with ids 0.
    EXPECT_TRUE(log.contains("Skipping the controller as vendorID is incorrect.vendorID= \t\t\t\t   "
                             "0x9005,chipsetID= 0x028F9005"));
    EXPECT_EQ(controllers[2].serialNumber, "UNREAD");
    EXPECT_EQ(controllers[2].chipsetId, 0u);
    EXPECT_EQ(controllers[2].pciLocation, "");
    EXPECT_EQ(controllers[2].firmwareVersion, "");
    // The manufacturing record has room for 30 characters and no zero byte then.
    EXPECT_EQ(controllers[3].serialNumber, std::string("  LONG-SERIAL-OF-THIRTY-FOUR-CHARS").substr(0, 30));
    // A controller whose serial number cannot be read is still listed, with an empty one.
    EXPECT_EQ(controllers[4].serialNumber, "");
    EXPECT_EQ(controllers[4].pciLocation, "0000:3e:00.0");
    EXPECT_EQ(sim.query("commands 6/3"), 2 * 5 + 1);  // the skipped chipset's too
    EXPECT_EQ(binding.getControllerInventory(1).serialNumber, "SV1B");
    EXPECT_EQ(binding.getControllerInventory(9).controllerId, 0xFFFFFFFFu);
    EXPECT_EQ(binding.getControllerID("0000:86:00.0"), 1u);
    EXPECT_EQ(binding.getControllerID("0000:99:00.0"), 0xFFFFFFFFu);
    EXPECT_EQ(sim.query("violations"), 0);
}

TEST_F(Binding, DriveAndVolumeCaches)
{
    initialise();
    auto drives = binding.getPDInventoryForCtrl(0);
    ASSERT_EQ(drives.size(), 3u);  // the enclosure's device is no drive
    EXPECT_EQ(drives[0].serialNumber, "WFK00001");
    EXPECT_EQ(drives[0].model, "ST1200MM0088");
    EXPECT_EQ(drives[0].capacityBytes, 512ull * 2344225968ull);
    EXPECT_EQ(drives[0].protocol, "SAS");
    EXPECT_EQ(drives[0].mediaType, "HDD");
    EXPECT_EQ(drives[0].slotNumber, 1u);
    EXPECT_EQ(drives[0].state, "Online");
    EXPECT_EQ(drives[0].deviceId, 8u);
    EXPECT_EQ(drives[2].state, "Rebuild");
    EXPECT_EQ(drives[2].mediaType, "SSD");
    EXPECT_EQ(binding.getPDInventoryForCtrl(1)[1].state, "Failed");
    EXPECT_EQ(binding.getPDInventoryForCtrl(1)[1].health, 4u);
    EXPECT_TRUE(binding.getPDInventoryForCtrl(7).empty());

    auto volumes = binding.getLDInventoryForCtrl(0);
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].raidLevel, "RAID1");
    EXPECT_EQ(volumes[0].durableName, "000102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(volumes[0].memberSerialNumbers, (std::vector<std::string> { "WFK00001", "WFK00002" }));
    EXPECT_EQ(volumes[0].capacityBytes, 512ull * 2344225968ull / (1 << 20) * (1 << 20));
    // Block size from the first member (4096), cut to whole MiB.
    EXPECT_EQ(volumes[1].capacityBytes, 4096ull * 234423126ull / (1 << 20) * (1 << 20));
    auto spanned = binding.getLDInventoryForCtrl(1);
    ASSERT_EQ(spanned.size(), 1u);
    EXPECT_EQ(spanned[0].raidLevel, "RAID10");
    EXPECT_EQ(spanned[0].state, "Degraded");
    EXPECT_EQ(spanned[0].health, 2u);
    // Device 99 is no drive of the cache and adds nothing.
    EXPECT_EQ(spanned[0].memberSerialNumbers, (std::vector<std::string> { "ZC10001", "ZC10002" }));
    EXPECT_EQ(sim.query("violations"), 0);
}

TEST_F(Binding, BuildsByEventType)
{
    initialise();
    sim.control("pd ctrl=0 dev=8 state=0x11\nld ctrl=0 target=0 state=2\ncontroller id=0 firmware=5.0");
    long before = sim.query("commands");
    binding.cacheBuild("ENCLOSURE_EVENT");
    binding.cacheBuild("pd_event");
    EXPECT_EQ(sim.query("commands"), before);
    binding.cacheBuild("PD_EVENT");
    EXPECT_EQ(binding.getPDInventoryForCtrl(0)[0].state, "Failed");
    EXPECT_EQ(binding.getLDInventoryForCtrl(0)[0].state, "Optimal");
    EXPECT_EQ(binding.getControllerInventory(0).firmwareVersion, "4.680.00-8527");
    binding.cacheBuild("LD_EVENT");
    EXPECT_EQ(binding.getLDInventoryForCtrl(0)[0].state, "Degraded");
    EXPECT_EQ(binding.getControllerInventory(0).firmwareVersion, "4.680.00-8527");
    binding.cacheBuild("CTRL_EVENT");
    EXPECT_EQ(binding.getControllerInventory(0).firmwareVersion, "5.0");
}

TEST_F(Binding, CommandsFollowTheControllerMapAfterControllersChange)
{
    initialise();
    // Controller 0 goes, 7 comes: the initialise command's list still says 0, 1.
    sim.control("remove ctrl=0");
    sim.control("controller id=7 serial=SV7C pci=0000:af:00.0\npd ctrl=7 dev=1 slot=4 serial=NEW1 model=M");
    binding.cacheBuild("All");
    auto controllers = binding.getControllerCollection();
    ASSERT_EQ(controllers.size(), 2u);
    EXPECT_EQ(controllers[0].controllerId, 1u);
    EXPECT_EQ(controllers[0].serialNumber, "SV1B");
    EXPECT_EQ(controllers[0].pciLocation, "0000:86:00.0");
    EXPECT_EQ(controllers[1].controllerId, 7u);
    EXPECT_EQ(controllers[1].serialNumber, "SV7C");
    EXPECT_EQ(controllers[1].pciLocation, "0000:af:00.0");
    EXPECT_EQ(binding.getPDInventoryForCtrl(1).size(), 2u);
    ASSERT_EQ(binding.getPDInventoryForCtrl(7).size(), 1u);
    EXPECT_EQ(binding.getPDInventoryForCtrl(7)[0].serialNumber, "NEW1");
    EXPECT_TRUE(binding.getPDInventoryForCtrl(0).empty());
}

TEST_F(Binding, FailingCommandsKeepWhatTheLastBuildKnew)
{
    initialise();
    struct Case {
        const char* failure;
        size_t drives0, drives1, volumes0, volumes1;
    };
    const Case cases[] = {
        { "fail type=1 cmd=4 ctrl=1", 3, 2, 2, 1 },                // drive list of controller 1
        { "fail type=1 cmd=13 ctrl=0", 3, 2, 2, 1 },               // volume list of controller 0
        { "fail type=3 cmd=0 ctrl=0", 3, 2, 2, 1 },                // a volume record of controller 0
        { "fail type=0 cmd=3", 3, 2, 2, 1 },                       // the controller list
        { "fail type=2 cmd=0 ctrl=0 status=0x800A", 3, 2, 2, 1 },  // one drive record: the last build's kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        binding.cacheBuild("All");
        sim.control(c.failure);
        binding.cacheBuild("All");
        EXPECT_EQ(binding.getControllerCollection().size(), 2u);
        EXPECT_EQ(binding.getPDInventoryForCtrl(0).size(), c.drives0);
        EXPECT_EQ(binding.getPDInventoryForCtrl(1).size(), c.drives1);
        EXPECT_EQ(binding.getLDInventoryForCtrl(0).size(), c.volumes0);
        EXPECT_EQ(binding.getLDInventoryForCtrl(1).size(), c.volumes1);
        sim.control("clear-failures");
    }
    EXPECT_TRUE(log.contains("An Error occurred in gathering list of logical drives from storelib library"));
    EXPECT_TRUE(
        log.contains("CtrlId [0]: FireLDInfo failed: (rval=[0x8002], targetId=[0x0], i=[0], LD count=[2])"));
    EXPECT_TRUE(log.contains("Unable to fetch PD list"));
}

// With no earlier record to fall back on, a failed query gives its own result.
TEST_F(Binding, FailedQueriesOfAFirstBuild)
{
    sim.control(twoControllers);
    // Controller 0's first drive record, both member queries of its volume
    // 1 (on 4096-byte drives), controller 1's PCI address.
    sim.control(
        "fail type=2 cmd=0 ctrl=0\nfail type=3 cmd=11 ctrl=0 skip=2 count=2\nfail type=1 cmd=11 ctrl=1");
    ASSERT_TRUE(binding.tyxStoreInit());
    binding.cacheBuild("All");
    auto drives = binding.getPDInventoryForCtrl(0);
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].serialNumber, "WFK00002");
    auto volumes = binding.getLDInventoryForCtrl(0);
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[1].capacityBytes, 512ull * 234423126ull / (1 << 20) * (1 << 20));
    EXPECT_TRUE(volumes[1].memberSerialNumbers.empty());
    EXPECT_EQ(binding.getControllerInventory(1).pciLocation, "");
    EXPECT_EQ(binding.getControllerInventory(1).firmwareVersion, "4.720.00-8218");
}

// A failed controller query falls back on the cache as its build found it,
// not on the older copy kept for the readers: after a build that listed no
// controller, nothing is taken from the controllers listed before that.
TEST_F(Binding, AFailedQueryAfterAnEmptyListTakesNothingOlder)
{
    initialise();
    sim.control("listcount count=0");
    binding.cacheBuild("All");
    ASSERT_TRUE(binding.getControllerCollection().empty());
    sim.control("listcount\nfail type=6 cmd=3 ctrl=0\nfail type=1 cmd=0 ctrl=1");
    binding.cacheBuild("All");
    ASSERT_EQ(binding.getControllerCollection().size(), 2u);
    EXPECT_EQ(binding.getControllerInventory(0).serialNumber, "");
    EXPECT_EQ(binding.getControllerInventory(1).serialNumber, "SV1B");
    EXPECT_EQ(binding.getControllerInventory(1).firmwareVersion, "");
    EXPECT_EQ(binding.getControllerInventory(1).pciLocation, "");
}

// A blank serial number and a volume without members (so of block size
// 512) are answers, not failures: they replace what the last build read.
TEST_F(Binding, EmptyAnswersReplaceEarlierOnes)
{
    initialise();
    sim.control("controller id=1 serial=\nld ctrl=0 target=1 members=");
    binding.cacheBuild("All");
    EXPECT_EQ(binding.getControllerInventory(1).serialNumber, "");
    auto volumes = binding.getLDInventoryForCtrl(0);
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_TRUE(volumes[1].memberSerialNumbers.empty());
    EXPECT_EQ(volumes[1].capacityBytes, 512ull * 234423126ull / (1 << 20) * (1 << 20));
}

TEST_F(Binding, CountsBeyondTheBuffersAreClamped)
{
    sim.control(twoControllers);
    sim.control("listcount count=300");
    ASSERT_TRUE(binding.tyxStoreInit());
    binding.cacheBuild("CTRL_EVENT");
    // Places past the real ids read as id 0; nothing is read past the list.
    EXPECT_EQ(binding.getControllerCollection().size(), 64u);
    sim.control("listcount");
    sim.control("controller id=0 pdcount=100000 ldcount=5000\nld ctrl=0 target=1 membercount=70000");
    binding.cacheBuild("All");
    EXPECT_EQ(binding.getPDInventoryForCtrl(0).size(), 3u);
    EXPECT_EQ(binding.getLDInventoryForCtrl(0).size(), 256u);
    EXPECT_EQ(binding.getLDInventoryForCtrl(0)[1].memberSerialNumbers.size(), 1u);
    EXPECT_EQ(sim.query("violations"), 0);
}

TEST_F(Binding, ReadersFallBackToThePreviousCopy)
{
    initialise();
    sim.control("pd ctrl=0 dev=8 state=0x10");
    binding.cacheBuild("All");
    tyx::test::FakeClock clock(1000);
    tyx::setClock(&clock);
    {
        std::lock_guard held(tyx::storeLibCacheLockForTest());
        std::vector<tyxStoreLibInterface::PD_INFO> drives;
        std::thread reader([&] { drives = binding.getPDInventoryForCtrl(0); });
        reader.join();
        ASSERT_EQ(drives.size(), 3u);
        EXPECT_EQ(drives[0].state, "Online");  // the previous build's
    }
    tyx::setClock(nullptr);
    EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(2000))));
    EXPECT_TRUE(log.contains("Failed to acquire lock."));
    EXPECT_EQ(binding.getPDInventoryForCtrl(0)[0].state, "Offline");
}

}  // namespace
