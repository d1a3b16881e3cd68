#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "storage/internal/RegistrySeam.h"
#include "storage/internal/StorageFactorySeam.h"
#include "storage/tyxStorageControllerFactory.h"
#include "tests/storage/GenericFixture.h"
#include "tests/support/FakeStorage.h"

namespace {

using namespace tyx::test;
using ClassEntry = _TYX_STORAGE_CONTROLLER_CLASS_METADATA;

// The driver class of the tests: it claims vendor 1000 device 0097 and,
// without making an object, device 0098.
constexpr PciIdentity classIds { 0x1000, 0x0097, 0x1000, 0x3090 };
constexpr PciIdentity emptyClaimIds { 0x1000, 0x0098, 0x1000, 0x3090 };
constexpr PciIdentity intelIds { 0x8086, 0x2826, 0x8086, 0x7270 };

struct ClassRecord {
    int refreshes = 0;
    std::vector<bool> claims;  // the first-pass flag of each claim
    int removals = 0;
    int destroyed = 0;
    std::vector<ItyxStorageController*> additions;
};
ClassRecord record;

class ClassController : public GenericController {
public:
    ClassController(unsigned chipset, unsigned board, const std::string& pci, bool first)
        : GenericController(chipset, board, pci, first, 1)
    {
    }
    ~ClassController() override { ++record.destroyed; }
    void processDeviceRemoval() override
    {
        ++record.removals;
        tyxStorageController::processDeviceRemoval();
    }
    void processDeviceAddition(ItyxStorageController* previous) override
    {
        record.additions.push_back(previous);
        tyxStorageController::processDeviceAddition(previous);
    }
};

bool claimClass(unsigned chipset, unsigned board, std::string& pci, bool first, tyxStorageController** out)
{
    *out = nullptr;
    if (chipset == 0x00971000) {
        record.claims.push_back(first);
        *out = new ClassController(chipset, board, pci, first);
        return true;
    }
    return chipset == 0x00981000;
}

void refreshClass()
{
    ++record.refreshes;
}

std::vector<std::string> ports(ItyxStorageController* controller)
{
    return controller->getPortVector();
}

class GenericFactory : public GenericStorageTest {
protected:
    void SetUp() override
    {
        GenericStorageTest::SetUp();
        record = {};
        tyx::resetGenericFactoryForTest();
        replacedClasses = tyx::swapRegistryForTest<ClassEntry>({ { "TestClass", claimClass, refreshClass } });
    }
    void TearDown() override
    {
        factory.shutdownFactory();
        tyx::swapRegistryForTest<ClassEntry>(std::move(replacedClasses));
        tyx::resetGenericFactoryForTest();
        GenericStorageTest::TearDown();
    }
    // One discovery; the references handed out are released at once.
    std::vector<ItyxStorageController*> discover()
    {
        tyx::HeldControllers held;
        EXPECT_EQ(factory.discoverControllers(held.list()), 0);
        for (ItyxStorageController* controller : held.list())
            EXPECT_GE(controller->referenceCount(), 2);
        return held.list();
    }

