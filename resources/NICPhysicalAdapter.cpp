/*
 * Fills one adapter record from a row of the NIC list by running host commands and parsing their
 * text. discoverPhyAdapterInventory drives the steps: getFWVersion writes the interface's details
 * to a scratch file and takes the firmware version from it, then get_adapter_status reads the
 * cable type from that file and removes it, so both must finish for one adapter before the next
 * begins. Subsystem ids are looked up once per PCI address, kept in a process-wide map, and lead
 * to the model and part number. A step that fails leaves an empty text or a fallback value, and
 * the record is still filled.
 */
#include "resources/NICPhysicalAdapter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "core/CommandRunner.h"
#include "core/Log.h"
#include "core/tyxUtils.h"
#include "hardware/tyxPhysLocFactory.h"
#include "resources/NicScratchFiles.h"
#include "resources/NicText.h"
#include "resources/internal/NicSeam.h"

namespace {

constexpr const char* moduleTag = "NIC_CTRL";
constexpr const char* noLocation = "FFFFFFFFFFFFFFFF";
constexpr const char* firmwareFailure = "Error occurred in identifying fw version.";

// Zero-based positions in a row of the list; discoverPhyAdapterInventory pads a short row before
// using them.
enum Column { nameColumn = 0, pciColumn = 1, linkColumn = 4, speedColumn = 5, macColumn = 7 };

// PCI address -> (subsystem vendor text, subsystem device text), filled the
// first time an address is seen, whatever the lookup gave.
std::map<std::string, std::pair<std::string, std::string>>& subVendorDevice()
{
    static std::map<std::string, std::pair<std::string, std::string>> cache;
    return cache;
}

}  // namespace

namespace tyx {

void resetNicSubsystemCacheForTest()
{
    subVendorDevice().clear();
}

}  // namespace tyx

int NICPhysicalAdapter::discoverPhyAdapterInventory(PhyAdapterInventory& record, std::vector<std::string> row)
{
    // Pads a short row with empty texts so that the columns used below exist. It must come before
    // the references are taken, because a resize may move the texts they refer to.
    row.resize(std::max(row.size(), tyx::nic::nicRowSize));
    const std::string& name = row[nameColumn];
    const std::string& pci = row[pciColumn];
    const std::string& link = row[linkColumn];

    // Stays the recorded location when the address has no geoID; the location lookup is then not
    // made.
    std::string location = noLocation;
    std::string geoID = tyxUtils().getGeoIDStr(pci);
    if (geoID == "NotAvailable")
        geoID.clear();
    else
        location = tyxPhysLocFactory::getPhysLocInterface()->getPhysLocForNetworkAdapter(pci);

    // The details file written here is read and removed by get_adapter_status below.
    std::string firmware;
    getFWVersion(name, firmware);

    // Two empty texts from a failed lookup are stored too, so the command is not run again for
    // that address and later rebuilds get the same empty ids.
    auto cached = subVendorDevice().find(pci);
    if (cached == subVendorDevice().end()) {
        auto [vendor, device] = get_subvendor_subdevice(pci);
        cached = subVendorDevice().emplace(pci, std::make_pair(vendor, device)).first;
    }
    std::string model;
    getNICModel(cached->second.first, cached->second.second, model);
    if (model.empty())
        TYX_LOG_DEBUG(moduleTag, "Unable to fetch the Model string for %s", pci.c_str());

    TYX_LOG_DEBUG(moduleTag, "Getting adapter status for %s", name.c_str());
    // The state is judged from the link text of the row together with the cable type in the file
    // getFWVersion left, which is gone after this call.
    tyx::nic::StatusNames status = tyx::nic::statusNames(get_adapter_status(link.c_str()));

    std::optional<int32_t> speed = tyx::nic::parseSpeed(row[speedColumn]);
    if (!speed)
        TYX_LOG_DEBUG(moduleTag, "Error occurred in identifying the speed");

    record.setIntfName(name);
    record.setDeviceName(name);
    // A speed that cannot be parsed is recorded as 0, and the adapter stays in the inventory.
    record.setSpeed(speed.value_or(0));
    record.setMACAddress(row[macColumn]);
    record.setPCIDescription("PCI " + pci + " " + geoID);
    record.setFirmVersion(firmware);
    record.setState(status.state);
    record.setHealth(status.health);
    record.setPhyLocation(location);
    record.setNICModel(model);
    record.setPartNumber(getPartNumValue(model));
    record.setSerialNumber("");
    record.setLinkStatus(link);
    return 0;
}

