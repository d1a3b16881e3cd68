// The simulated MegaRAID management library: serves ProcessLibCommand from
// a scenario of controllers, drives, volumes and enclosures, fails chosen
// commands and delivers events to registered callbacks from a thread of its
// own. See platform/storelib/README.md.
//
// Commands may come from any thread at once, also from inside a callback:
// the state mutex is held only while one command or control line is served,
// never while a callback runs. The state and the event thread live until
// the process ends (a static thread object would be joined or terminated
// at exit while the daemon still stops).

#include "platform/storelib/storelib_sim.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "platform/storelib/Scenario.h"
#include "platform/storelib/Topology.h"
#include "raid/StoreLibApi.h"

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace storelib;
using storelib::sim::Controller;
using storelib::sim::Drive;
using storelib::sim::Line;
using storelib::sim::Volume;

// One fail line. serve counts skip down first and remaining after it: skip=1 count=2 serves the
// first matching command, fails the next two, and then the rule is gone.
struct Failure {
    Command command;
    int32_t status;
    long remaining;  // -1: every time
    std::optional<uint32_t> ctrlId;
    long skip = 0;  // matching commands still served before the failures begin
};

// One condition of a registration: an event matches with the same controller, a sequence above
// start, a class of at least eventClass and a locale that shares a bit with the mask.
struct Entry {
    uint32_t ctrlId;
    uint16_t localeMask;
    int8_t eventClass;
    uint32_t start;
};

struct Registration {
    uint32_t id;
    std::vector<Entry> entries;
    SL_AEN_CALLBACK callback;
};

// detail already has the layout the callback receives, so deliverEvents only has to copy it into
// the record.
struct Event {
    uint16_t status = 0;
    uint32_t ctrlId = 0;
    uint8_t detail[detailSize] = {};
};

