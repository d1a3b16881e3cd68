// Storage events and the storage test events: every storage event leaves
// through these.
#include <string>

#include "core/Log.h"
#include "core/PlatformFamily.h"
#include "core/tyxUtils.h"
#include "daemon/tyxEvent.h"
#include "storage/SASResourceManager.h"

namespace {

constexpr const char* moduleTag = "SAS_RM";
constexpr const char* moduleName = "SASHBA";
constexpr const char* injectedText = "Injected Event";

// The sample controller's description on this platform: Brin, Olvo, or
// empty on any other.
std::string sampleDescription(const char* brin, const char* olvo)
{
    std::string family = tyxUtils().getPlatformFamily();
    if (tyx::isBrinFamily(family))
        return brin;
    if (tyx::isOlvoFamily(family))
        return olvo;
    return {};
}

// The fields a sample controller sets; the rest keep their defaults.
void fillSampleController(tyxStorageControllerInfo& controller, const char* model, const char* serial,
    const char* firmware, const std::string& location, const char* brinDescription, const char* olvoDescription)
{
    controller.setModel(model);
    controller.setSerialNumber(serial);
    controller.setFirmwareVersion(firmware);
    controller.setProtocol("SAS/SATA");
    controller.setPhysicalLocation(location);
    // Only one of the two texts is used, chosen by platform family; on a platform that is neither,
    // the sample goes out with an empty description.
    controller.setDescription(sampleDescription(brinDescription, olvoDescription));
    controller.setEventInfoString(injectedText);
}

// Both generateEvent overloads and the test events end here. The event is taken by value and moved
// on, so the caller keeps nothing of it.
void raise(tyxEvent event)
{
    tyxEventHandler().generateEvent(std::move(event));
}

}  // namespace

void SASResourceManager::generateEvent(
    int id, std::string location, bool serviceEvent, const tyxInventoryBase& record)
{
    // The payload is taken from the record before the event is built, so the record need not
    // outlive this call.
    Json::Value data = record.getVariableData();
    raise(tyxEvent(id, std::move(location), moduleName, serviceEvent, tyxUtils().getTime(), "NotAvailable",
        std::move(data), "TYX"));
}

void SASResourceManager::generateEvent(int id, bool serviceEvent, const tyxInventoryBase& record)
{
    Json::Value data = record.getVariableData();
    raise(tyxEvent(id, moduleName, serviceEvent, tyxUtils().getTime(), std::move(data), "TYX"));
}

void SASResourceManager::generateTestEvent(int id, std::string location, bool serviceEvent)
{
    tyxDiskInfo drive;
    tyxStorageControllerInfo controller;
    tyxLogicalDiskInfo volume;
    // Points at whichever of the three local records the switch fills. They live until the
    // function returns, so the pointer is still good when the event is raised, and it cannot be
    // null there because the default case leaves early.
    const tyxInventoryBase* sample = nullptr;
    switch (id) {
    case 538:
    case 539:
    case 540:
        drive.setSerialNumber("4QM7TRW2");
        drive.setModel("KD42000517QX");
        drive.setCapacityBytes(1000204886016ULL);
        drive.setProtocol("SAS/SATA");
        drive.setMediaType("HDD");
        drive.setRevision("KQ17");
        drive.setSlot("2");
        // The record receives the location here, before the final call moves the string into the
        // event; using it after that move would be wrong.
        drive.setPhysicalLocation(location);
        drive.setEventInfoString(injectedText);
        sample = &drive;
        break;
    case 397:
    case 398:
        fillSampleController(controller, "Dalmor J300/J64 series chipset SATA RAID Controller", "", "3.2.1.4072",
            location, "PCI 0000:00:17.0 r001u01p0i00", "PCI 0000:00:17.0 r001i01s00");
        sample = &controller;
        break;
    case 681:
    case 683:
        volume.setDurableName("6D41F07A93C2E85B1406DF2C8A7E6B09");
        volume.setRAIDLevel("RAID1");
        volume.setCapacityBytes(999653638144ULL);
        volume.addPhysicalDisk("4QM7TRW2");
        volume.setDeviceName("/dev/sde");
        volume.setEventInfoString(injectedText);
        // The caller's location is replaced for a volume, and the volume record is given none, so
        // the event reports "NotAvailable" whatever was passed in.
        location = "NotAvailable";
        sample = &volume;
        break;
    case 1179:
    case 1180:
    case 1181:
    case 1182:
    case 1183:
        // These ids share one sample, so their events differ in the id alone when location,
        // service flag and platform are the same, apart from the time.
        fillSampleController(controller, "Dalmor Trevix 2270-16i Controller", "7K25T914QB3", "2.41-3", location,
            "PCI 0000:24:00.0 r001u01p0i03", "PCI 0000:24:00.0 r001i01s03");
        sample = &controller;
        break;
    default:
        TYX_LOG_WARNING(moduleTag, "No storage test event for id %d.", id);
        return;
    }
    // The order in which arguments are evaluated is not fixed, but the payload comes from the
    // sample record and not from the location string, so moving that string in the same call is
    // harmless.
    raise(tyxEvent(id, std::move(location), moduleName, serviceEvent, tyxUtils().getTime(), "NotAvailable",
        sample->getVariableData(), "TYX-CLI"));
}
