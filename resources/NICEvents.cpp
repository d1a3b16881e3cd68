// Events of the Ethernet manager: 680 when an adapter's health comes back
// to "OK", and the Ethernet test events.
#include <mutex>

#include "core/Log.h"
#include "core/PlatformFamily.h"
#include "core/tyxUtils.h"
#include "daemon/tyxEvent.h"
#include "resources/NICResourceManager.h"

namespace {

constexpr const char* moduleTag = "NIC_RM";
constexpr const char* eventModule = "NICEVENT";
constexpr const char* eventPart = "Not Available";
constexpr int healthBackEvent = 680;
constexpr int nicErrorsEvent = 678;

// Builds real and test events alike, stamped with the time of the call; source tells them apart,
// "TYX" for the manager's own and "TYX-CLI" for a test.
tyxEvent nicEvent(int id, std::string location, bool serviceEvent, Json::Value payload, const char* source)
{
    return tyxEvent(id, std::move(location), eventModule, serviceEvent, tyxUtils().getTime(), eventPart,
        std::move(payload), source);
}

// The adapter the test events describe; its description names the slot of
// the platform it is raised on.
PhyAdapterInventory sampleAdapter(const std::string& location)
{
    PhyAdapterInventory sample;
    sample.setNICModel("QY Ethernet 1Gb 2-port 147T Adapter");
    sample.setFirmVersion("4.7a 0x6000d719 1.2.0");
    sample.setMACAddress("02:5C:4E:91:3B:D7");
    sample.setSpeed(1000);
    sample.setDeviceName("/sys/class/net/eth0");
    // On a family that is neither of the two below, the description is not set here.
    std::string family = tyxUtils().getPlatformFamily();
    if (tyx::isBrinFamily(family))
        sample.setPCIDescription("PCI 0000:c3:00.0 r001u01p0i00");
    else if (tyx::isOlvoFamily(family))
        sample.setPCIDescription("PCI 0000:c3:00.0 r001i01s00");
    sample.setPhyLocation(location);
    return sample;
}

}  // namespace

// Pairs the records of two rebuilds by interface name and looks at the health alone. It relies on
// backupRecords having copied the old list before the rebuild cleared it. An interface with no
// earlier record raises nothing.
void NICResourceManager::compareStatusAndGenerateEvent()
{
    TYX_LOG_DEBUG(moduleTag, "Entry compare size of current inventory %d, size of prev inventory %d",
        static_cast<int>(_NICInfo.size()), static_cast<int>(_prevNICInfo.size()));
    std::lock_guard build(loop.mlock);
    for (PhyAdapterInventory& current : _NICInfo) {
        // Taken while mlock is held; code that needs both locks has to take them in this order, or
        // two threads could block each other.
        std::lock_guard previous(loop.prevInventoryLock);
        for (const PhyAdapterInventory& before : _prevNICInfo) {
            TYX_LOG_DEBUG(moduleTag, "Curr Intf name %s Current health  %s Prev intrf name %s Prev health %s",
                current.getIntfName().c_str(), current.getHealth().c_str(), before.getIntfName().c_str(),
                before.getHealth().c_str());
            if (before.getIntfName() != current.getIntfName())
                continue;
            // Only the first earlier record of the interface counts.
            if (before.getHealth() != current.getHealth()) {
                // A change from "Critical" to "OK" raises 680, a change to "Critical" does nothing
                // here, and one to another health is logged. The event is raised with both locks
                // held, so time spent there holds up getHealthOfIntf and checkLinkState.
                if (current.getHealth() == "OK")
                    generateEvent(
                        healthBackEvent, current.getPhyLocation(), false, current.getIntfName(), current);
                else if (current.getHealth() != "Critical")
                    TYX_LOG_DEBUG(moduleTag, "State change noticed from %s to %s", before.getHealth().c_str(),
                        current.getHealth().c_str());
            }
            break;
        }
    }
}

void NICResourceManager::generateEvent(int id, std::string location, bool serviceEvent,
    std::string /*interfaceName*/, PhyAdapterInventory record)
{
    Json::Value payload = getVariableData(record, id);
    tyxEventHandler().generateEvent(nicEvent(id, std::move(location), serviceEvent, payload, "TYX"));
}

Json::Value NICResourceManager::getVariableData(PhyAdapterInventory& record, int id)
{
    // A record without a device name gives a null payload; generateEvent and generateTestEvent
    // raise their event with it all the same.
    if (record.getDeviceName().empty())
        return Json::Value();
    Json::Value data(Json::objectValue);
    // populateInventory leaves out the "Status" object, so the payload carries neither state nor
    // health.
    populateInventory(data, record);
    Json::Value payload(Json::objectValue);
    payload["Data"] = data;
    payload["Type"] = "EthernetDevice";
    payload["EventInfo"] = getDescription(id);
    return payload;
}

std::string NICResourceManager::getDescription(int id)
{
    // Event 680 takes the default, so its "EventInfo" is empty. 0 is not the id of a raised event
    // here but the number generateTestEvent passes to get the test text.
    switch (id) {
    case 0:
        return "Injected Event";
    case nicErrorsEvent:
        return "Errors detected on NIC, use 'ip' command for status. Refer to syslog for further details.";
    default:
        return "";
    }
}

void NICResourceManager::generateTestEvent(int id, std::string location)
{
    // The sample takes its copy of the location before std::move below gives the text away. The
    // payload is made with 0 whatever the id: a test of 678 is raised as 678 but described as
    // "Injected Event".
    PhyAdapterInventory sample = sampleAdapter(location);
    Json::Value payload = getVariableData(sample, 0);
    tyxEventHandler().generateEvent(nicEvent(id, std::move(location), false, payload, "TYX-CLI"));
}

int NICEventMonitor::startMonitoring()
{
    TYX_LOG_DEBUG("NIC_EVENT", "Creating a producer thread");
    return 0;
}

int NICEventMonitor::stopMonitoring()
{
    TYX_LOG_DEBUG("NIC_EVENT", "Stopping event monitoring for Ethernet");
    TYX_LOG_DEBUG("NIC_EVENT", "Signalled for stop");
    return 0;
}