// What tells one version of a file from the next.
struct FileStamp {
    bool exists = false;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};

    // The inode takes part because a file replaced by another of equal size and time still differs
    // in it.
    bool operator==(const FileStamp& o) const
    {
        return exists == o.exists && inode == o.inode && size == o.size
            && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

FileStamp stampOf(const std::string& path)
{
    FileStamp stamp;
    struct stat st { };
    // A file that cannot be examined keeps the default stamp, so two failed looks compare equal
    // and its return shows as a change.
    if (::stat(path.c_str(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = st.st_mtim;
    return stamp;
}

struct State {
    std::mutex mutex;
    // Shared by three waits: for an event to deliver, for a callback to end and for the queue to
    // run dry. Each wait has its own condition, so changes are announced with notify_all.
    std::condition_variable changed;
    bool initialised = false;
    uint8_t simulation = 0;
    std::optional<uint32_t> listCount;
    std::vector<Controller> controllers;
    std::vector<Failure> failures;
    std::vector<Registration> registrations;
    // Ids go up until a reset, so an id that was unregistered does not hit a newer registration.
    uint32_t nextRegistration = 0x5A01;
    std::deque<Event> queue;
    uint32_t dispatching = 0;  // registration whose callback runs now
    std::thread::id dispatchThread;
    bool threadStarted = false;
    std::map<std::string, long> counters;
    // The scenario file watched for edits, and what it looked like last.
    std::string watchedPath;
    std::chrono::milliseconds watchInterval { 1000 };
    FileStamp watchedStamp;
    bool watcherStarted = false;
};

State& state()
{
    static State* instance = new State;  // never destroyed: see the top
    return *instance;
}

void violation(State& s, const std::string& what)
{
    ++s.counters["violations"];
    std::fprintf(stderr, "storelib-sim: violation: %s\n", what.c_str());
}

// The pointer goes into the vector, so it holds only until a controller is added, removed or
// replaced by a reload.
Controller* findController(State& s, uint32_t id)
{
    for (Controller& c : s.controllers)
        if (c.id == id)
            return &c;
    return nullptr;
}

Drive* findDrive(Controller& c, uint16_t deviceId)
{
    for (Drive& d : c.drives)
        if (d.deviceId == deviceId)
            return &d;
    return nullptr;
}

Volume* findVolume(Controller& c, uint8_t target)
{
    for (Volume& v : c.volumes)
        if (v.target == target)
            return &v;
    return nullptr;
}

// Copies text into a fixed field: at most size bytes, zero-terminated only
// where there is room.
void putText(uint8_t* bytes, size_t offset, size_t size, const std::string& text)
{
    // No zero byte is written: a short text ends in one because the field was zero before, as
    // Event's detail is.
    std::memcpy(bytes + offset, text.data(), std::min(size, text.size()));
}

void fillControllerList(State& s, uint8_t* list)
{
    // The ids written are limited to what the list holds, but the reported count is not: with two
    // controllers and "listcount count=5" it says 5 and two ids follow.
    size_t count = std::min(s.controllers.size(), ctrlListMaxIds);
    put<uint16_t>(list, ctrlListCount, static_cast<uint16_t>(s.listCount.value_or(s.controllers.size())));
    list[ctrlListSimulation] = s.simulation;
    for (size_t i = 0; i < count; ++i)
        put<uint32_t>(list, ctrlListIds + 4 * i, s.controllers[i].id);
}

void fillDrive(const Drive& d, uint8_t* info)
{
    putText(info, pdModel, pdModelSize, d.model);
    putText(info, pdRevision, pdRevisionSize, d.revision);
    putText(info, pdSerial, pdSerialSize, d.serial);
    info[pdDeviceType] = d.deviceType;
    put<uint16_t>(info, pdFirmwareState, d.state);
    // The protocol sits in the upper four bits: 2 is stored as 20h.
    info[pdProtocol] = static_cast<uint8_t>(d.protocol << 4);
    put<uint64_t>(info, pdBlockCount, d.blocks);
    info[pdSlot] = d.slot;
    info[pdMedia] = d.media;
    put<uint16_t>(info, pdBlockSize, d.blockSize);
}

void fillVolume(const Volume& v, uint8_t* info)
{
    info[ldTargetId] = v.target;
    info[ldPrimaryLevel] = v.primary;
    info[ldQualifier] = v.qualifier;
    info[ldSecondaryLevel] = v.secondary;
    info[ldSpanDepth] = v.span;
    info[ldState] = v.state;
    put<uint64_t>(info, ldBlockCount, v.blocks);
    std::memcpy(info + ldGuid, v.guid, ldGuidSize);
}

// The answer goes to the buffer the frame points to, not into the frame. A wrong marker is only
// recorded, while a missing buffer or a reply length other than the record's size ends the command
// before anything is written.
int32_t passThrough(Controller& c, uint8_t* frame)
{
    uint32_t length = get<uint32_t>(frame, frameReplyLength);
    uint32_t opcode = get<uint32_t>(frame, frameOpcode);
    auto* reply = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(get<uint64_t>(frame, frameReplyAddress)));
    State& s = state();
    if (frame[frameMarker] != 2)
        violation(s, "pass-through frame without its marker byte");
    if (reply == nullptr) {
        violation(s, "pass-through frame without a reply buffer");
        return statusFailed;
    }
    if (opcode == opcodeMfcMfg) {
        if (length != sizeof(_MR_MFC_MFG)) {
            violation(s, "manufacturing record asked with reply length " + std::to_string(length));
            return statusFailed;
        }
        putText(reply, mfcSerial, mfcSerialMax, c.serial);
        return 0;
    }
    if (opcode == opcodeSafeId) {
        if (length != sizeof(_MR_SAFE_ID)) {
            violation(s, "SafeID asked with reply length " + std::to_string(length));
            return statusFailed;
        }
        putText(reply, 0, sizeof(_MR_SAFE_ID) - 1, "SAFEID-" + c.serial);
        return 0;
    }
    return statusFailed;
}

// Checks the whole input before a registration is stored, so a refused one uses up no id and adds
// nothing to the list.
int32_t registerEvents(State& s, const _SL_LIB_CMD_PARAM_T& block)
{
    auto* input = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(block.argument));
    if (input == nullptr) {
        violation(s, "event registration without an input");
        return statusFailed;
    }
    // Copied whole: the caller's input need not outlive the command.
    _SL_REG_AEN_INPUT_T copy;
    std::memcpy(copy.bytes, input, sizeof copy.bytes);
    Registration reg;
    uint32_t count = get<uint32_t>(copy.bytes, aenInputCount);
    // Bounds the loop below, which reads that many entries from the fixed-size copy.
    if (count == 0 || count > aenMaxEntries)
        return 0x8007;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = copy.bytes + aenInputEntries + aenEntrySize * i;
        Entry e { get<uint32_t>(entry, aenEntryCtrlId), get<uint16_t>(entry, aenEntryLocale),
            static_cast<int8_t>(entry[aenEntryClass]), get<uint32_t>(entry, aenEntrySequence) };
        if (findController(s, e.ctrlId) == nullptr)
            return statusInvalidCtrl;
        reg.entries.push_back(e);
    }
    reg.callback = reinterpret_cast<SL_AEN_CALLBACK>(
        static_cast<uintptr_t>(get<uint64_t>(copy.bytes, aenInputCallback)));
    if (reg.callback == nullptr)
        return statusFailed;
    reg.id = s.nextRegistration++;
    put<uint32_t>(static_cast<uint8_t*>(block.pData), aenOutputRegistrationId, reg.id);
    s.counters["last-registration"] = reg.id;
    ++s.counters["registrations-made"];
    s.registrations.push_back(reg);
    return 0;
}

// Takes the caller's lock because the wait must release it. The state may be different afterwards,
// so nothing found before the wait may be used after it.
int32_t unregisterEvents(State& s, std::unique_lock<std::mutex>& lock, uint32_t id)
{
    auto found = std::find_if(
        s.registrations.begin(), s.registrations.end(), [id](const Registration& r) { return r.id == id; });
    if (found == s.registrations.end())
        return statusFailed;
    // Erased before the wait: deliverEvents looks each id up again before calling, so it finds
    // this one gone even if it already chose it for the current event.
    s.registrations.erase(found);
    // No callback of it starts from now on; one in progress is waited for
    // (with the lock released), unless this is that callback's own thread.
    s.changed.wait(
        lock, [&] { return s.dispatching != id || s.dispatchThread == std::this_thread::get_id(); });
    return 0;
}

// The data size each command must come with, keyed by type and cmd. 0 means that it takes no data;
// SIZE_MAX marks a command that is not simulated, which serve fails without recording a violation.
size_t expectedSize(Command c)
{
    static const std::map<std::pair<int, int>, size_t> sizes {
        { { 0, 0 }, sizeof(_SL_CTRL_LIST_T) },
        { { 0, 1 }, sizeof(_SL_REG_AEN_OUTPUT_T) },
        { { 0, 2 }, 0 },
        { { 0, 3 }, sizeof(_SL_CTRL_LIST_T) },
        { { 0, 9 }, 0 },
        { { 1, 0 }, sizeof(_MR_CTRL_INFO) },
        { { 1, 4 }, sizeof(_MR_PD_LIST) },
        { { 1, 5 }, sizeof(_MR_ENCL_LIST) },
        { { 1, 11 }, sizeof(_MR_PCI_ADDRESS) },
        { { 1, 13 }, sizeof(_MR_LD_LIST) },
        { { 2, 0 }, sizeof(_MR_PD_INFO) },
        { { 3, 0 }, sizeof(_MR_LD_INFO) },
        { { 3, 11 }, sizeof(_MR_LD_PD_LIST) },
        { { 6, 3 }, sizeof(_SL_PASSTHRU_FRAME) },
        { { 7, 0 }, sizeof(_MR_EVT_LOG_INFO) },
    };
    auto found = sizes.find({ c.type, c.cmd });
    return found == sizes.end() ? SIZE_MAX : found->second;
}

// Serves one command under the lock. The order of the checks matters: the call is counted first,
// then the data size is checked so that the code below can fill a record of known size, then
// chosen failures apply, and only then do initialisation and the controller matter.
int32_t serve(State& s, std::unique_lock<std::mutex>& lock, _SL_LIB_CMD_PARAM_T& block)
{
    Command c { block.cmdType, block.cmd };
    std::string name = std::to_string(c.type) + "/" + std::to_string(c.cmd);
    ++s.counters["commands"];
    // Gives a counter per command, such as "commands 1/4" for the drive list.
    ++s.counters["commands " + name];
    size_t size = expectedSize(c);
    if (size == SIZE_MAX)
        return statusFailed;
    if (block.dataSize != size || (size != 0 && block.pData == nullptr)) {
        violation(s, "command " + name + " with data size " + std::to_string(block.dataSize));
        return statusFailed;
    }
    // The first rule that matches and has nothing left to skip decides. A rule still skipping is
    // counted down and passed, so a later rule can fail the same command.
    for (auto f = s.failures.begin(); f != s.failures.end(); ++f) {
        if (f->command.type != c.type || f->command.cmd != c.cmd || (f->ctrlId && *f->ctrlId != block.ctrlId))
            continue;
        if (f->skip > 0) {
            --f->skip;
            continue;
        }
        // Kept in a copy because the erase below may destroy the rule.
        int32_t status = f->status;
        // A negative count stays as it is and so fails for good.
        if (f->remaining > 0 && --f->remaining == 0)
            s.failures.erase(f);
        return status;
    }
    auto* data = static_cast<uint8_t*>(block.pData);
    if (c.type == 0 && c.cmd == 0) {
        if (block.flag != 1)
            violation(s, "initialise without flag 1");
        s.initialised = true;
        fillControllerList(s, data);
        return 0;
    }
    // A chosen failure of the initialise command returns before the flag is set, so the commands
    // after it end here.
    if (!s.initialised)
        return statusInitNotDone;
    // Type 0 addresses the library rather than a controller, so it is served before ctrlId is
    // looked up.
    if (c.type == 0) {
        switch (c.cmd) {
        case 1:
            return registerEvents(s, block);
        case 2:
            return unregisterEvents(s, lock, static_cast<uint32_t>(block.argument));
        case 3:
            fillControllerList(s, data);
            return 0;
        case 9:
            // Only the flag drops: registrations, controllers and queued events stay, and another
            // initialise command makes the library usable again.
            s.initialised = false;
            return 0;
        }
        return statusFailed;
    }
    Controller* ctrl = findController(s, block.ctrlId);
    if (ctrl == nullptr)
        return statusInvalidCtrl;
    // Type and command are joined into one number, so 3/11 is 30Bh; the case labels are built the
    // same way.
    switch (c.type << 8 | c.cmd) {
    case 1 << 8 | 0:
        put<uint16_t>(data, ctrlVendorId, ctrl->vendor);
        put<uint16_t>(data, ctrlDeviceId, ctrl->device);
        put<uint16_t>(data, ctrlSubVendorId, ctrl->subVendor);
        put<uint16_t>(data, ctrlSubDeviceId, ctrl->subDevice);
        putText(data, ctrlFirmwareText, sizeof(_MR_CTRL_INFO) - ctrlFirmwareText, ctrl->firmware);
        return 0;
    case 1 << 8 | 4: {
        // As with the controller list, the reported count may differ from the entries written:
        // pdcount= replaces it, and the entries stop at the list's limit.
        size_t count = std::min(ctrl->drives.size(), pdListMaxEntries);
        put<uint32_t>(
            data, pdListCount, ctrl->pdListCount.value_or(static_cast<uint32_t>(ctrl->drives.size())));
        for (size_t i = 0; i < count; ++i)
            put<uint16_t>(data, pdListEntries + pdListEntrySize * i, ctrl->drives[i].deviceId);
        return 0;
    }
    case 1 << 8 | 5: {
        uint32_t count = 0;
        // Enclosure devices live among the drives and are picked out by their type. Entries start
        // at byte 8 and are 16 bytes apart, so the second device id goes to byte 24.
        for (const Drive& d : ctrl->drives)
            if (d.deviceType != 0 && count < 256)
                put<uint16_t>(data, 8 + 16 * count++, d.deviceId);
        put<uint32_t>(data, 0, count);
        return 0;
    }
    case 1 << 8 | 11:
        put<uint32_t>(data, pciBus, ctrl->bus);
        data[pciDevice] = ctrl->dev;
        data[pciFunction] = ctrl->fn;
        put<uint32_t>(data, pciDomain, ctrl->domain);
        return 0;
    case 1 << 8 | 13: {
        size_t count = std::min(ctrl->volumes.size(), ldListMaxEntries);
        put<uint32_t>(
            data, ldListCount, ctrl->ldListCount.value_or(static_cast<uint32_t>(ctrl->volumes.size())));
        for (size_t i = 0; i < count; ++i)
            data[ldListEntries + ldListEntrySize * i] = ctrl->volumes[i].target;
        return 0;
    }
    case 2 << 8 | 0: {
        Drive* d = findDrive(*ctrl, block.pdDeviceId);
        if (d == nullptr)
            return statusFailed;
        fillDrive(*d, data);
        return 0;
    }
    case 3 << 8 | 0: {
        Volume* v = findVolume(*ctrl, block.ldTargetId);
        if (v == nullptr)
            return statusFailed;
        fillVolume(*v, data);
        return 0;
    }
    case 3 << 8 | 11: {
        Volume* v = findVolume(*ctrl, block.ldTargetId);
        if (v == nullptr)
            return statusFailed;
        size_t count = std::min(v->members.size(), ldPdMaxIds);
        put<uint32_t>(data, ldPdCount, v->memberCount.value_or(static_cast<uint32_t>(v->members.size())));
        for (size_t i = 0; i < count; ++i)
            put<uint16_t>(data, ldPdIds + 2 * i, v->members[i]);
        return 0;
    }
    case 6 << 8 | 3:
        return passThrough(*ctrl, data);
    case 7 << 8 | 0:
        // The number applyEvent counts up from: registering with it as start brings only events
        // made after this call.
        put<uint32_t>(data, evtNewestSequence, ctrl->sequence);
        return 0;
    }
    return statusFailed;
}

// Event thread: delivers queued events to the registrations that asked for
// them, one callback at a time, with the state mutex released.
void deliverEvents()
{
    State& s = state();
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.changed.wait(lock, [&] { return !s.queue.empty(); });
        Event event = s.queue.front();
        s.queue.pop_front();
        uint32_t sequence = get<uint32_t>(event.detail, detailSequence);
        uint16_t locale = get<uint16_t>(event.detail, detailLocale);
        auto eventClass = static_cast<int8_t>(event.detail[detailClass]);
        // Ids rather than pointers, because registrations may be added or erased while the lock is
        // released for a callback.
        std::vector<uint32_t> targets;
        // For an entry with start 1000, class 0 and mask 2, an event numbered 1001 of class 1 and
        // locale 2 matches, while number 1000, class -1 or locale 1 does not. The mask FFFFh also
        // takes an event without a locale bit.
        for (const Registration& r : s.registrations)
            for (const Entry& e : r.entries)
                if (e.ctrlId == event.ctrlId && sequence > e.start && eventClass >= e.eventClass
                    && (e.localeMask == 0xFFFF || (e.localeMask & locale) != 0)) {
                    targets.push_back(r.id);
                    // One matching entry is enough; without the break a registration with two
                    // would be called twice for one event.
                    break;
                }
        if (targets.empty())
            ++s.counters["dropped"];
        for (uint32_t id : targets) {
            auto r = std::find_if(s.registrations.begin(), s.registrations.end(),
                [id](const Registration& reg) { return reg.id == id; });
            if (r == s.registrations.end())
                continue;  // unregistered meanwhile
            // Copied while the lock is held, since the registration may be erased during the call.
            SL_AEN_CALLBACK callback = r->callback;
            // Set before the lock is released, so that unregisterEvents and StoreLibSimWaitIdle
            // see the callback as running.
            s.dispatching = id;
            s.dispatchThread = std::this_thread::get_id();
            _SL_EVENT_DETAIL_T record {};
            put<uint16_t>(record.bytes, eventStatus, event.status);
            put<uint32_t>(record.bytes, eventCtrlId, event.ctrlId);
            std::memcpy(record.bytes + eventDetail, event.detail, detailSize);
            lock.unlock();
            callback(&record);
            lock.lock();
            ++s.counters["delivered"];
            // The lock stays held until the next target is marked as dispatching, so a waiter sees
            // no idle moment between two callbacks of one event.
            s.dispatching = 0;
            s.dispatchThread = {};
            s.changed.notify_all();
        }
        // Needed for an event nobody asked for: no callback ran, but the queue may have become
        // empty.
        s.changed.notify_all();
    }
}