    FakeStorageControllerFactory other;
    StorageFactoryRegistry registry { { &other } };
    tyxStorageControllerFactory factory;
    std::vector<ClassEntry> replacedClasses;
};

TEST_F(GenericFactory, HostsOfOnePciFunctionMakeOneController)
{
    topology.host(10, controllerPci);
    topology.host(2, controllerPci);
    topology.pciFunction("0000:00:17.0", intelIds, "");
    topology.host(3, "0000:00:17.0", 3);
    topology.pciFunction("0000:04:00.0", { 0x1234, 0x5678, 0x0000, 0x0000 });
    topology.host(4, "0000:04:00.0");
    // No PCI identity at all.
    tree.directory("/sys/devices/virtual/scsi_host/host5");
    tree.link("/sys/class/scsi_host/host5", "../../devices/virtual/scsi_host/host5");
    // A readable identity, but no PCI address in the host's link.
    tree.file("/sys/devices/platform/ahci.0/vendor", "0x9005\n");
    tree.directory("/sys/devices/platform/ahci.0/host6/scsi_host/host6");
    tree.link("/sys/devices/platform/ahci.0/host6/scsi_host/host6/device", "../../../host6");
    tree.link("/sys/class/scsi_host/host6", "../../devices/platform/ahci.0/host6/scsi_host/host6");
    topology.pciFunction("0000:05:00.0", classIds);
    topology.host(7, "0000:05:00.0");
    topology.pciFunction("0000:06:00.0", emptyClaimIds);
    topology.host(8, "0000:06:00.0");

    tyx::HeldControllers out;
    out.list() = { nullptr };  // replaced, not appended to
    EXPECT_EQ(factory.discoverControllers(out.list()), 0);
    ASSERT_EQ(out.list().size(), 3u);
    ItyxStorageController* trevix = out.list()[0];
    EXPECT_EQ(trevix->getPciLocation(), controllerPci);
    EXPECT_EQ(trevix->getChipsetID(), trevixChipset);
    EXPECT_EQ(trevix->getBoardID(), trevixBoard);
    EXPECT_EQ(trevix->getFamilyFlags(), 4);
    EXPECT_EQ(ports(trevix),
        (std::vector<std::string> { "/sys/class/scsi_host/host10", "/sys/class/scsi_host/host2" }));
    EXPECT_TRUE(trevix->getFoundOnFirstDiscoveryPass());
    EXPECT_EQ(trevix->referenceCount(), 2);
    ItyxStorageController* ahci = out.list()[1];
    EXPECT_EQ(ahci->getPciLocation(), "0000:00:17.0");
    EXPECT_EQ(ahci->getChipsetID(), 0x28268086u);
    EXPECT_EQ(ahci->getFamilyFlags(), 1);
    EXPECT_NE(dynamic_cast<ClassController*>(out.list()[2]), nullptr);
    EXPECT_EQ(record.refreshes, 1);
    EXPECT_EQ(record.claims, (std::vector<bool> { true }));
    EXPECT_EQ(record.additions, (std::vector<ItyxStorageController*> { nullptr }));
    EXPECT_TRUE(pushRequested());

    EXPECT_TRUE(debugLine("STOR_FACT", "Searching for storage controllers."));
    EXPECT_TRUE(debugLine("STOR_FACT", "Processing /sys/class/scsi_host/host10"));
    EXPECT_TRUE(debugLine("STOR_FACT",
        "Scsi Link ../../devices/pci0000:00/0000:00:03.0/0000:03:00.0/host10/scsi_host/host10 -- buffer "
        "/sys/class/scsi_host/host10"));
    EXPECT_TRUE(debugLine("STOR_FACT",
        "Claim processing for /sys/class/scsi_host/host10 [0x12009005 0x28f9005] @ 0000:03:00.0"));
    EXPECT_TRUE(debugLine("STOR_FACT", "Found port host2 on controller @ 0000:03:00.0."));
    EXPECT_TRUE(log.contains("STOR_FACT: /sys/class/scsi_host/host10 [0x28F9005, 0x12009005 0000:03:00.0] "
                             "managed by device object: [0x"));
    EXPECT_TRUE(debugLine("STOR_FACT",
        "Skipping port /sys/class/scsi_host/host4 [0x56781234, 0x0 0000:04:00.0] - Claim status: [0]; Device "
        "object: "
        "[(nil)]"));
    EXPECT_TRUE(debugLine("STOR_FACT", "Unable to access PCI card information for host5."));
    EXPECT_TRUE(debugLine(
        "STOR_FACT", "Skipping host port [host6 0xffffffff 0xffff9005] due to absence of PCI location."));
    EXPECT_TRUE(debugLine("STOR_FACT",
        "Skipping port /sys/class/scsi_host/host8 [0x981000, 0x30901000 0000:06:00.0] - Claim status: [1]; "
        "Device "
        "object: [(nil)]"));
}

TEST_F(GenericFactory, ControllersComeAndGo)
{
    topology.host(2, controllerPci);
    topology.pciFunction("0000:05:00.0", classIds);
    topology.host(7, "0000:05:00.0");
    std::vector<ItyxStorageController*> first = discover();
    ASSERT_EQ(first.size(), 2u);
    ItyxStorageController* trevix = first[0];
    pushRequested();

    // Nothing changed: the same objects, no longer new, no claim, no push.
    EXPECT_EQ(discover(), first);
    EXPECT_FALSE(trevix->getNewDevice());
    EXPECT_EQ(record.claims.size(), 1u);
    EXPECT_FALSE(pushRequested());

    // All of a controller's hosts gone: removed once, out of the list,
    // deleted when no one else holds it.
    topology.removeHost(7);
    EXPECT_EQ(discover(), (std::vector<ItyxStorageController*> { trevix }));
    EXPECT_EQ(record.removals, 1);
    EXPECT_EQ(record.destroyed, 1);
    EXPECT_TRUE(pushRequested());

    // One held elsewhere survives its removal.
    trevix->addRef();
    topology.removeHost(2);
    EXPECT_TRUE(discover().empty());
    EXPECT_TRUE(trevix->isRemoved());
    EXPECT_EQ(trevix->referenceCount(), 1);
    trevix->release();

    // Back: a new object, claimed after the first pass.
    topology.host(7, "0000:05:00.0");
    std::vector<ItyxStorageController*> back = discover();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(record.claims, (std::vector<bool> { true, false }));
    EXPECT_EQ(record.additions, (std::vector<ItyxStorageController*> { nullptr, nullptr }));
    EXPECT_TRUE(pushRequested());
}

TEST_F(GenericFactory, AModelAnotherFactoryHandlesIsLeftToIt)
{
    topology.host(2, controllerPci);
    std::vector<ItyxStorageController*> first = discover();
    ASSERT_EQ(first.size(), 1u);
    first[0]->addRef();
    other.models = { { trevixChipset, 0 } };
    EXPECT_TRUE(discover().empty());
    EXPECT_TRUE(first[0]->isRemoved());
    EXPECT_TRUE(debugLine("STOR_FACT",
        "Skipping controller model [0x028f9005 0x12009005], since it is handled by another factory "
        "instance."));
    first[0]->release();
    other.models = { { trevixChipset, 0x99999005 } };
    EXPECT_EQ(discover().size(), 1u);
}

// Paths cut at 255 characters name other files, which are not read; here
// the cut ones exist.
TEST_F(GenericFactory, CutPathsAreNotRead)
{
    topology.host(2, controllerPci);
    const std::string target = "../../devices/pci0000:00/0000:00:03.0/0000:03:00.0/host2/scsi_host/host2";
    tree.remove(FakeScsiTopology::hostPath(2));
    // A 229-character host path: its subsystem attributes' paths are cut to
    // these two files of the PCI function, which would make it a controller
    // of the catalogue.
    const std::string attributes(208, 'a');
    tree.link("/sys/class/scsi_host/" + attributes, target);
    const std::string function = "/sys/devices/pci0000:00/0000:00:03.0/0000:03:00.0";
    tree.file(function + "/subsystem_devic", "0x1200\n");
    tree.file(function + "/subsystem_vendo", "0x9005\n");
    // A host path of 261 characters, cut to that of the entry beside it.
    const std::string longName(240, 'h');
    const std::string cutName = longName.substr(0, 234);
    tree.link("/sys/class/scsi_host/" + longName, target);
    tree.link("/sys/class/scsi_host/" + cutName, target);

    EXPECT_TRUE(discover().empty());
    EXPECT_FALSE(pushRequested());
    EXPECT_TRUE(debugLine("STOR_FACT", "Skipping " + attributes + ": path too long."));
    EXPECT_TRUE(debugLine("STOR_FACT", "Skipping " + longName + ": path too long."));
    // Only the entry of that name itself was processed under it.
    EXPECT_EQ(log.count("Processing /sys/class/scsi_host/" + cutName + "\n"), 1u);
    EXPECT_FALSE(log.contains("Claim processing"));
}

TEST_F(GenericFactory, PollReportsEachChangeOfTheClassDirectoriesOnce)
{
    factory.poll();  // the first look only saves
    EXPECT_FALSE(rebuildRequested());
    factory.poll();
    EXPECT_FALSE(rebuildRequested());
    topology.touchHosts(1000);
    factory.poll();
    EXPECT_TRUE(rebuildRequested());
    EXPECT_TRUE(debugLine("STOR_FACT", "Detected change in SCSI hosts/devices."));
    factory.poll();
    EXPECT_FALSE(rebuildRequested());
    topology.touchDevices(2000);
    factory.poll();
    EXPECT_TRUE(rebuildRequested());

    tree.remove("/sys/class/scsi_device");
    factory.poll();
    EXPECT_FALSE(rebuildRequested());
    EXPECT_TRUE(debugLine("STOR_FACT", "lstat(scsi_device) completed with -1 (2)."));

    // A fresh factory whose first look fails only saves when it succeeds.
    tyxStorageControllerFactory fresh;
    tree.remove("/sys/class/scsi_host");
    fresh.poll();
    EXPECT_TRUE(debugLine("STOR_FACT", "lstat(scsi_host) completed with -1 (2)."));
    tree.directory("/sys/class/scsi_host");
    fresh.poll();
    EXPECT_FALSE(rebuildRequested());
    topology.touchHosts(3000);
    fresh.poll();
    EXPECT_TRUE(rebuildRequested());
}

// The kernel keeps the class directories' times (so does the fake): a host
// or disk that comes or goes shows in the entry names.
TEST_F(GenericFactory, PollReportsEachChangeOfTheClassEntriesOnce)
{
    topology.host(2, controllerPci);
    topology.device(2, 0, 1, 0);
    factory.poll();  // the first look only saves
    factory.poll();
    EXPECT_FALSE(rebuildRequested());
    EXPECT_FALSE(log.contains("Detected change"));

    struct Step {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        { "host added", [&] { topology.host(3, controllerPci, 3); } },
        { "device added", [&] { topology.device(3, 0, 0, 0); } },
        { "device removed", [&] { topology.removeDevice("2:0:1:0"); } },
        { "host removed", [&] { topology.removeHost(2); } },
        // Another device under the same count of entries.
        { "device replaced",
            [&] {
                topology.removeDevice("3:0:0:0");
                topology.device(3, 0, 1, 0);
            } },
    };
    for (const Step& step : steps) {
        log.clear();
        step.change();
        factory.poll();
        EXPECT_TRUE(rebuildRequested()) << step.what;
        EXPECT_TRUE(debugLine("STOR_FACT", "Detected change in SCSI hosts/devices.")) << step.what;
        factory.poll();
        EXPECT_FALSE(rebuildRequested()) << step.what;
    }

    // A failed listing is no change and keeps the names: the same entries
    // back are no change, other ones are.
    const std::string devices = tree.root() + "/sys/class/scsi_device";
    const std::string away = tree.root() + "/sys/class/away";
    std::filesystem::rename(devices, away);
    factory.poll();
    EXPECT_FALSE(rebuildRequested());
    std::filesystem::rename(away, devices);
    factory.poll();
    EXPECT_FALSE(rebuildRequested());
    std::filesystem::rename(devices, away);
    factory.poll();
    std::filesystem::rename(away, devices);
    topology.removeDevice("3:0:1:0");
    topology.device(3, 0, 2, 0);
    factory.poll();
    EXPECT_TRUE(rebuildRequested());

    // A fresh factory whose first listing fails only records at the first
    // one that succeeds.
    tyxStorageControllerFactory fresh;
    tree.remove("/sys/class/scsi_host");
    fresh.poll();
    topology.host(4, controllerPci);
    fresh.poll();
    EXPECT_FALSE(rebuildRequested());
    topology.host(5, controllerPci);
    fresh.poll();
    EXPECT_TRUE(rebuildRequested());
}

TEST_F(GenericFactory, OneInstanceAndAnEmptyModelList)
{
    EXPECT_EQ(tyxStorageControllerFactory::getInstance(), tyxStorageControllerFactory::getInstance());
    EXPECT_TRUE(factory.getSupportedControllerModels().empty());
    // Without a listing every listed controller goes.
    topology.host(2, controllerPci);
    ASSERT_EQ(discover().size(), 1u);
    tree.remove("/sys/class/scsi_host");
    EXPECT_TRUE(discover().empty());
}

}  // namespace
