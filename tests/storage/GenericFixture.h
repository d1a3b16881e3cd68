#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "storage/internal/StorageManagerSeam.h"
#include "storage/tyxStorageController.h"
#include "tests/support/FakeDisks.h"
#include "tests/support/FakePhysLoc.h"
#include "tests/support/FakeScsiDevice.h"
#include "tests/support/FakeScsiTopology.h"
#include "tests/support/FakeSysfsTree.h"
#include "tests/support/LogCapture.h"
#include "tests/support/OpenController.h"
#include "tests/support/StorageEventCapture.h"

namespace tyx::test {

// A controller of the catalogue's row 7 (vendor 9005, device 028F, board
// 9005:1200) at this PCI function, and its I/O slot's location code.
inline constexpr const char* controllerPci = "0000:03:00.0";
inline constexpr PciIdentity trevixIds { 0x9005, 0x028F, 0x9005, 0x1200 };
inline constexpr uint32_t trevixChipset = 0x028F9005;
inline constexpr uint32_t trevixBoard = 0x12009005;
inline constexpr const char* controllerCode = "00000000000C0003";

// The generic controller with its fields in reach of the test, made as the
// generic claim makes it (found on the first pass unless told otherwise).
class GenericController : public OpenController<tyxStorageController> {
public:
    explicit GenericController(const std::string& pci = controllerPci, bool firstPass = true)
        : GenericController(trevixChipset, trevixBoard, pci, firstPass, 4)
    {
    }
    // As a driver class's claim makes it.
    GenericController(
        uint32_t chipset, uint32_t board, const std::string& pci, bool firstPass, unsigned char family)
    {
        chipsetID = chipset;
        boardID = board;
        familyFlags = family;
        pciLocation = pci;
        foundOnFirstDiscoveryPass = firstPass;
    }
    void setFlags(uint32_t flags)
    {
        std::lock_guard lock(controllerMutex);
        controllerFlags = flags;
    }
    // Scripted slot texts by SCSI link, for the disk walk.
    int discoverPhysicalDiskSlotNumber(tyxDiskInfo& drive) override
    {
        auto found = slots.find(drive.getOSSCSILink());
        if (found == slots.end())
            return -1;
        drive.setSlot(found->second);
        return 0;
    }
    std::map<std::string, std::string> slots;
};

using Held = std::unique_ptr<GenericController, Released>;

// A fake sysfs tree with the SCSI classes, fake SCSI generic nodes, the
// location provider and the event road, with debug lines captured.
class GenericStorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetStorageManagerForTest();
        takeStorageRebuildRequestForTest();
        locations.slot(controllerPci, controllerCode);
        topology.pciFunction(controllerPci, trevixIds);
    }
    void TearDown() override { resetStorageManagerForTest(); }

    // Whether a rebuild / a push was asked for since the last look.
    static bool rebuildRequested() { return takeStorageRebuildRequestForTest(); }
    static bool pushRequested()
    {
        bool requested = storagePushRequestedForTest();
        resetStorageManagerForTest();
        takeStorageRebuildRequestForTest();
        return requested;
    }
    bool debugLine(const std::string& module, const std::string& message) const
    {
        return log.hasLine("[DEBUG]", module + ": " + message + "\n");
    }
    bool infoLine(const std::string& module, const std::string& message) const
    {
        return log.hasLine("[INFO]", module + ": " + message + "\n");
    }

    LogCapture log { "Info", true };
    FakeSysfsTree tree;
    FakeScsiTopology topology { tree };
    FakeScsiDevice device;
    FakePhysLocProvider locations;
    StorageEventCapture events;
};

}  // namespace tyx::test