// Puts the event line's drive or volume arguments where the argument type
// places them.
void placeArguments(uint8_t* args, int argType, const Line& line)
{
    // A line with target= is a volume event; without it the arguments are a drive's. A missing id
    // becomes FFFFh and a missing slot FFh, and a negative place means that the argument type has
    // no such argument.
    bool drive = !line.has("target");
    ArgumentPlaces places = drive ? drivePlaces(argType) : volumePlaces(argType);
    if (places.device < 0)
        return;
    uint16_t id = static_cast<uint16_t>(line.number(drive ? "dev" : "target").value_or(0xFFFF));
    put<uint16_t>(args, static_cast<size_t>(places.device), id);
    if (places.slot >= 0)
        args[places.slot] = static_cast<uint8_t>(line.number("slot").value_or(0xFF));
    if (places.state >= 0)
        put<uint32_t>(
            args, static_cast<size_t>(places.state), static_cast<uint32_t>(line.number("state").value_or(0)));
}

bool refuse(std::string& reason, const std::string& text)
{
    reason = text;
    return false;
}

bool hexBytes(const std::string& text, uint8_t* out, size_t size)
{
    if (text.size() != 2 * size)
        return false;
    for (size_t i = 0; i < size; ++i) {
        // Two characters and a zero byte are converted at a time, so 0a1f gives 0Ah and 1Fh. A bad
        // digit can leave out half filled, which applyVolume allows for by working on a copy.
        char pair[3] = { text[2 * i], text[2 * i + 1], 0 };
        char* end = nullptr;
        out[i] = static_cast<uint8_t>(std::strtoul(pair, &end, 16));
        if (*end != '\0')
            return false;
    }
    return true;
}

