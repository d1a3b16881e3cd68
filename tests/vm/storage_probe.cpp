// The generic storage path on a real kernel: run in the vm test's guest,
// linked to the unchanged libtyx, with no seam replaced. It follows the
// storage manager's order on the generic factory (a discovery with only the
// registered classes and the catalogue, which must decline QEMU's
// controllers; then a driver class of its own that claims every device; the
// inventory build, one poll cycle, the disk queries on every disk, a disk
// deleted and rescanned with a poll after each, the shutdown) and writes
// what each step gave as one JSON document. Every step
// carries the log lines it wrote, so the sense data that the kernel returned
// stand beside each query's result.
//
//   tyx-storage-probe OUT.json
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "core/Logger.h"
#include "core/platformCheck.h"
#include "core/tyxConfig.h"
#include "daemon/ResourceState.h"
#include "hardware/DiskHealth.h"
#include "hardware/DiskIdentity.h"
#include "hardware/ScsiTransport.h"
#include "storage/tyxRegistryManager.h"
#include "storage/tyxStorageController.h"
#include "storage/tyxStorageControllerFactory.h"
#include "storage/tyxStorageInventory.h"

namespace {

// The lines the logger wrote since the last look.
class LogTail {
public:
    explicit LogTail(std::string path)
        : path(std::move(path))
    {
    }
    // Opens the file afresh and reads on from the saved offset, so that a line is handed out once.
    // A file that cannot be opened gives an empty array and leaves the offset where it was.
    Json::Value take()
    {
        Json::Value lines(Json::arrayValue);
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return lines;
        in.seekg(offset);
        std::string line;
        while (std::getline(in, line)) {
            if (in.eof())
                break;  // a line still being written is read next time
            lines.append(line);
            // The extra 1 is the newline that getline dropped: the lines "ab" and "c" move the
            // offset by 3 and then by 2.
            offset += static_cast<std::streamoff>(line.size()) + 1;
        }
        return lines;
    }

private:
    std::string path;
    // The byte position of the first line not yet handed out; it moves past complete lines only.
    std::streamoff offset = 0;
};

// Two digits a byte, high half first: the bytes 0x0A 0xFF give "0aff". A length of 0 gives an
// empty text.
std::string hex(const void* data, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

std::string hexId(uint32_t id)
{
    // Room for "0x", eight digits and the closing NUL.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08x", id);
    return text;
}

// A text a query allocated, released here; null when there is none.
Json::Value text(char* allocated)
{
    if (allocated == nullptr)
        return Json::nullValue;
    // The JSON value copies the characters, so the buffer can be freed before the value is
    // returned.
    Json::Value value(allocated);
    std::free(allocated);
    return value;
}

// A controller of QEMU's, which no catalogue row names: the generic
// controller class itself, only made by this probe's claim.
class ProbeController : public tyxStorageController {
public:
    ProbeController(uint32_t chipset, uint32_t board, const std::string& pci, bool firstPass)
    {
        chipsetID = chipset;
        boardID = board;
        pciLocation = pci;
        foundOnFirstDiscoveryPass = firstPass;
        // No family of the catalogue; a bit of its own, so that the
        // hand-out of every family (255) includes it.
        familyFlags = 0x80;
    }
};

// Claims a device by returning true with a new controller in out, whatever the IDs are. No pointer
// to the object is kept here.
bool claimEveryDevice(
    unsigned int chipset, unsigned int board, std::string& pci, bool firstPass, tyxStorageController** out)
{
    *out = new ProbeController(chipset, board, pci, firstPass);
    return true;
}

// Takes one factory through the whole sequence and gathers the results as JSON. The factory and
// the log position are members because the steps build on each other: the controllers found by the
// discovery are the ones polled later, and the log is cut where one step ends and the next begins.
class Probe {
public:
    explicit Probe(const std::string& logPath)
        : log(logPath)
    {
    }

    Json::Value run();

private:
    // Runs body, then takes the log lines written since the previous take(). Lines logged between
    // two steps therefore land in the later one, and a step started inside another would carry off
    // the outer step's earlier lines. "log" is set last, so a body that used that key would lose
    // its value.
    Json::Value step(const std::function<void(Json::Value&)>& body)
    {
        Json::Value entry(Json::objectValue);
        body(entry);
        entry["log"] = log.take();
        return entry;
    }
    // One query as a step of its own, under its name.
    void query(Json::Value& into, const char* name, const std::function<void(Json::Value&)>& body)
    {
        into[name] = step(body);
    }
    Json::Value controller(ItyxStorageController& controller, const tyxStorageControllerInfo& record);
    Json::Value drive(const tyxDiskInfo& drive);
    Json::Value queries(const Json::Value& disk);
    Json::Value scsiQueries(int fd);
    Json::Value ataQueries(int fd);
    Json::Value sysfsQueries(const std::string& link);
    Json::Value hotplug();

    LogTail log;
    tyxStorageControllerFactory factory;
};

Json::Value Probe::run()
{
    Json::Value document(Json::objectValue);
    // Drops what was logged before the run, which would otherwise show up in the first step.
    log.take();

    // Only the classes registered at load and the catalogue: nothing may
    // claim QEMU's controllers.
    std::vector<ItyxStorageController*> listed;
    document["decline"] = step([&](Json::Value& entry) {
        entry["result"] = factory.discoverControllers(listed);
        entry["controllers"] = static_cast<Json::UInt>(listed.size());
        for (ItyxStorageController* controller : listed)
            controller->release();
    });

    // Registered only after the decline step, which has to see the factory without this class. As
    // a local of run() it stays registered through the hotplug and shutdown steps.
    tyxRegistryManager<_TYX_STORAGE_CONTROLLER_CLASS_METADATA> registration(
        { "tyxStorageProbe", claimEveryDevice, nullptr });

    // The inventory build: the discovery, then each controller's steps and
    // its events switched on.
    Json::Value controllers(Json::arrayValue);
    document["discovery"] = step([&](Json::Value& entry) {
        entry["result"] = factory.discoverControllers(listed);
        entry["controllers"] = static_cast<Json::UInt>(listed.size());
    });
    // Each controller gets a step of its own, so a log line in "build" can be traced to one
    // controller. The results of the calls are only recorded: a failed one does not keep the next
    // from being made.
    for (ItyxStorageController* listedController : listed) {
        tyxStorageControllerInfo record;
        Json::Value built = step([&](Json::Value& entry) {
            entry["discoverInventory"] = listedController->discoverInventory(record);
            std::vector<tyxDiskInfo> drives;
            entry["discoverPhysicalDiskInventory"] = listedController->discoverPhysicalDiskInventory(drives);
            Json::Value found(Json::arrayValue);
            for (const tyxDiskInfo& disk : drives)
                found.append(drive(disk));
            entry["drives"] = found;
            entry["enableEvents"] = listedController->enableEvents();
        });
        // Described after the step, from the record that discoverInventory() filled. Anything
        // logged while describing goes to the next step.
        Json::Value described = controller(*listedController, record);
        described["build"] = built;
        controllers.append(described);
    }
    // Given back only after the last use of the listed pointers; the poll below fetches references
    // of its own.
    for (ItyxStorageController* controller : listed)
        controller->release();

    // One poll cycle: the factory's look at the topology, then each
    // controller's ports and disks.
    document["poll"] = step([&](Json::Value& entry) {
        factory.poll();
        std::vector<ItyxStorageController*> held;
        factory.getControllers(255, held);
        entry["controllers"] = static_cast<Json::UInt>(held.size());
        for (size_t i = 0; i < held.size(); ++i) {
            held[i]->poll();
            Json::Value polled(Json::objectValue);
            // Fetched after the controller's poll(), so the state and health are those that this
            // cycle left.
            tyxStorageControllerInfo record = held[i]->getInventory();
            polled["state"] = tyx::stateName(record.getState());
            polled["health"] = tyx::healthName(record.getHealth());
            Json::Value drives(Json::arrayValue);
            for (const tyxDiskInfo& disk : held[i]->getPhysicalDrivesInventory())
                drives.append(drive(disk));
            polled["drives"] = drives;
            // Matched by position, which relies on getControllers() handing the controllers out in
            // the order of the discovery. One beyond the earlier list is polled and counted, but
            // its details are not kept.
            if (i < controllers.size())
                controllers[static_cast<Json::ArrayIndex>(i)]["polled"] = polled;
            // Pairs with the getControllers() call above; held is not used again after the loop.
            held[i]->release();
        }
    });

    // The disk queries of the hardware code, each on every disk.
    for (Json::Value& described : controllers)
        for (Json::Value& disk : described["build"]["drives"])
            disk["queries"] = queries(disk);
    // Copied into the document only now, because the poll and the disk queries above still add to
    // these entries.
    document["controllers"] = controllers;

    // Comes after the disk queries, which open the device nodes, since it takes one of the disks
    // away for a while.
    document["hotplug"] = hotplug();

    // Has no result of its own; it goes through step() for the sake of the lines that the shutdown
    // logs.
    document["shutdown"] = step([&](Json::Value&) { factory.shutdownFactory(); });
    return document;
}

// Writes text to a sysfs attribute, as an administrator does; 0 or errno.
int writeAttribute(const std::string& path, const char* text)
{
    int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0)
        return errno;
    ssize_t written = write(fd, text, std::strlen(text));
    // Saved before close(), which may change errno. Only a negative return counts as an error.
    int error = written < 0 ? errno : 0;
    close(fd);
    return error;
}

// The virtio disk deleted through its delete attribute and its host
// rescanned, with a poll after each: the kernel keeps the times of the class
// directories, so the poll has to tell by their entry names. Its host scans
// at once, before the write returns.
Json::Value Probe::hotplug()
{
    // The address reads host 6, channel 0, target 0, LUN 0. The rescan below names host6 to match,
    // so the two have to change together.
    const std::string device = "/sys/class/scsi_device/6:0:0:0";
    // Makes the change, notes whether the device directory exists, then polls. Presence is read
    // before the poll, so the entry shows what the kernel had done by the time the factory looked.
    auto polled = [&](const std::function<int()>& change) {
        return step([&](Json::Value& entry) {
            // Without a change the entry has no "written" key at all, which sets it apart from a
            // write that gave 0.
            if (change)
                entry["written"] = change();
            entry["present"] = access(device.c_str(), F_OK) == 0;
            factory.poll();
        });
    };
    Json::Value value(Json::objectValue);
    // A poll with nothing changed comes first, as the baseline for the log lines of the two polls
    // after it.
    value["settled"] = polled(nullptr);
    value["deleted"] = polled([&] { return writeAttribute(device + "/device/delete", "1"); });
    // The three dashes are wildcards for channel, target and LUN, so the whole host is scanned.
    value["rescanned"] = polled([&] { return writeAttribute("/sys/class/scsi_host/host6/scan", "- - -"); });
    return value;
}

// Takes the IDs and the PCI location from the controller itself but the ports and the inventory
// from record, so the caller has to pass a record that this same controller filled.
Json::Value Probe::controller(ItyxStorageController& controller, const tyxStorageControllerInfo& record)
{
    Json::Value value(Json::objectValue);
    value["chipsetID"] = hexId(controller.getChipsetID());
    value["boardID"] = hexId(controller.getBoardID());
    value["pciLocation"] = controller.getPciLocation();
    Json::Value ports(Json::arrayValue);
    for (const tyxStorageControllerPortInfo& port : record.getControllerPortVector()) {
        Json::Value one(Json::objectValue);
        one["name"] = port.getOSInstanceName();
        one["driver"] = port.getDriverName();
        one["state"] = tyx::stateName(port.getState());
        one["health"] = tyx::healthName(port.getHealth());
        one["ataDeviceNumber"] = port.getATADeviceNumber();
        ports.append(one);
    }
    value["ports"] = ports;
    value["eventInfo"] = record.getEventInfoString();
    value["inventory"] = tyx::controllerInventoryObject(record);
    return value;
}

// Used for the build and for the poll, so a disk's two descriptions can be compared key by key.
// "link" and "device" are also input: queries() reads them back from this object to find the disk,
// and renaming either here alone would break it.
Json::Value Probe::drive(const tyxDiskInfo& disk)
{
    Json::Value value(Json::objectValue);
    value["link"] = disk.getOSSCSILink();
    value["device"] = disk.getOSDeviceName();
    value["handle"] = disk.getOSSGHandle();
    value["ataDeviceNumber"] = disk.getATADeviceNumber();
    value["ataMajorRevision"] = disk.getATAMajorRevision();
    value["eventInfo"] = disk.getEventInfoString();
    value["inventory"] = tyx::driveInventoryObject(disk);
    return value;
}

// Opens the disk once and shares the descriptor between the SCSI and the ATA queries. When the
// open fails, the object holds only the errno under "open", and the sysfs queries are skipped as
// well, though they need no descriptor.
Json::Value Probe::queries(const Json::Value& disk)
{
    Json::Value value(Json::objectValue);
    std::string device = disk["device"].asString();
    // As the disk code opens a node.
    int fd = open(device.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        value["open"] = errno;
        return value;
    }
    value["scsi"] = scsiQueries(fd);
    value["ata"] = ataQueries(fd);
    // The queries below go by the link, so the descriptor is no longer needed.
    close(fd);
    value["sysfs"] = sysfsQueries(disk["link"].asString());
    return value;
}

// Puts the same questions to each disk, whatever its kind, so a refusal is a result to record and
// does not end the sequence. Buffers that the queries return are freed once their content is in
// the JSON value.
Json::Value Probe::scsiQueries(int fd)
{
    Json::Value value(Json::objectValue);
    query(value, "get_identify_info", [&](Json::Value& entry) {
        char* inquiry = get_identify_info(fd);
        if (inquiry == nullptr) {
            entry["result"] = Json::nullValue;
            return;
        }
        // Read as unsigned, because a length byte such as 0xF0 would turn negative in a signed
        // char and spoil the size below.
        auto* bytes = reinterpret_cast<unsigned char*>(inquiry);
        entry["result"] = hex(inquiry, bytes[4] + 4u);
        entry["vendor"] = text(inq_parse_vendor(inquiry));
        entry["product"] = text(inq_parse_prodID(inquiry));
        entry["revision"] = text(inq_parse_rev(inquiry, 4));
        entry["type"] = inq_parse_type(inquiry);
        // Freed last, as the parsers above read from it; the texts that three of them return are
        // released by text().
        std::free(inquiry);
    });
    query(value, "get_unit_sn_from_device_inquiry",
        [&](Json::Value& entry) { entry["result"] = text(get_unit_sn_from_device_inquiry(fd)); });
    query(value, "get_unit_sn_from_device_vpd_pg80",
        [&](Json::Value& entry) { entry["result"] = text(get_unit_sn_from_device_vpd_pg80(fd)); });
    query(value, "get_scsi_disk_medium_rotation_rate",
        [&](Json::Value& entry) { entry["result"] = get_scsi_disk_medium_rotation_rate(fd); });
    query(value, "is_unit_ssd", [&](Json::Value& entry) { entry["result"] = is_unit_ssd(fd); });
    query(value, "get_unit_speed", [&](Json::Value& entry) { entry["result"] = get_unit_speed(fd); });
    query(value, "get_scsi_transport_protocol",
        [&](Json::Value& entry) { entry["result"] = get_scsi_transport_protocol(fd); });
    query(value, "get_disk_capacity",
        [&](Json::Value& entry) { entry["result"] = static_cast<Json::UInt64>(get_disk_capacity(fd)); });
    query(value, "get_defect_data_size", [&](Json::Value& entry) {
        entry["result"] = static_cast<Json::UInt64>(get_defect_data_size(fd, 4));
    });
    query(value, "get_unit_temp", [&](Json::Value& entry) { entry["result"] = get_unit_temp(fd); });
    query(value, "get_sas_health", [&](Json::Value& entry) { entry["result"] = get_sas_health(fd); });
    query(value, "get_sas_temp", [&](Json::Value& entry) {
        unsigned char* page = get_sas_temp(fd);
        if (page == nullptr) {
            entry["result"] = Json::nullValue;
            return;
        }
        // The length byte does not count the page's 4-byte header: 12 there gives 16 bytes, or 32
        // hex digits.
        entry["result"] = hex(page, page[3] + 4u);
        entry["current"] = sas_parse_current(page);
        entry["mcot"] = sas_parse_mcot(page);
        // Freed only after both parsers have read the page.
        std::free(page);
    });
    query(value, "get_sas_ssd_wear", [&](Json::Value& entry) { entry["result"] = get_sas_ssd_wear(fd); });
    query(value, "get_sas_pwron", [&](Json::Value& entry) { entry["result"] = get_sas_pwron(fd); });
    query(value, "is_unit_smart", [&](Json::Value& entry) { entry["result"] = is_unit_smart(fd); });
    return value;
}

// Sent to SCSI disks too, like the SCSI queries to ATA ones, so the document shows how each kind
// answers commands that are not its own.
Json::Value Probe::ataQueries(int fd)
{
    Json::Value value(Json::objectValue);
    query(value, "get_ata_identify_device_info", [&](Json::Value& entry) {
        unsigned char identify[512];
        // Goes in as the size of the buffer; whatever the call leaves in it is reported as
        // "length".
        unsigned long length = sizeof identify;
        entry["result"] = get_ata_identify_device_info(fd, identify, &length);
        entry["length"] = static_cast<Json::UInt64>(length);
        // ATA words are stored low byte first. Word 76 is bytes 152 and 153, so 0x0E followed by
        // 0x85 there gives 0x850E.
        auto word = [&](int index) { return identify[2 * index] | identify[2 * index + 1] << 8; };
        entry["word76"] = word(76);
        entry["word80"] = word(80);
        entry["word217"] = word(217);
        entry["data"] = hex(identify, sizeof identify);
    });
    query(
        value, "get_sata_DiskRev", [&](Json::Value& entry) { entry["result"] = text(get_sata_DiskRev(fd)); });
    // The three pages of the Device Statistics log.
    auto logPage = [&](Json::Value& entry, int result, char* data, unsigned long length) {
        entry["result"] = result;
        entry["length"] = static_cast<Json::UInt64>(length);
        // A null pointer becomes JSON null, which keeps "no buffer" apart from a buffer of length
        // 0, whose hex text is empty.
        entry["data"] = data == nullptr ? Json::Value() : Json::Value(hex(data, length));
        // Frees the buffer on behalf of the three callers, so data must not be used after
        // logPage() returns. A null pointer is fine for free().
        std::free(data);
    };
    query(value, "get_sata_statlog", [&](Json::Value& entry) {
        char* data = nullptr;
        unsigned long length = 0;
        int result = get_sata_statlog(fd, &data, &length);
        logPage(entry, result, data, length);
    });
    query(value, "get_sata_ssdlog", [&](Json::Value& entry) {
        char* data = nullptr;
        unsigned long length = 0;
        int result = get_sata_ssdlog(fd, data, length);
        logPage(entry, result, data, length);
    });
    query(value, "get_sata_temp", [&](Json::Value& entry) {
        char* data = nullptr;
        unsigned long length = 0;
        int result = get_sata_temp(fd, &data, &length);
        // Parsed before logPage(), which frees the buffer. With no buffer, the "current" and
        // "mcot" keys are left out.
        if (data != nullptr) {
            int current = 0;
            int mcot = 0;
            // A parser that returns false gives null, so a missing reading cannot be mistaken for
            // 0 degrees.
            entry["current"]
                = sata_parse_current(data, length, &current) ? Json::Value(current) : Json::Value();
            entry["mcot"] = sata_parse_mcot(data, length, &mcot) ? Json::Value(mcot) : Json::Value();
        }
        logPage(entry, result, data, length);
    });
    query(value, "get_sata_ssd_wear", [&](Json::Value& entry) { entry["result"] = get_sata_ssd_wear(fd); });
    query(value, "get_sata_pwron", [&](Json::Value& entry) {
        int hours = 0;
        entry["result"] = get_sata_pwron(fd, &hours);
        // Written whatever the call returned. The 0 it starts with can mean that no value was
        // stored, so it has to be read together with "result".
        entry["hours"] = hours;
    });
    query(value, "get_sata_health", [&](Json::Value& entry) { entry["result"] = get_sata_health(fd); });
    query(value, "get_sata_sct_stat", [&](Json::Value& entry) {
        // This local hides the LogTail member inside the lambda only; step() still takes its lines
        // from the member.
        unsigned char* log = get_sata_sct_stat(fd);
        entry["result"] = log == nullptr ? Json::Value() : Json::Value(hex(log, 512));
        std::free(log);
    });
    return value;
}

// Asks by SCSI address instead of by descriptor. The link has the form of a directory name under
// /sys/class/scsi_device, such as 6:0:0:0.
Json::Value Probe::sysfsQueries(const std::string& link)
{
    // Borrowed from link, which stays valid throughout because query() runs each body before it
    // returns.
    const char* device = link.c_str();
    Json::Value value(Json::objectValue);
    query(value, "get_unit_sn_from_sysfs_vpd_pg80",
        [&](Json::Value& entry) { entry["result"] = text(get_unit_sn_from_sysfs_vpd_pg80(device)); });
    query(value, "get_unit_sn_from_sysfs_inquiry",
        [&](Json::Value& entry) { entry["result"] = text(get_unit_sn_from_sysfs_inquiry(device)); });
    query(value, "get_BlockSize",
        [&](Json::Value& entry) { entry["result"] = static_cast<Json::UInt64>(get_BlockSize(device)); });
    query(value, "get_ScsiGeneric",
        [&](Json::Value& entry) { entry["result"] = text(get_ScsiGeneric(device)); });
    query(value, "get_DiskType", [&](Json::Value& entry) { entry["result"] = get_DiskType(device); });
    query(value, "get_DiskModel", [&](Json::Value& entry) { entry["result"] = text(get_DiskModel(device)); });
    query(value, "get_sas_DiskRev",
        [&](Json::Value& entry) { entry["result"] = text(get_sas_DiskRev(device)); });
    query(
        value, "get_DiskVendor", [&](Json::Value& entry) { entry["result"] = text(get_DiskVendor(device)); });
    query(value, "get_DiskState", [&](Json::Value& entry) { entry["result"] = text(get_DiskState(device)); });
    query(value, "is_direct_access_block_device",
        [&](Json::Value& entry) { entry["result"] = is_direct_access_block_device(device); });
    // The block device's name, as its directory lists it.
    std::string block;
    // Names starting with a dot are passed over, and with several entries the last one read wins.
    // If the directory cannot be opened, block stays empty and the query below still runs with it.
    if (DIR* directory = opendir(("/sys/class/scsi_device/" + link + "/device/block").c_str())) {
        while (dirent* entry = readdir(directory))
            if (entry->d_name[0] != '.')
                block = entry->d_name;
        closedir(directory);
    }
    query(value, "get_durableName_from_block_vpd_pg83", [&](Json::Value& entry) {
        entry["result"] = text(get_durableName_from_block_vpd_pg83(block.c_str()));
    });
    return value;
}

}  // namespace

