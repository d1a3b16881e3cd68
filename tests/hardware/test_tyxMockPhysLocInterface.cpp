/*
 * Checks that the fallback provider gives one fixed answer per query, whatever PCI address or
 * number it gets, and that its two accessors return the same single object. The queries run after
 * UnInitialize, so the answers must not depend on an initialised state. The log is read once at
 * the end, so a line written by any earlier call would fail the test.
 */
#include <gtest/gtest.h>

#include <string>

#include "hardware/tyxMockPhysLocInterface.h"
#include "tests/support/LogCapture.h"

namespace {

TEST(MockPhysLoc, AnswersItsFixedValuesForAnyArgumentAndLogsNothing)
{
    tyx::test::LogCapture log("Info", true);
    tyxMockPhysLocInterface* mock = tyxMockPhysLocInterface::getInstance();
    EXPECT_EQ(__tyxMockPhysLocInterface__getInstance(), mock);
    EXPECT_EQ(tyxMockPhysLocInterface::getInstance(), mock);

    EXPECT_TRUE(mock->Initialize());
    mock->UnInitialize();
    EXPECT_EQ(mock->getPhysLocLibraryName(), "Mock-PL library");
    for (const std::string pci : { "", "0000:5d:00.0", "not an address" }) {
        // Negative numbers are included because the mock has no range check: -1 must give the same
        // code as 0.
        for (int number : { -1, 0, 1, 11 }) {
            EXPECT_EQ(mock->getPCIeSlotForIOSlot(pci), "0");
            EXPECT_EQ(mock->getPhysLocForIOSlot(pci), "FFFFFFFFFFFFFFFF");
            EXPECT_EQ(mock->getPhysLocForNetworkAdapter(pci), "FFFFFFFFFFFFFFFF");
            EXPECT_EQ(mock->getPhysLocForChassisDriveSlot(pci, number), "FFFFFFFFFFFFFFFF");
            EXPECT_EQ(mock->getPhysLocForExternalDrive(pci), "FFFFFFFFFFFFFFFF");
            EXPECT_EQ(mock->getPhysLocForChassisStorageBackplane(pci, number), "FFFFFFFFFFFFFFFF");
            EXPECT_EQ(mock->checkPCIDevicesLocatedInSameChassis(pci, "0000:5d:00.0"), -3);
        }
    }
    EXPECT_EQ(log.text(), "");
}

}  // namespace