bool applyController(State& s, const Line& line, std::string& reason)
{
    auto id = line.number("id");
    if (!id)
        return refuse(reason, "controller without id=");
    Controller* existing = findController(s, static_cast<uint32_t>(*id));
    // Works on a copy, or on the defaults for a new id, and stores it at the end. What the line
    // leaves out keeps its value, drives and volumes included, and a refused line changes nothing.
    Controller c = existing ? *existing : Controller {};
    c.id = static_cast<uint32_t>(*id);
    c.serial = line.text("serial", c.serial);
    c.firmware = line.text("firmware", c.firmware);
    c.vendor = static_cast<uint16_t>(line.number("vendor").value_or(c.vendor));
    c.device = static_cast<uint16_t>(line.number("device").value_or(c.device));
    c.subVendor = static_cast<uint16_t>(line.number("subvendor").value_or(c.subVendor));
    c.subDevice = static_cast<uint16_t>(line.number("subdevice").value_or(c.subDevice));
    if (line.has("pci")) {
        unsigned domain, bus, dev, fn;
        // The parts are hexadecimal without 0x: 0000:3b:00.0 gives bus 59, which bus= would write
        // as 59 or 0x3b.
        if (std::sscanf(line.text("pci").c_str(), "%x:%x:%x.%x", &domain, &bus, &dev, &fn) != 4)
            return refuse(reason, "pci= is not DDDD:BB:DD.F");
        c.domain = domain;
        c.bus = bus;
        c.dev = static_cast<uint8_t>(dev);
        c.fn = static_cast<uint8_t>(fn);
    }
    // Applied after pci=, so domain= and bus= win when both are given.
    c.domain = static_cast<uint32_t>(line.number("domain").value_or(c.domain));
    c.bus = static_cast<uint32_t>(line.number("bus").value_or(c.bus));
    c.sequence = static_cast<uint32_t>(line.number("sequence").value_or(c.sequence));
    if (line.has("pdcount"))
        c.pdListCount = static_cast<uint32_t>(line.number("pdcount").value_or(0));
    if (line.has("ldcount"))
        c.ldListCount = static_cast<uint32_t>(line.number("ldcount").value_or(0));
    if (existing)
        *existing = c;
    else
        s.controllers.push_back(c);
    return true;
}

