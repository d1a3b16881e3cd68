// The MegaRAID inventory across storage rebuilds on the simulated library
// when one query fails, a controller leaves, two controllers share a serial
// number or the controller list holds an id of another library.
#include <gtest/gtest.h>

#include <sstream>

#include "daemon/JsonText.h"
#include "daemon/internal/AggregatorSeam.h"
#include "raid/tyxMegaRAIDController.h"
#include "raid/tyxMegaRAIDControllerFactory.h"
#include "storage/SASResourceManager.h"
#include "tests/raid/MegaRaidStack.h"

namespace {

using tyx::test::MegaRaidStack;

// Volume 0 of controller 0 lies on 4096-byte drives: 262144 blocks, 1 GiB.
const char* const scenario = R"(
controller id=0 serial=SVA firmware=4.680.00-8527 pci=0000:18:00.0
pd ctrl=0 dev=8 slot=1 model=TYXD004HA0 revision=N004 serial=DA01 blocksize=4096 blocks=262144 state=0x18
pd ctrl=0 dev=9 slot=2 model=TYXD004HA0 revision=N004 serial=DA02 blocksize=4096 blocks=262144 state=0x18
ld ctrl=0 target=0 level=1 state=3 blocks=262144 guid=000102030405060708090a0b0c0d0e0f members=8,9
controller id=1 serial=SVB firmware=4.720.00-8218 subdevice=0x9361 pci=0000:86:00.0
pd ctrl=1 dev=20 slot=1 model=TYXD006HA0 revision=TNA5 serial=DC01 blocks=1000 state=0x18
ld ctrl=1 target=0 level=0 state=3 blocks=1000 guid=202122232425262728292a2b2c2d2e2f members=20
)";

// The storage sections of the inventory document as the next push sends
// them, one compact object a line.
std::string document()
{
    std::string text;
    for (int type = 1; type <= 4; ++type) {
        std::vector<Json::Value> list;
        SASResourceManager::getInstance()->getInventoryJsonObject2(type, list);
        for (const Json::Value& object : list)
            text += std::to_string(type) + " " + tyx::compactJsonText(object) + "\n";
    }
    return text;
}

// The factory's MegaRAID objects, in list order.
std::vector<tyxMegaRAIDController*> objects()
{
    tyx::HeldControllers held;
    tyxMegaRAIDControllerFactory::getInstance()->getControllers(2, held.list());
    std::vector<tyxMegaRAIDController*> found;
    for (ItyxStorageController* listed : held.list())
        found.push_back(static_cast<tyxMegaRAIDController*>(listed));
    return found;
}

// The number of objects of a storage type in a document.
size_t objectsOfType(const std::string& text, int type)
{
    size_t count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        count += line.rfind(std::to_string(type) + " ", 0) == 0;
    return count;
}

// One failing query leaves what the last build read of its fields: the
// document stays byte for byte, and nothing asks for a push.
TEST(Rebuilds, OneFailingQueryKeepsWhatItSupplied)
{
    struct Case {
        const char* query;
        const char* failure;
    };
    const Case cases[] = {
        { "controller record", "fail type=1 cmd=0" },
        { "PCI address", "fail type=1 cmd=11" },
        { "drive record", "fail type=2 cmd=0" },
        { "volume block size", "fail type=3 cmd=11" },
        { "volume members", "fail type=3 cmd=11 skip=1" },
        // The block size is that of the volume's first drive: the read of
        // its record after the two drive records of the drive build.
        { "volume block size's drive record", "fail type=2 cmd=0 ctrl=0 skip=2" },
        { "serial number", "fail type=6 cmd=3" },
    };
    for (const Case& c : cases) {
        MegaRaidStack stack(scenario);
        const std::string good = document();
        ASSERT_NE(good.find("\"CapacityBytes\":1073741824"), std::string::npos) << good;
        const uint64_t pushes = tyx::inventoryPushRequestsForTest();
        stack.sim.control(c.failure);
        stack.rebuild();
        EXPECT_EQ(document(), good) << c.query;
        stack.rebuild();
        EXPECT_EQ(document(), good) << c.query;
        EXPECT_EQ(tyx::inventoryPushRequestsForTest(), pushes) << c.query;
    }
}