void NICPhysicalAdapter::getFWVersion(std::string name, std::string& version)
{
    const std::string details = tyx::nic::detailsPath();
    // Appended to: a file left by an earlier run would give its firmware
    // and cable type to this adapter.
    std::remove(details.c_str());
    // The name comes from command output and goes into a shell command line.
    if (!tyx::nic::isValidInterfaceName(name)) {
        TYX_LOG_WARNING(
            moduleTag, "Interface name [%s] is not queried for firmware and cable type.", name.c_str());
        return;
    }
    // Here -1 alone counts as failure. After another non-zero exit the grep below works on
    // whatever reached the file.
    if (tyx::commandRunner().run("localcli network nic get -n " + name + " >> " + details) == -1) {
        TYX_LOG_ERROR(moduleTag, "%s", firmwareFailure);
        return;
    }
    tyx::CommandOutput grep = tyx::commandRunner().read("grep \"Firmware Version\" " + details);
    if (!grep.started) {
        TYX_LOG_ERROR(moduleTag, "%s", firmwareFailure);
        return;
    }
    // Without such a line, version stays as the caller passed it and no error is logged.
    if (grep.text.empty())
        return;
    if (std::optional<std::string> found = tyx::nic::firmwareVersion(grep.text))
        version = *found;
    else
        TYX_LOG_ERROR(moduleTag, "%s", firmwareFailure);
}

std::tuple<std::string, std::string> NICPhysicalAdapter::get_subvendor_subdevice(std::string pci)
{
    // The address goes into an awk program inside a shell command line.
    if (!tyx::nic::isValidPciAddress(pci)) {
        TYX_LOG_WARNING(
            moduleTag, "PCI address [%s] is not looked up for SubVendor and SubDevice id.", pci.c_str());
        return { "", "" };
    }
    // The awk range prints from a line holding the address to the next empty line, which is the
    // block of that device, and grep keeps its SubVendor and SubDevice lines. The list is the file
    // NICResourceManager::init writes, so that has to happen before the first lookup, whose result
    // is cached.
    tyx::CommandOutput output = tyx::commandRunner().read("cat " + tyx::nic::hardwareListPath() + " | awk '/"
        + pci + "/,/^$/' | grep -e SubVendor -e SubDevice");
    if (!output.started) {
        int error = errno;
        TYX_LOG_INFO(moduleTag, "Error(%s) occurred in identifying SubVendor and SubDevice id for %s",
            std::strerror(error), pci.c_str());
        return { "", "" };
    }
    tyx::nic::SubsystemIds ids = tyx::nic::parseSubsystemIds(output.text);
    // Other lines among the output are logged one by one but do not discard the ids that were
    // found.
    for (int line = 0; line < ids.otherLines; ++line)
        TYX_LOG_WARNING(moduleTag, "Unable to fetch SubVendor and SubDevice id for %s", pci.c_str());
    return { ids.vendor, ids.device };
}

void NICPhysicalAdapter::getNICModel(std::string vendor, std::string device, std::string& model)
{
    // An unknown pair leaves model untouched, so a caller that wants to notice it has to pass an
    // empty text, as discoverPhyAdapterInventory does.
    if (std::optional<std::string> found = tyx::nic::modelName(vendor, device))
        model = *found;
}

std::string NICPhysicalAdapter::getPartNumValue(std::string model)
{
    std::string part = tyx::nic::partNumber(model);
    if (part.empty())
        TYX_LOG_DEBUG(moduleTag, "Unable to obtain the PartNumber of Ethernet/Infiniband instance");
    return part;
}

// The details file is removed on each way out, so that its cable type cannot be taken for the next
// adapter's.
int NICPhysicalAdapter::get_adapter_status(const char* linkStatus)
{
    const std::string details = tyx::nic::detailsPath();
    std::string cable;
    // No details (a name that was not queried): no cable type, as a grep
    // of the missing file would give, without running one.
    if (access(details.c_str(), F_OK) == 0) {
        tyx::CommandOutput grep = tyx::commandRunner().read("grep \"Cable \" " + details);
        if (!grep.started) {
            TYX_LOG_ERROR(moduleTag, "Error occurred in identifying status.");
            std::remove(details.c_str());
            return 4;
        }
        // Empty output means no cable type and goes on to adapterStatus with an empty text,
        // whereas a line whose type cannot be read ends here with 4.
        if (!grep.text.empty()) {
            TYX_LOG_DEBUG(moduleTag, "Cable Type: %s", grep.text.c_str());
            std::optional<std::string> found = tyx::nic::cableType(grep.text);
            if (!found) {
                TYX_LOG_ERROR(moduleTag, "Error occurred in identifying status of NIC.");
                std::remove(details.c_str());
                return 4;
            }
            cable = *found;
        }
    }
    TYX_LOG_DEBUG(moduleTag, "Cable Type value: %s length %d", cable.c_str(), static_cast<int>(cable.size()));
    std::remove(details.c_str());
    // A null pointer becomes an empty text, since a std::string must not be built from null.
    return tyx::nic::adapterStatus(cable, linkStatus ? linkStatus : "");
}