bool applyDrive(State& s, const Line& line, bool enclosure, std::string& reason)
{
    Controller* c = findController(s, static_cast<uint32_t>(line.number("ctrl").value_or(UINT32_MAX)));
    auto dev = line.number("dev");
    if (c == nullptr || !dev)
        return refuse(reason, line.kind + " needs ctrl= of a known controller and dev=");
    Drive* existing = findDrive(*c, static_cast<uint16_t>(*dev));
    Drive d = existing ? *existing : Drive {};
    d.deviceId = static_cast<uint16_t>(*dev);
    // An enclosure line without type= sets 0Dh even on a known device, while a pd line keeps the
    // type it finds.
    d.deviceType = static_cast<uint8_t>(line.number("type").value_or(enclosure ? 0x0D : d.deviceType));
    d.slot = static_cast<uint8_t>(line.number("slot").value_or(d.slot));
    d.model = line.text("model", d.model);
    d.revision = line.text("revision", d.revision);
    d.serial = line.text("serial", d.serial);
    d.protocol = static_cast<uint8_t>(line.number("protocol").value_or(d.protocol));
    d.media = static_cast<uint8_t>(line.number("media").value_or(d.media));
    d.blockSize = static_cast<uint16_t>(line.number("blocksize").value_or(d.blockSize));
    d.blocks = line.number("blocks").value_or(d.blocks);
    d.state = static_cast<uint16_t>(line.number("state").value_or(d.state));
    if (existing)
        *existing = d;
    else
        c->drives.push_back(d);
    return true;
}

