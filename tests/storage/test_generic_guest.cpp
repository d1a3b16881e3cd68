// The generic storage code on the SCSI topology and the disk answers that
// the vm test's guest showed (Linux 6.1, QEMU 7.2; tests/vm/storage.sh): an
// AHCI function whose six hosts hang under ataN, a virtio-scsi host under
// its virtio device, an LSI SAS host whose disk sits behind the SAS
// transport levels; QEMU's disks answering and rejecting as they did there,
// with the kernel's sense data, resid and the stale bytes it leaves in the
// buffer of a failed command.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "daemon/ResourceState.h"
#include "storage/internal/RegistrySeam.h"
#include "storage/internal/StorageFactorySeam.h"
#include "storage/tyxStorageControllerFactory.h"
#include "tests/storage/GenericFixture.h"

namespace {

using namespace tyx::test;
using Bytes = std::vector<uint8_t>;
using ClassEntry = _TYX_STORAGE_CONTROLLER_CLASS_METADATA;

Bytes fromHex(const std::string& text)
{
    Bytes bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// QEMU's IDENTIFY DEVICE data of the ide-hd with serial TYXSATA0001 and
// model "TYX VIRTUAL SATA DISK" (words 76 0x0100, 80 0x00F0, 217 0).
Bytes qemuIdentify()
{
    Bytes data = fromHex(
        "4000c30000001000007e00023f0000000000000059545358544130413030203120202020202020200300000204002e32"
        "2b352020202059542058495654524155204c4153415444205349204b2020202020202020202020202020202020201080"
        "0100000b0000000200020700c30010003f00d0ff02001001000003000700070003007800780078007800004000000000"
        "0000000000001f000001000000000000f00016002140007400402140003400403f200000000000000000016000000000"
        "000000000000000000000300000000000000000000600000000000000000000000000000000000000000000000000000");
    data.resize(512, 0);
    data[2 * 169] = 0x01;  // word 169, the one bit set beyond the lines above
    return data;
}

// The kernel's fixed-format sense data, as the guest's debug lines showed
// them: QEMU's scsi-hd rejecting a page (INVALID FIELD IN CDB), libata
// passing on the IDE disk's abort of READ LOG EXT of log 03h (ABORTED
// COMMAND with the ATA registers: error 04h ABRT, status 41h).
const Bytes invalidField = fromHex("700005000000000a00000000240000000000");
const Bytes errorLogAborted = fromHex("70000b000000000a04410001000000000003");

// A check condition as the kernel completed it: resid as the HBA set it,
// and the buffer holding what the descriptor's previous command left.
ScsiReply failed(const Bytes& sense, int resid, Bytes stale)
{
    ScsiReply reply = ScsiReply::checkCondition(sense);
    reply.data = std::move(stale);
    reply.setResid = true;
    reply.resid = resid;
    return reply;
}

ScsiReply answered(Bytes data, bool residZero)
{
    ScsiReply reply = ScsiReply::good(std::move(data));
    reply.setResid = residZero;
    return reply;
}

Bytes blockCharacteristics()
{
    Bytes page(64, 0);
    page[1] = 0xB1;
    page[3] = 0x3C;
    return page;
}

const Bytes identifyCommand
    = { 0x85, 0x08, 0x0E, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xEC, 0x00 };
const Bytes errorLogCommand
    = { 0x85, 0x08, 0x0E, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2F, 0x00 };
const Bytes portModePage = { 0x1A, 0x08, 0x19, 0x00, 0xFF, 0x00 };
const Bytes rotationRatePage = { 0x12, 0x01, 0xB1, 0x00, 0xFC, 0x00 };

// The probe's class: it claims every device for the generic class itself.
bool claimEvery(unsigned chipset, unsigned board, std::string& pci, bool first, tyxStorageController** out)
{
    *out = new GenericController(chipset, board, pci, first, 0x80);
    return true;
}

class GuestLayout : public GenericStorageTest {
protected:
    void SetUp() override
    {
        GenericStorageTest::SetUp();
        tyx::resetGenericFactoryForTest();
        replacedClasses = tyx::swapRegistryForTest<ClassEntry>({});

        topology.pciFunction("0000:00:02.0", { 0x8086, 0x2922, 0x1AF4, 0x1100 }, "");
        for (int host = 0; host < 6; ++host) {
            topology.host(host, "0000:00:02.0", host + 1);
            topology.hostAttribute(host, "proc_name", "ahci");
        }
        topology.pciFunction("0000:00:03.0", { 0x1AF4, 0x1004, 0x1AF4, 0x0008 }, "");
        topology.busDevice("0000:00:03.0", "virtio0", 0x1AF4, 0x0008);
        topology.hostBelow(6, "0000:00:03.0", "virtio0");
        topology.hostAttribute(6, "proc_name", "virtio_scsi");
        topology.pciFunction("0000:00:04.0", { 0x1000, 0x0054, 0x1000, 0x8000 }, "");
        topology.host(7, "0000:00:04.0");
        topology.hostAttribute(7, "proc_name", "mptsas");
        topology.hostAttribute(7, "board_tracer", "0000111122223333");

        ScsiDeviceFiles sata { "ATA     ", "TYX VIRTUAL SATA", "2.5+", "0", vpdPage80("TYXSATA0001         "),
            {}, "sda", "196608", "sg0" };
        topology.device(0, 0, 0, 0, sata);
        ScsiDeviceFiles scsi { "TYXSCSI ", "VIRTUAL SCSI    ", "2.5+", "0", vpdPage80("TYXSCSI0002"), {},
            "sdb", "131072", "sg1" };
        topology.device(6, 0, 0, 0, scsi);
        ScsiDeviceFiles sas { "TYXSAS  ", "VIRTUAL SAS     ", "2.5+", "0", vpdPage80("TYXSAS0003"), {}, "sdc",
            "163840", "sg2", true };
        topology.device(7, 0, 0, 0, sas);

        // libata on AHCI and virtio-scsi leave resid 0; the SAS HBA gives
        // the whole length back for a failed command.
        device.addNode("/dev/sg0");
        device.answer("/dev/sg0", identifyCommand, 512, answered(qemuIdentify(), true));
        device.answer("/dev/sg0", errorLogCommand, 512, failed(errorLogAborted, 0, qemuIdentify()), 20000);
        for (const char* node : { "/dev/sg1", "/dev/sg2" }) {
            bool virtio = std::string(node) == "/dev/sg1";
            device.addNode(node);
            device.answer(
                node, portModePage, 255, failed(invalidField, virtio ? 0 : 255, blockCharacteristics()));
            device.answer(node, rotationRatePage, 252, answered(blockCharacteristics(), virtio));
        }
    }
    void TearDown() override
    {
        tyx::swapRegistryForTest<ClassEntry>(std::move(replacedClasses));
        GenericStorageTest::TearDown();
    }

    tyxStorageControllerFactory factory;
    std::vector<ClassEntry> replacedClasses;
};

std::vector<std::string> controllerTexts(const std::vector<ItyxStorageController*>& controllers)
{
    std::vector<std::string> texts;
    for (ItyxStorageController* controller : controllers) {
        char text[64];
        std::snprintf(text, sizeof text, "0x%08x 0x%08x %s", controller->getChipsetID(),
            controller->getBoardID(), controller->getPciLocation().c_str());
        texts.push_back(text);
    }
    return texts;
}

void releaseAll(std::vector<ItyxStorageController*>& controllers)
{
    for (ItyxStorageController* controller : controllers)
        controller->release();
    controllers.clear();
}

struct Port {
    std::string name;
    std::string driver;
    int ata;
    bool operator==(const Port&) const = default;
};

struct Disk {
    std::string link;
    std::string node;
    std::string serial;
    std::string model;
    uint64_t capacity;
    std::string protocol;
    std::string state;
    std::string eventInfo;
    bool operator==(const Disk&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Port& port)
{
    return out << port.name << " " << port.driver << " " << port.ata;
}

std::ostream& operator<<(std::ostream& out, const Disk& disk)
{
    return out << disk.link << " " << disk.node << " " << disk.serial << " [" << disk.model << "] "
               << disk.capacity << " [" << disk.protocol << "] " << disk.state << " [" << disk.eventInfo
               << "]";
}

Disk disk(const tyxDiskInfo& record)
{
    return { record.getOSSCSILink(), record.getOSDeviceName(), record.getSerialNumber(), record.getModel(),
        record.getCapacityBytes(), record.getProtocol(),
        std::string(tyx::stateName(record.getState())) + "/" + tyx::healthName(record.getHealth()),
        record.getEventInfoString() };
}

TEST_F(GuestLayout, TheCatalogueClaimsNoneOfQemusControllers)
{
    std::vector<ItyxStorageController*> out;
    ASSERT_EQ(factory.discoverControllers(out), 0);
    EXPECT_TRUE(out.empty());
    // The ids as read: the far set for the hosts under ataN, the near set
    // (the virtio device's, without subsystem attributes) for host6.
    EXPECT_TRUE(debugLine("STOR_FACT",
        "Skipping port /sys/class/scsi_host/host5 [0x29228086, 0x11001AF4 0000:00:02.0] - Claim status: [0]; "
        "Device object: [(nil)]"));
    EXPECT_TRUE(debugLine("STOR_FACT",
        "Skipping port /sys/class/scsi_host/host6 [0x81AF4, 0xFFFFFFFF 0000:00:03.0] - Claim status: [0]; "
        "Device object: [(nil)]"));
    EXPECT_TRUE(debugLine("STOR_FACT",
        "Skipping port /sys/class/scsi_host/host7 [0x541000, 0x80001000 0000:00:04.0] - Claim status: [0]; "
        "Device object: [(nil)]"));
}

TEST_F(GuestLayout, ControllersPortsAndDisksAsTheGuestShowedThem)
{
    tyx::swapRegistryForTest<ClassEntry>({ { "Probe", claimEvery, nullptr } });
    std::vector<ItyxStorageController*> out;
    ASSERT_EQ(factory.discoverControllers(out), 0);
    ASSERT_EQ(controllerTexts(out),
        (std::vector<std::string> { "0x29228086 0x11001af4 0000:00:02.0",
            "0x00081af4 0xffffffff 0000:00:03.0", "0x00541000 0x80001000 0000:00:04.0" }));

    std::vector<std::vector<Port>> ports;
    std::vector<std::string> serials;
    std::vector<Disk> built;
    for (ItyxStorageController* controller : out) {
        tyxStorageControllerInfo info;
        ASSERT_EQ(controller->discoverInventory(info), 0);
        EXPECT_EQ(tyx::stateName(info.getState()), std::string("Running"));
        serials.push_back(info.getSerialNumber());
        std::vector<Port> listed;
        for (const tyxStorageControllerPortInfo& port : info.getControllerPortVector())
            listed.push_back({ port.getOSInstanceName(), port.getDriverName(), port.getATADeviceNumber() });
        ports.push_back(listed);
        std::vector<tyxDiskInfo> drives;
        ASSERT_EQ(controller->discoverPhysicalDiskInventory(drives), 0);
        ASSERT_EQ(drives.size(), 1u);
        built.push_back(disk(drives[0]));
        EXPECT_EQ(drives[0].getATADeviceNumber(), built.size() == 1 ? 1 : -1);
        EXPECT_TRUE(controller->enableEvents());
    }
    std::vector<Port> ahci;
    for (int host = 0; host < 6; ++host)
        ahci.push_back({ "/sys/class/scsi_host/host" + std::to_string(host), "ahci", host + 1 });
    EXPECT_EQ(ports,
        (std::vector<std::vector<Port>> { ahci, { { "/sys/class/scsi_host/host6", "virtio_scsi", -1 } },
            { { "/sys/class/scsi_host/host7", "mptsas", -1 } } }));
    EXPECT_EQ(serials, (std::vector<std::string> { "", "", "0000111122223333" }));
    // Without slots the walk leaves the status to the poll.
    EXPECT_EQ(built,
        (std::vector<Disk> { { "0:0:0:0", "/dev/sg0", "TYXSATA0001", "TYX VIRTUAL SATA DISK", 100663296,
                                 "SATA", "Unknown/Unknown", "" },
            { "6:0:0:0", "/dev/sg1", "TYXSCSI0002", "VIRTUAL SCSI", 67108864, "", "Unknown/Unknown", "" },
            { "7:0:0:0", "/dev/sg2", "TYXSAS0003", "VIRTUAL SAS", 83886080, "", "Unknown/Unknown", "" } }));
    EXPECT_TRUE(debugLine("STOR_CTLR",
        "0:0:0:0: ATA Info: Serial#=TYXSATA0001 FW=2.5+ Model=TYX VIRTUAL SATA DISK Part#= NMRR=0x0 "
        "Capability=0x100 ATA_Rev=0xF0 [Non ACS-2]"));
    EXPECT_TRUE(debugLine("STOR_CTLR", "6:0:0:0: Unable to identify disk protocol."));
    EXPECT_TRUE(debugLine("STOR_CTLR", "7:0:0:0: Unable to determine media type (0x0)."));

    std::vector<Disk> polled;
    for (ItyxStorageController* controller : out) {
        controller->poll();
        for (const tyxDiskInfo& record : controller->getPhysicalDrivesInventory())
            polled.push_back(disk(record));
    }
    EXPECT_EQ(polled,
        (std::vector<Disk> {
            { "0:0:0:0", "/dev/sg0", "TYXSATA0001", "TYX VIRTUAL SATA DISK", 100663296, "SATA",
                "Failed/Critical", "Failed to read Summary SMART Error Log from disk drive." },
            { "6:0:0:0", "/dev/sg1", "TYXSCSI0002", "VIRTUAL SCSI", 67108864, "", "Failed/Critical",
                "Unable to determine the transport protocol of the disk drive." },
            { "7:0:0:0", "/dev/sg2", "TYXSAS0003", "VIRTUAL SAS", 83886080, "", "Failed/Critical",
                "Unable to determine the transport protocol of the disk drive." } }));
    EXPECT_TRUE(debugLine(
        "STOR_CTLR", "0:0:0:0: ATA Disk Status: /dev/sg0  [S=Failed; H=Critical] (H=-9, T=-1, M=-1, W=-1)"));

    releaseAll(out);
    factory.shutdownFactory();
    EXPECT_EQ(device.stillOpen(), 0);
}

}  // namespace