// A failed serial number query keeps the controller's object, and with it
// the status its events left; an event dispatched meanwhile still finds it.
TEST(Rebuilds, AFailedSerialNumberKeepsTheObjectAndItsStatus)
{
    // One controller: its discovery makes the last cache build of a rebuild.
    MegaRaidStack stack(R"(
controller id=0 serial=SVA pci=0000:18:00.0
pd ctrl=0 dev=9 slot=2 model=TYXD004HA0 serial=DA02 blocks=1000 state=0x18
)");
    stack.fire("event ctrl=0 code=0x2A locale=0x20 class=3");
    ASSERT_EQ(stack.newIds(), std::vector<int> { 398 });
    const std::vector<tyxMegaRAIDController*> before = objects();
    for (const char* failure : { "fail type=6 cmd=3", "fail type=6 cmd=3 skip=1" }) {
        stack.sim.control(failure);
        for (int build = 0; build < 3; ++build) {
            stack.rebuild();
            EXPECT_EQ(objects(), before) << failure << " build " << build;
            tyxStorageControllerInfo record = stack.controller(0);
            EXPECT_EQ(record.getSerialNumber(), "SVA") << failure << " build " << build;
            EXPECT_EQ(record.getState(), TYX_STATE_FAILED) << failure << " build " << build;
            EXPECT_EQ(record.getHealth(), TYX_HEALTH_CRITICAL) << failure << " build " << build;
        }
    }
    // A drive event rebuilds only the drive cache; the dispatch's own
    // rebuild then meets the failure.
    stack.sim.control("fail type=6 cmd=3");
    stack.fire("event ctrl=0 code=0x72 locale=0x02 class=0 argtype=15 dev=9 slot=2 state=0x11");
    EXPECT_EQ(stack.newIds(), std::vector<int> { 538 });
}

// A controller that left the library's list is not pushed as an empty
// controller: the build skips it, the next discovery removes it.
TEST(Rebuilds, AControllerThatLeftIsNotPushed)
{
    MegaRaidStack stack(scenario);
    ASSERT_EQ(objectsOfType(document(), 1), 2u);
    stack.sim.control("remove ctrl=1");
    for (int build = 0; build < 2; ++build) {
        stack.rebuild();
        std::string now = document();
        EXPECT_EQ(objectsOfType(now, 1), 1u) << now;
        EXPECT_NE(now.find("\"SerialNumber\":\"SVA\""), std::string::npos) << now;
        EXPECT_EQ(now.find("DC01"), std::string::npos) << now;
        EXPECT_EQ(now.find("\"PCI \""), std::string::npos) << now;
    }
    EXPECT_EQ(objects().size(), 1u);
}

// Twins by serial number: the one that stays keeps its object, and with it
// its drives and volumes.
TEST(Rebuilds, TheTwinThatStaysKeepsItsInventory)
{
    MegaRaidStack stack(R"(
controller id=0 serial=TWIN pci=0000:18:00.0
pd ctrl=0 dev=8 slot=1 model=TYXD004HA0 serial=DA01 blocks=1000 state=0x18
ld ctrl=0 target=0 level=0 state=3 blocks=1000 guid=000102030405060708090a0b0c0d0e0f members=8
controller id=1 serial=TWIN pci=0000:86:00.0
pd ctrl=1 dev=20 slot=1 model=TYXD006HA0 serial=DC01 blocks=1000 state=0x18
ld ctrl=1 target=0 level=0 state=3 blocks=1000 guid=202122232425262728292a2b2c2d2e2f members=20
)");
    tyxMegaRAIDController* survivor = objects().at(1);
    ASSERT_EQ(survivor->getControllerId(), 1u);
    stack.sim.control("remove ctrl=0");
    for (int build = 0; build < 3; ++build) {
        stack.rebuild();
        std::string now = document();
        EXPECT_EQ(objectsOfType(now, 1), 1u) << now;
        EXPECT_NE(now.find("\"PCI 0000:86:00.0\""), std::string::npos) << now;
        EXPECT_NE(now.find("DC01"), std::string::npos) << now;
        EXPECT_NE(now.find("202122232425262728292a2b2c2d2e2f"), std::string::npos) << now;
        EXPECT_EQ(now.find("DA01"), std::string::npos) << now;
    }
    EXPECT_EQ(objects(), std::vector<tyxMegaRAIDController*> { survivor });
}

// An id of another library beside a MegaRAID controller: it addresses no
// MegaRAID controller, and the subscription still offers it.
TEST(Rebuilds, AForeignIdIsNoMegaRaidController)
{
    MegaRaidStack stack(R"(
controller id=0 serial=SVA pci=0000:18:00.0
pd ctrl=0 dev=8 slot=1 model=TYXD004HA0 serial=DA01 blocks=1000 state=0x18
controller id=0x01000000 serial=OTHER pci=0000:3b:00.0
)");
    stack.rebuild();
    std::string now = document();
    EXPECT_EQ(objectsOfType(now, 1), 1u) << now;
    EXPECT_EQ(objectsOfType(now, 2), 1u) << now;
    EXPECT_EQ(now.find("OTHER"), std::string::npos) << now;
    EXPECT_TRUE(stack.log.contains("AEN Registration successful for [2] LSI MR controllers."));
}

}  // namespace