bool applyVolume(State& s, const Line& line, std::string& reason)
{
    Controller* c = findController(s, static_cast<uint32_t>(line.number("ctrl").value_or(UINT32_MAX)));
    auto target = line.number("target");
    if (c == nullptr || !target)
        return refuse(reason, "ld needs ctrl= of a known controller and target=");
    Volume* existing = findVolume(*c, static_cast<uint8_t>(*target));
    Volume v = existing ? *existing : Volume {};
    v.target = static_cast<uint8_t>(*target);
    v.primary = static_cast<uint8_t>(line.number("level").value_or(v.primary));
    v.qualifier = static_cast<uint8_t>(line.number("qualifier").value_or(v.qualifier));
    v.secondary = static_cast<uint8_t>(line.number("secondary").value_or(v.secondary));
    v.span = static_cast<uint8_t>(line.number("span").value_or(v.span));
    v.state = static_cast<uint8_t>(line.number("state").value_or(v.state));
    v.blocks = line.number("blocks").value_or(v.blocks);
    if (line.has("guid") && !hexBytes(line.text("guid"), v.guid, ldGuidSize))
        return refuse(reason, "guid= needs 32 hexadecimal digits");
    if (line.has("members")) {
        // The list is replaced, not extended: members=8,0x0a leaves 8 and 10, and an empty
        // members= leaves none.
        v.members.clear();
        std::string list = line.text("members");
        for (size_t at = 0; at < list.size();) {
            size_t comma = list.find(',', at);
            std::string item = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
            v.members.push_back(static_cast<uint16_t>(std::strtoul(item.c_str(), nullptr, 0)));
            at = comma == std::string::npos ? list.size() : comma + 1;
        }
    }
    if (line.has("membercount"))
        v.memberCount = static_cast<uint32_t>(line.number("membercount").value_or(0));
    if (existing)
        *existing = v;
    else
        c->volumes.push_back(v);
    return true;
}

bool applyRemove(State& s, const Line& line, std::string& reason)
{
    auto ctrlId = line.number("ctrl");
    if (!ctrlId)
        return refuse(reason, "remove needs ctrl=");
    auto c = std::find_if(
        s.controllers.begin(), s.controllers.end(), [&](const Controller& x) { return x.id == *ctrlId; });
    if (c == s.controllers.end())
        return refuse(reason, "remove: no controller " + std::to_string(*ctrlId));
    // dev= is tried before target=; a line with neither removes the controller with all it holds.
    // Naming a device or volume that is not there is no error.
    if (auto dev = line.number("dev")) {
        std::erase_if(c->drives, [&](const Drive& d) { return d.deviceId == *dev; });
    } else if (auto target = line.number("target")) {
        std::erase_if(c->volumes, [&](const Volume& v) { return v.target == *target; });
    } else {
        s.controllers.erase(c);
    }
    return true;
}

bool applyFailure(State& s, const Line& line, std::string& reason)
{
    auto type = line.number("type");
    auto cmd = line.number("cmd");
    if (!type || !cmd)
        return refuse(reason, "fail needs type= and cmd=");
    Failure f { { static_cast<uint8_t>(*type), static_cast<uint8_t>(*cmd) },
        static_cast<int32_t>(line.number("status").value_or(statusFailed)),
        line.signedNumber("count").value_or(1), std::nullopt };
    if (line.has("ctrl"))
        f.ctrlId = static_cast<uint32_t>(line.number("ctrl").value_or(0));
    f.skip = line.signedNumber("skip").value_or(0);
    // serve erases a rule when its count drops to 0 from above, so one that starts at 0 would go
    // on failing without end.
    if (f.remaining == 0)
        return refuse(reason, "fail count=0 fails nothing");
    s.failures.push_back(f);
    return true;
}

bool applyEvent(State& s, const Line& line, std::string& reason)
{
    auto ctrlId = line.number("ctrl");
    Controller* c = ctrlId ? findController(s, static_cast<uint32_t>(*ctrlId)) : nullptr;
    // A ctrl= that names no held controller is accepted, so events can be sent for one that is
    // gone; the sequence then comes from the line, or is 1.
    if (c == nullptr && !line.has("ctrl"))
        return refuse(reason, "event needs ctrl=");
    Event e;
    e.ctrlId = static_cast<uint32_t>(ctrlId.value_or(0));
    e.status = static_cast<uint16_t>(line.number("status").value_or(0));
    // Counted up before use: a controller at 1000 gives its next event 1001, whatever sequence=
    // says.
    uint32_t sequence = c ? ++c->sequence : static_cast<uint32_t>(line.number("sequence").value_or(1));
    put<uint32_t>(e.detail, detailSequence, sequence);
    put<uint32_t>(e.detail, detailTimestamp, static_cast<uint32_t>(line.number("time").value_or(0)));
    put<uint32_t>(e.detail, detailCode, static_cast<uint32_t>(line.number("code").value_or(0)));
    put<uint16_t>(e.detail, detailLocale, static_cast<uint16_t>(line.number("locale").value_or(0)));
    e.detail[detailClass] = static_cast<uint8_t>(static_cast<int8_t>(line.signedNumber("class").value_or(0)));
    int argType = static_cast<int>(line.number("argtype").value_or(0));
    e.detail[detailArgType] = static_cast<uint8_t>(argType);
    placeArguments(e.detail + detailArgs, argType, line);
    putText(e.detail, detailDescription, detailDescriptionSize, line.text("desc"));
    s.queue.push_back(e);
    ++s.counters["fired"];
    // Started at the first event. The caller holds the mutex, so the new thread waits until the
    // line has been served. threadStarted survives a reset, as the thread does, and keeps a second
    // one from starting.
    if (!s.threadStarted) {
        s.threadStarted = true;
        std::thread(deliverEvents).detach();
    }
    s.changed.notify_all();
    return true;
}

