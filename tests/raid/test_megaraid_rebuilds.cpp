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

// The number of objects of a storage type in a document.
size_t objectsOfType(const std::string& text, int type)
{
    size_t count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        count += line.rfind(std::to_string(type) + " ", 0) == 0;
    return count;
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
