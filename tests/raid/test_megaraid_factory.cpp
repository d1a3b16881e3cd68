// The MegaRAID controller factory across discoveries on the simulated
// library: objects per controller, reference counts, controllers appearing,
// vanishing and sharing serial numbers.
#include <gtest/gtest.h>

#include <algorithm>

#include "raid/internal/MegaRAIDSeam.h"
#include "raid/tyxMegaRAIDController.h"
#include "raid/tyxMegaRAIDControllerFactory.h"
#include "storage/tyxRegistryManager.h"
#include "tests/raid/StoreLibSim.h"
#include "tests/support/LogCapture.h"

namespace {

using tyx::test::StoreLibSim;
using tyx::test::twoControllers;

// Tests the factory singleton by repeated discoveries, each starting from a reset MegaRAID state
// and its own simulated library. A test scripts controllers through sim, then discover() has the
// factory fill out and reads each object's inventory. The references stay in out until the next
// discovery or the teardown, so returned pointers may be used until then; beyond that they live
// only by the factory's own reference or one the test adds.
class Factory : public testing::Test {
protected:
    tyx::test::LogCapture log { "Info", true };
    StoreLibSim sim;
    tyxMegaRAIDControllerFactory& factory = *tyxMegaRAIDControllerFactory::getInstance();
    std::vector<ItyxStorageController*> out;