bool loadFile(State& s, const std::string& path, std::string& reason, bool topologyOnly = false);
bool reloadFile(State& s, const std::string& path, std::string& reason);
bool applyWatch(State& s, const Line& line, std::string& reason);

// The kinds of line that say what the library holds: a re-read of an edited
// scenario applies only these.
bool isTopology(const std::string& kind)
{
    // load belongs here so that files named in the scenario are read as well; apply passes
    // topologyOnly on to them.
    return kind == "controller" || kind == "pd" || kind == "enclosure" || kind == "ld" || kind == "remove"
        || kind == "simulation" || kind == "listcount" || kind == "load";
}

// Runs one line. The caller holds the mutex, except for a State of its own as in reloadFile.
bool apply(State& s, const std::string& text, std::string& reason, bool topologyOnly = false)
{
    Line line;
    if (!sim::parseLine(text, line, reason))
        return false;
    // Skipped kinds count as success, so a re-read does not repeat failures, events or resets from
    // the file.
    if (line.kind.empty() || (topologyOnly && !isTopology(line.kind)))
        return true;
    if (line.kind == "controller")
        return applyController(s, line, reason);
    if (line.kind == "pd")
        return applyDrive(s, line, false, reason);
    if (line.kind == "enclosure")
        return applyDrive(s, line, true, reason);
    if (line.kind == "ld")
        return applyVolume(s, line, reason);
    if (line.kind == "remove")
        return applyRemove(s, line, reason);
    if (line.kind == "fail")
        return applyFailure(s, line, reason);
    if (line.kind == "event")
        return applyEvent(s, line, reason);
    if (line.kind == "simulation") {
        s.simulation = static_cast<uint8_t>(line.number("flag").value_or(1));
        return true;
    }
    if (line.kind == "listcount") {
        if (line.has("count"))
            s.listCount = static_cast<uint32_t>(line.number("count").value_or(0));
        else
            s.listCount.reset();
        return true;
    }
    if (line.kind == "clear-failures") {
        s.failures.clear();
        return true;
    }
    if (line.kind == "reset") {
        // The thread flags and the watch interval are kept, because threads already started go on
        // running; the empty path leaves the watcher idle.
        s.controllers.clear();
        s.failures.clear();
        s.registrations.clear();
        s.queue.clear();
        s.counters.clear();
        s.listCount.reset();
        s.simulation = 0;
        s.initialised = false;
        s.nextRegistration = 0x5A01;
        s.watchedPath.clear();
        return true;
    }
    if (line.kind == "load")
        return loadFile(s, line.text("file"), reason, topologyOnly);
    if (line.kind == "reload")
        return reloadFile(s, line.text("file"), reason);
    if (line.kind == "watch")
        return applyWatch(s, line, reason);
    return refuse(reason, "unknown line kind " + line.kind);
}

bool loadFile(State& s, const std::string& path, std::string& reason, bool topologyOnly)
{
    std::ifstream in(path);
    if (!in)
        return refuse(reason, "cannot read scenario " + path);
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        // Stops at the first refused line, with the lines before it already applied. Nested files
        // add their places in front, as in "outer:3: inner:7: reason".
        if (!apply(s, text, reason, topologyOnly)) {
            reason = path + ":" + std::to_string(number) + ": " + reason;
            return false;
        }
    }
    return true;
}

// The file read again as the whole of what the library holds (its other
// lines skipped), with the events a controller would report for the
// difference queued after the change.
bool reloadFile(State& s, const std::string& path, std::string& reason)
{
    // The file is read into a state of its own, so that a malformed one leaves the controllers in
    // use as they were.
    State fresh;
    if (!loadFile(fresh, path, reason, true))
        return false;
    // Sequence numbers go on: registrations start after the numbers they saw.
    for (Controller& c : fresh.controllers)
        if (const Controller* old = findController(s, c.id))
            c.sequence = old->sequence;
    // Must come before the move below, which overwrites the old controllers it compares.
    std::vector<std::string> events = sim::eventLinesForEdit(s.controllers, fresh.controllers);
    s.controllers = std::move(fresh.controllers);
    s.simulation = fresh.simulation;
    s.listCount = fresh.listCount;
    ++s.counters["reloads"];
    for (const std::string& line : events) {
        std::string why;
        // Applied after the swap, so each event takes its number from the new controller list.
        if (!apply(s, line, why))
            std::fprintf(stderr, "storelib-sim: %s: %s\n", line.c_str(), why.c_str());
    }
    return true;
}