// Exits with 0 when the document was written, 1 when writing it failed and 2 for a wrong call or
// configuration. Failed queries do not change the status; they show only in the document.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tyx-storage-probe OUT.json\n");
        return 2;
    }
    platformCheck::setDirectoryPath();
    CoreLogging::Logger::loggerInit();
    tyxConfig* config = tyxConfig::getInstance();
    // The steps read their lines back: every line in one file.
    if (!config->getDebugLogSettings()
        || config->getTYXLogFileLocation() != config->getTYXDebugLogFileLocation()
        || config->getTYXLogFileLocation().front() != '/') {
        // One message for three cases: debug lines switched off, two different log files, or a log
        // path that is not absolute.
        std::fprintf(
            stderr, "tyx-storage-probe: the configuration must send debug and other lines to one file\n");
        return 2;
    }
    // The probe opens the log by this path on its own, apart from the logger. Lines sent to
    // another file would be missing from the steps, hence the checks above.
    Probe probe(config->getTYXLogFileLocation());
    Json::Value document = probe.run();
    // Opened only after the run, so a probe that dies on the way leaves an earlier OUT.json as it
    // was.
    std::ofstream out(argv[1]);
    out << document.toStyledString();
    out.close();
    // Tested after close(), which flushes the buffer: a full disk may show up only then.
    return out ? 0 : 1;
}