    Factory() { tyx::resetMegaRAIDForTest(); }
    ~Factory() override
    {
        // The destructor body runs before the members are destroyed, so the references are
        // returned and the event registration ended while sim still exists.
        releaseOut();
        tyxSASLSIEvent::getInstance()->UnregisterForAEN();
        tyx::resetMegaRAIDForTest();
    }
    void releaseOut()
    {
        for (ItyxStorageController* controller : out)
            controller->release();
        out.clear();
    }
    // One discovery as the storage manager makes it, the references released.
    std::vector<tyxMegaRAIDController*> discover()
    {
        // Dropping the previous round's references first keeps the counts steady: without it, a
        // second discovery would leave 3 on an object instead of 2.
        releaseOut();
        EXPECT_EQ(factory.discoverControllers(out), 0);
        std::vector<tyxMegaRAIDController*> found;
        for (ItyxStorageController* controller : out) {
            auto* megaRaid = static_cast<tyxMegaRAIDController*>(controller);
            tyxStorageControllerInfo info;
            // The filled record is discarded; the call is made for what it does to the object,
            // whose inventory tests read afterwards.
            megaRaid->discoverInventory(info);
            found.push_back(megaRaid);
        }
        return found;
    }
    static std::vector<std::string> serials(const std::vector<tyxMegaRAIDController*>& controllers)
    {
        std::vector<std::string> names;
        for (auto* controller : controllers)
            names.push_back(
                controller->getDeviceName() + "@" + std::to_string(controller->getControllerId()));
        return names;
    }
};

TEST_F(Factory, IsRegisteredWithItsModels)
{
    auto& factories = tyx::storageFactories();
    EXPECT_NE(std::find(factories.begin(), factories.end(), &factory), factories.end());
    using Row = std::tuple<unsigned int, unsigned int>;
    const std::vector<Row> rows { { 0x005D1000, 0x93631000 }, { 0x005D1000, 0 } };
    EXPECT_EQ(factory.getSupportedControllerModels(), rows);
    // Asked twice to show that a repeated call does not append the rows again.
    EXPECT_EQ(factory.getSupportedControllerModels(), rows);
}

TEST_F(Factory, OneObjectPerControllerWithReferences)
{
    sim.control(twoControllers);
    auto found = discover();
    EXPECT_EQ(serials(found), (std::vector<std::string> { "SV0A@0", "SV1B@1" }));
    for (ItyxStorageController* controller : out) {
        // One reference is the factory's, the other is the one in out; after releaseOut() only the
        // factory's 1 is left.
        EXPECT_EQ(controller->referenceCount(), 2);
        EXPECT_EQ(controller->getFamilyFlags(), 2);
    }
    EXPECT_TRUE(log.contains("First inventory build"));
    auto again = discover();
    // Equal pointers prove reuse: the factory's reference kept the objects alive, so no new object
    // could have taken their addresses.
    EXPECT_EQ(again, found);
    EXPECT_EQ(log.count("Controller instance exists in inventory."), 2u);
    std::vector<ItyxStorageController*> listed;
    factory.getControllers(listed);
    EXPECT_EQ(listed.size(), 2u);
    // getControllers() adds a reference per listed object; unless returned here, the final count
    // would be 2, not 1.
    for (ItyxStorageController* controller : listed)
        controller->release();
    releaseOut();
    EXPECT_EQ(found[0]->referenceCount(), 1);
}

TEST_F(Factory, ControllersComeAndGo)
{
    sim.control(twoControllers);
    auto found = discover();
    // A holder of a reference keeps the vanished object alive.
    found[0]->addRef();
    sim.control("remove ctrl=0\ncontroller id=7 serial=SV7C pci=0000:af:00.0");
    tyxStoreLibInterface::getInstance()->cacheBuild("All");
    auto now = discover();
    EXPECT_EQ(serials(now), (std::vector<std::string> { "SV1B@1", "SV7C@7" }));
    EXPECT_TRUE(found[0]->isRemoved());
    // It had 3: the factory's, the one in out and the test's. discover() returned the second and
    // the removal dropped the first.
    EXPECT_EQ(found[0]->referenceCount(), 1);
    // The new controller's queries reach its own id.
    EXPECT_EQ(now[1]->getInventory().getSerialNumber(), "SV7C");
    EXPECT_EQ(now[1]->getInventory().getDescription(), "PCI 0000:af:00.0");
    found[0]->release();

    sim.control("remove ctrl=1\nremove ctrl=7");
    tyxStoreLibInterface::getInstance()->cacheBuild("All");
    EXPECT_TRUE(discover().empty());
    EXPECT_EQ(tyxMegaRAIDController::totalLSICtrls.load(), 0);
}

TEST_F(Factory, RenumberedControllerKeepsItsObjectAndOldId)
{
    sim.control(twoControllers);
    auto found = discover();
    sim.control("remove ctrl=0\ncontroller id=5 serial=SV0A pci=0000:18:00.0");
    tyxStoreLibInterface::getInstance()->cacheBuild("All");
    releaseOut();
    // Called directly rather than through discover(), so no object reads its inventory again
    // before its id is checked.
    ASSERT_EQ(factory.discoverControllers(out), 0);
    ASSERT_EQ(out.size(), 2u);
    // The serial number SV0A ties id 5 to the existing object, which goes on reporting id 0.
    EXPECT_EQ(out[0], found[0]);
    EXPECT_EQ(static_cast<tyxMegaRAIDController*>(out[0])->getControllerId(), 0u);
}

TEST_F(Factory, SharedAndEmptySerialNumbersKeepAnObjectEach)
{
    sim.control("controller id=0 serial=TWIN\ncontroller id=1 serial=TWIN\ncontroller id=2 "
                "serial=\ncontroller id=3 serial=");
    auto found = discover();
    ASSERT_EQ(found.size(), 4u);
    // If both twins matched the first object, the second would count as vanished; repeated passes
    // show that each keeps its own.
    for (int pass = 0; pass < 2; ++pass) {
        auto again = discover();
        EXPECT_EQ(again, found);
        for (auto* controller : found)
            EXPECT_FALSE(controller->isRemoved());
    }
    // A third twin appears: a new object beside the two.
    sim.control("controller id=4 serial=TWIN");
    tyxStoreLibInterface::getInstance()->cacheBuild("All");
    EXPECT_EQ(discover().size(), 5u);
}

TEST_F(Factory, LibraryThatCannotBeInitialised)
{
    sim.control(twoControllers);
    sim.control("fail type=0 cmd=0");
    // A marker entry: the failed discovery must neither clear the caller's list nor append to it.
    out.push_back(nullptr);
    EXPECT_EQ(factory.discoverControllers(out), -1);
    EXPECT_EQ(out, (std::vector<ItyxStorageController*> { nullptr }));
    // Cleared by hand because releaseOut(), which discover() and the destructor call, would call
    // release() on the null pointer.
    out.clear();
    EXPECT_TRUE(log.contains("Issue occurred in discovering LSI MR inventory."));
    EXPECT_EQ(tyxMegaRAIDController::totalLSICtrls.load(), 0);
    // The failure was scripted for one initialise command, so the next discovery tries again and
    // finds both controllers.
    EXPECT_EQ(discover().size(), 2u);
}

}  // namespace