// Watcher thread: reloads the watched file whenever it looks different
// (edit it by replacing it, as sed -i does, so no half-written file is read).
void watchScenario()
{
    State& s = state();
    for (;;) {
        std::string path;
        std::chrono::milliseconds interval;
        {
            // Locked only to copy the settings; sleeping with the mutex held would block the
            // commands.
            std::lock_guard lock(s.mutex);
            path = s.watchedPath;
            interval = s.watchInterval;
        }
        std::this_thread::sleep_for(interval);
        if (path.empty())
            continue;
        FileStamp now = stampOf(path);
        std::lock_guard lock(s.mutex);
        // The path is compared again because a watch or reset line may have changed it during the
        // sleep, and the stamp would then belong to another file.
        if (path != s.watchedPath || now == s.watchedStamp)
            continue;
        // Stored before the reload, so a malformed file is reported once and not at each round. A
        // file that vanishes is noted too but changes nothing else; its return reloads it.
        s.watchedStamp = now;
        std::string reason;
        if (now.exists && !reloadFile(s, path, reason))
            std::fprintf(stderr, "storelib-sim: %s\n", reason.c_str());
    }
}

bool applyWatch(State& s, const Line& line, std::string& reason)
{
    auto interval = line.number("interval");
    if (interval && *interval < 10)
        return refuse(reason, "watch interval= below 10 ms");
    s.watchedPath = line.text("file");
    if (interval)
        s.watchInterval = std::chrono::milliseconds(*interval);
    // Taken now, so only edits made after this line cause a reload.
    s.watchedStamp = stampOf(s.watchedPath);
    if (!s.watchedPath.empty() && !s.watcherStarted) {
        s.watcherStarted = true;
        std::thread(watchScenario).detach();
    }
    return true;
}

// The scenario named by the environment, read when the library is loaded
// and watched for edits from then on.
__attribute__((constructor)) void loadEnvironmentScenario()
{
    const char* path = std::getenv("TYX_STORELIB_SCENARIO");
    if (path == nullptr || *path == '\0')
        return;
    State& s = state();
    std::lock_guard lock(s.mutex);
    std::string reason;
    if (!loadFile(s, path, reason))
        std::fprintf(stderr, "storelib-sim: %s\n", reason.c_str());
    // Built by hand rather than as text, so a path with blanks or quotes needs no quoting. The
    // watch is set up even if the load failed, so a corrected file is picked up.
    Line watch;
    watch.kind = "watch";
    watch.values["file"] = path;
    if (!applyWatch(s, watch, reason))
        std::fprintf(stderr, "storelib-sim: %s\n", reason.c_str());
}

}  // namespace

SIM_EXPORT int32_t ProcessLibCommand(void* command)
{
    if (command == nullptr)
        return statusFailed;
    auto& block = *static_cast<_SL_LIB_CMD_PARAM_T*>(command);
    State& s = state();
    // unregisterEvents has to release this lock while it waits, which a lock_guard cannot do.
    std::unique_lock lock(s.mutex);
    return serve(s, lock, block);
}

// May be called from a callback too, as the event thread does not hold the mutex then. A refused
// line is printed with its reason and gives -1.
SIM_EXPORT int StoreLibSimControl(const char* line)
{
    if (line == nullptr)
        return -1;
    State& s = state();
    std::lock_guard lock(s.mutex);
    std::string reason;
    if (apply(s, line, reason))
        return 0;
    std::fprintf(stderr, "storelib-sim: %s: %s\n", line, reason.c_str());
    return -1;
}

SIM_EXPORT long StoreLibSimQuery(const char* name)
{
    if (name == nullptr)
        return -1;
    State& s = state();
    std::lock_guard lock(s.mutex);
    std::string what = name;
    if (what == "registrations")
        return static_cast<long>(s.registrations.size());
    // The event being delivered has left the queue, so a running callback counts as one more.
    if (what == "pending")
        return static_cast<long>(s.queue.size()) + (s.dispatching != 0 ? 1 : 0);
    if (what == "initialised")
        return s.initialised ? 1 : 0;
    if (what == "controllers")
        return static_cast<long>(s.controllers.size());
    auto found = s.counters.find(what);
    if (found != s.counters.end())
        return found->second;
    // Counters appear only when they are first raised; listing their names tells one that is still
    // 0 from a name that does not exist.
    static const char* const counted[] = { "commands", "delivered", "dropped", "violations", "fired",
        "registrations-made", "last-registration", "reloads" };
    for (const char* known : counted)
        if (what == known)
            return 0;
    // Tests for the prefix, so a per-command name not counted yet answers 0.
    if (what.rfind("commands ", 0) == 0)
        return 0;
    return -1;
}

// Waits until no event is queued and no callback runs; -1 means the time ran out. Called from a
// callback it cannot succeed, as that callback itself counts as running.
SIM_EXPORT int StoreLibSimWaitIdle(int timeoutMs)
{
    State& s = state();
    std::unique_lock lock(s.mutex);
    bool idle = s.changed.wait_for(
        lock, std::chrono::milliseconds(timeoutMs), [&] { return s.queue.empty() && s.dispatching == 0; });
    return idle ? 0 : -1;
}
