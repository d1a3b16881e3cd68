/*
 * Drives FCResourceManager against scripted HBA libraries and shell commands, and checks the
 * inventory, events and port checks that come out. A test describes its adapters in a scenario
 * text and calls cacheBuild(), which turns them into records and JSON objects. It then changes the
 * scenario and either rebuilds or calls waitOnPortState(), since events arise from comparing one
 * rebuild with the one before. Event documents are read from the RMC capture, while the matching
 * tyxEvent objects come from the recorder. Maps, platform state and install root outlive a single
 * test, so the fixture resets them on both sides of it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "core/internal/ConfigSeam.h"
#include "core/internal/PlatformCheckSeam.h"
#include "core/internal/ThreadStartSeam.h"
#include "core/internal/UtilsStateSeam.h"
#include "core/tyxUtils.h"
#include "daemon/internal/AggregatorSeam.h"
#include "daemon/tyxEvent.h"
#include "resources/FCResourceManager.h"
#include "resources/internal/HbaLoaderSeam.h"
#include "resources/internal/RefreshLoopSeam.h"
#include "tests/hardware/PhysLocScenario.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeCommandRunner.h"
#include "tests/support/FakeHbaLibraries.h"
#include "tests/support/JsonText.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RmcTransferCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waiting.h"

namespace {

using namespace std::chrono_literals;
using tyx::test::compact;
using tyx::test::eventually;
using tyx::test::parse;

// Both commands stop before the scratch file's path. script() appends that path to get the full
// command, and the loop test counts runs by this prefix alone.
const std::string topologyCommand = "localcli hardware pci list | grep -e 'Address: ' -e 'VMkernel Name:'>> ";
const std::string namesCommand = "localcli storage san fc list | grep -e 'Adapter: ' -e 'Node Name:'>> ";

// This listing ties PCI addresses to vmhba names and the next one ties vmhba names to node names.
// Joined on the vmhba name they lead from a node WWN to an address: 20:00:00:24:ff:5a:7c:10 to
// vmhba2 to 0000:af:00.0.
const std::string pciListing = R"(   Address: 0000:af:00.0
   VMkernel Name: vmhba2
   Address: 0000:af:00.1
   VMkernel Name: vmhba3
)";
const std::string sanListing = R"(   Adapter: vmhba2
   Node Name: 20:00:00:24:ff:5a:7c:10
   Adapter: vmhba3
   Node Name: 20:00:00:24:ff:5a:7c:11
)";

// These three texts are compared whole with the EventInfo of events 385, 386 and 388, in this
// order. Event 384, for a port back online, has an empty text.
const std::string offlineText
    = "The Fibre Channel device port has gone offline. Refer to /var/log/messages for further details.";
const std::string linkDownText
    = "Fibre channel device port has changed to a state of link down. Check the FC cabling to this port.";
const std::string failedText
    = "The Fibre Channel device port has failed. Refer to /var/log/messages for further details.";

// One adapter of a scenario: node WWN ending in node, one port per state.
std::string adapter(const std::string& name, const std::string& node, std::vector<std::string> portStates,
    const std::string& extra = "")
{
    // The MX3300A in the model line is what yields part number 604217-005. Node ends in the serial
    // number and in both WWNs, so "10" gives HS10 and a node name ending in :10, which sanListing
    // knows.
    std::string text = "adapter " + name + "\n  description Halden HF-3210 16Gb 2-port FC HBA\n"
        + "  model HF3210-MX3300A\n  serial HS" + node + "\n  firmware 8.08.204 (d0d5)\n  rom 3.43\n"
        + "  node 20:00:00:24:ff:5a:7c:" + node + "\n";
    // The port index becomes the second byte of the port name: port 1 of node 12 is
    // 21:01:00:24:ff:5a:7c:12. The zero before it is fixed, so this holds for up to ten ports.
    for (size_t port = 0; port < portStates.size(); ++port)
        text += "  port 21:0" + std::to_string(port) + ":00:24:ff:5a:7c:" + node + " " + portStates[port]
            + "\n";
    // Extra comes last, so a line in it can replace a default: the HF9000-X model given this way
    // leaves its adapter without a part number.
    return text + extra;
}

// The tyxEvent of every delivery, as the event handler's thread gets it.
class EventRecorder {
public:
    EventRecorder()
    {
        // The thread-start hook serves as a tap here. It returns 0 for each start, so delivery
        // goes on and the documents still reach the RMC capture.
        tyx::setThreadStartFailure([this](tyx::ThreadFunction start, void* arg) {
            if (start == &startEventGeneration) {
                // The hook runs on whichever thread starts the delivery, while events() is called
                // from the test, so both take the lock.
                std::lock_guard lock(mutex);
                // The event is copied while the hook runs, so the test doesn't depend on how long
                // the object behind arg lives.
                seen.push_back(*static_cast<const tyxEvent*>(arg));
            }
            return 0;
        });
    }
    // The hook holds this object's address and must be gone before the object is.
    ~EventRecorder() { tyx::setThreadStartFailure({}); }
    std::vector<tyxEvent> events() const
    {
        // Returns a copy made under the lock, so the caller can go through it while further events
        // arrive.
        std::lock_guard lock(mutex);
        return seen;
    }

private:
    mutable std::mutex mutex;
    std::vector<tyxEvent> seen;
};

// Holds one scripted host per test. Members are destroyed in reverse order, so the recorder takes
// its hook out first and the scratch directory goes last.
class FcManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        tyx::resetFcMapsForTest();
        tyx::resetPlatformStateForTest();
        // The scripted commands write below tmp, and an ofstream doesn't create directories:
        // without this the listings would be lost without an error.
        mkdir(root.file("tmp").c_str(), 0700);
        platformCheckAccess::setInstallRoot(root.path());
        tyx::setInventorySentForTest(true);
        // Puts libraries a and b on the list. The [a] and [b] sections of a scenario supply their
        // adapters.
        fakes.list("ab");
        script(topologyCommand, "tmp/fc_topology.txt", pciListing);
        script(namesCommand, "tmp/fc_name.txt", sanListing);
    }
    void TearDown() override
    {
        tyx::setInventorySentForTest(false);
        platformCheckAccess::setInstallRoot("");
        tyx::resetFcMapsForTest();
        tyx::resetPlatformStateForTest();
    }

    // Registers one listing command with exit status 0. The fake runner matches the command text,
    // so the scratch path must be the one the code under test builds from the install root.
    void script(const std::string& command, const std::string& scratchName, const std::string& listing)
    {
        std::string scratch = root.file(scratchName);
        // The lambda runs long after this call has returned, so it holds copies of both strings.
        // It appends, as the ">>" in the command would.
        shell.onRun(
            command + scratch, 0, [scratch, listing] { std::ofstream(scratch, std::ios::app) << listing; });
    }
    // Fills the maps behind the Description texts from the two scripted listings. Tests that
    // expect a PCI address there call it before cacheBuild().
    void buildMaps()
    {
        tyxUtils utils;
        utils.initFcInfoMap();
        utils.initFcNameMap();
    }
    // The manager answers false when it has delivered the list, and does so for an empty list too;
    // callers therefore check the size themselves.
    static std::vector<Json::Value> inventory(FCResourceManager& manager)
    {
        std::vector<Json::Value> list;
        EXPECT_FALSE(manager.getInventoryJsonObject(list));
        return list;
    }
    // The capture keeps growing within a test, so the documents are those of all rebuilds so far,
    // in order of delivery.
    std::vector<Json::Value> eventDocuments() const { return rmc.documents("MPEventGen"); }

    tyx::test::TempDir root;
    // Far behind the real clock: no rebuild of these tests is recent for
    // the loop test, which runs on the real clock.
    std::unique_ptr<tyx::test::FakeClock> clock = std::make_unique<tyx::test::FakeClock>(1703181720);
    tyx::test::LogCapture log;
    tyx::test::FakeCommandRunner shell;
    tyx::test::FakeHbaLibraries fakes;
    tyx::test::RmcTransferCapture rmc;
    EventRecorder recorder;
};

TEST_F(FcManager, EachAdapterGivesOneInventoryObject)
{
    // The slot at bus 0xaf, function 0, gives 0000:af:00.0 the location r001u01p2i01. The adapter
    // with node 10 reaches it through vmhba2, so its description holds both the address and the
    // location.
    tyx::test::startPlatform(tyx::test::SmbiosBuilder()
                                 .systemInfo(1, "7311PID05050001")
                                 .slot(2, "PCIe Slot 2 r001u01p2i01", 0, 0xaf, 0));
    buildMaps();
    fakes.scenario("[a]\n" + adapter("hfc-0", "10", { "online" }) + adapter("hfc-1", "11", { "linkdown" })
        + "[b]\n" + adapter("other-0", "99", { "offline" }, "  model HF9000-X\n"));
    FCResourceManager manager;
    manager.cacheBuild();
    std::vector<Json::Value> list = inventory(manager);
    // Two adapters of library a and one of library b share a single list, in the order of the
    // libraries.
    ASSERT_EQ(list.size(), 3u);
    // ModelDescription is the "Model"; the Model holds the part-number key.
    EXPECT_EQ(compact(list[0]),
        R"j({"FirmwareVersion":"8.08.204 (d0d5)","Model":"Halden HF-3210 16Gb 2-port FC HBA",)j"
        R"j("Oem":{"Description":"PCI 0000:af:00.0 r001u01p2i01","PhysicalLocation":"FFFFFFFFFFFFFFFF"},)j"
        R"j("PartNumber":"604217-005","RomVersion":"3.43","SerialNumber":"HS10",)j"
        R"j("Status":{"Health":"OK","State":"Online"},)j"
        R"j("WWNN":"20:00:00:24:ff:5a:7c:10","WWPN":"21:00:00:24:ff:5a:7c:10"})j");
    // No GeoID for the second function: the description ends in a blank.
    EXPECT_EQ(list[1]["Oem"]["Description"], "PCI 0000:af:00.1 ");
    EXPECT_EQ(compact(list[1]["Status"]), R"j({"Health":"Critical","State":"Linkdown"})j");
    // A node name the FC listing lacks has no location.
    EXPECT_EQ(compact(list[2]["Oem"]), R"j({"Description":"","PhysicalLocation":"FFFFFFFFFFFFFFFF"})j");
    // A model without a maker's key has no part number.
    EXPECT_EQ(list[2]["PartNumber"], "");
    // Records and JSON objects have the same order, so index 1 is hfc-1 in both.
    EXPECT_EQ(manager.getFCInventory().size(), 3u);
    EXPECT_EQ(manager.getFCInventory()[1].getAdapterName(), "hfc-1");
    // Every adapter opened was closed again.
    EXPECT_EQ(fakes.calls('a').opens, 2u);
    EXPECT_EQ(fakes.calls('a').open_adapters, 0);
    EXPECT_EQ(fakes.calls('b').open_adapters, 0);
    EXPECT_TRUE(log.hasLine("[DEBUG]", "FC_RM: 3 FC instances found!!\n"));
}

TEST_F(FcManager, PartNumbersStatesAndWwnTexts)
{
    FCResourceManager manager;
    // A key may stand anywhere in the model text, and its case matters. When none is found the
    // argument stays as it was, which the lower-case "mx3300a" shows by leaving "kept".
    struct Part {
        const char* model;
        const char* partNumber;
    } parts[] = {
        { "HF MX3800B rev 2", "627402-005" },
        { "MX3850B and MX3300A", "604217-005" },  // the table's order decides
        { "MX3420B", "R31876-005" },
        { "MX3800A", "615930-005" },
        { "MX3850A", "R50913-005" },
        { "mx3300a", "kept" },
    };
    for (const Part& p : parts) {
        std::string partNumber = "kept";
        manager.getFcaHostCntlrPartNumber(p.model, partNumber);
        EXPECT_EQ(partNumber, p.partNumber) << p.model;
    }
    // The index is the port state number: 2 is Online with health OK, 6 is Linkdown with health
    // Critical. The numbers 0, 1 and 9 all end as Unknown.
    const std::pair<const char*, const char*> states[]
        = { { "Unknown", "Unknown" }, { "Unknown", "Unknown" }, { "Online", "OK" }, { "Offline", "Warning" },
              { "Bypassed", "Warning" }, { "Diagnostic mode", "Warning" }, { "Linkdown", "Critical" },
              { "Error", "Critical" }, { "Loopback", "Warning" }, { "Unknown", "Unknown" } };
    for (int portState = 0; portState <= 9; ++portState) {
        // Health is derived from the mapped state, not from the port state number, so getState()
        // has to come first.
        TYX_RESOURCE_STATE state = manager.getState(portState);
        EXPECT_STREQ(tyxResourceStateMap[state], states[portState].first) << portState;
        EXPECT_STREQ(tyxResourceHealthMap[manager.getHealth(state)], states[portState].second) << portState;
    }
    // A resource state that no port state maps to gets Unknown instead of being taken for healthy.
    EXPECT_EQ(manager.getHealth(TYX_STATE_RUNNING), TYX_HEALTH_UNKNOWN);
    // Bytes become two lower-case hex digits each, with leading zeros kept: 0x00 gives "00", 0x9b
    // gives "9b".
    unsigned char wwn[8] = { 0x20, 0x00, 0x00, 0x10, 0x9b, 0x1a, 0x2b, 0x3c };
    EXPECT_EQ(manager.WWNtoString(wwn), "20:00:00:10:9b:1a:2b:3c");
}

TEST_F(FcManager, RecordsKeepWhatCouldBeRead)
{
    buildMaps();
    // Each adapter breaks one thing, so that one record shows its effect. The names say what
    // fails; the last one has a name of 150 characters.
    fakes.scenario("[a]\n" + adapter("no-attributes", "10", { "online" }, "  attributes fails\n")
        + adapter("no-port", "11", { "online fails", "online fails" })
        + adapter("last-port", "12", { "offline", "online" })
        + adapter("failing-last-port", "13", { "linkdown", "online fails" })
        + adapter("unterminated", "14", { "online" }, "  unterminated\n")
        + adapter("huge-port-count", "15", { "online" }, "  ports 100000\n")
        + adapter("cannot-open", "16", { "online" }, "  handle 0\n")
        + adapter(std::string(150, 'n'), "17", { "online" }));
    FCResourceManager manager;
    manager.cacheBuild();
    std::vector<Json::Value> list = inventory(manager);
    // Eight adapters give seven records: one that can't be opened leaves none, while one whose
    // attributes can't be read leaves a record of "Not Available" texts.
    ASSERT_EQ(list.size(), 7u);
    EXPECT_EQ(compact(list[0]),
        R"j({"FirmwareVersion":"Not Available","Model":"Not Available",)j"
        R"j("Oem":{"Description":"Not Available","PhysicalLocation":"Not Available"},)j"
        R"j("PartNumber":"Not Available","RomVersion":"Not Available","SerialNumber":"Not Available",)j"
        R"j("Status":{"Health":"Unknown","State":"Unknown"},"WWNN":"Not Available","WWPN":"Not Available"})j");
    // With no readable port the adapter's own attributes remain, and only the port name and state
    // keep their defaults.
    EXPECT_EQ(list[1]["WWPN"], "Not Available");
    EXPECT_EQ(list[1]["WWNN"], "20:00:00:24:ff:5a:7c:11");
    EXPECT_EQ(list[1]["Status"]["State"], "Unknown");
    // The last port that could be read decides. Here port 1 is online and replaces the offline
    // port 0; in the next record port 1 fails, so port 0 with its link down stays.
    EXPECT_EQ(list[2]["WWPN"], "21:01:00:24:ff:5a:7c:12");
    EXPECT_EQ(list[2]["Status"]["State"], "Online");
    EXPECT_EQ(list[3]["WWPN"], "21:00:00:24:ff:5a:7c:13");
    EXPECT_EQ(list[3]["Status"]["State"], "Linkdown");
    // Unterminated texts end with their fields.
    EXPECT_EQ(list[4]["SerialNumber"].asString(), "HS14" + std::string(60, '.'));
    // The description is cut at 256 characters, the serial number above at 64, which is "HS14" and
    // 60 dots. The part number is still found, as its key stands at the start of the model text.
    EXPECT_EQ(list[4]["Model"].asString().size(), 256u);
    EXPECT_EQ(list[4]["PartNumber"], "604217-005");
    // The adapter name is cut in the record only: the adapter was opened.
    std::vector<tyxFCDeviceInfo> records = manager.getFCInventory();
    // Index 6 is the eighth adapter, because the one that couldn't be opened left no gap in the
    // records.
    EXPECT_EQ(records[6].getAdapterName(), std::string(127, 'n'));
    EXPECT_EQ(list[6]["SerialNumber"], "HS17");
    // Log messages count the adapters found, not the records: entry 6 is "cannot-open", although
    // record 6 belongs to the adapter after it.
    EXPECT_TRUE(log.contains("FC_RM: openAdapter() for FcaEntry 6 Failed!"));
    EXPECT_TRUE(log.contains("FC_RM: getFcHbaData() for FcaEntry 0 Failed!"));
    // 1 port call each, 2 for the two-port ones, at most 256 for the count of 100000.
    EXPECT_EQ(fakes.calls('a').ports, 2u + 2u + 2u + 1u + 256u + 1u);
    // The failed reads count here too: "no-attributes" was opened and makes no port call, yet its
    // handle has to be closed.
    EXPECT_EQ(fakes.calls('a').open_adapters, 0);
}

TEST_F(FcManager, NoAdapterEndsTheRebuildEarlyAndKeepsTheLastObjects)
{
    FCResourceManager manager;
    // Both libraries load but report no adapter, which is a different case from the missing list
    // at the end of this test.
    fakes.scenario("[a]\n[b]\n");
    EXPECT_FALSE(manager.isInventoryReady(8));
    // The counter isn't reset by the fixture, so only its change from this value is checked.
    uint64_t requests = tyx::inventoryPushRequestsForTest();
    manager.cacheBuild();
    EXPECT_TRUE(log.hasLine("[DEBUG]", "FC_RM: No FCA Entries Found! Cache build terminating!!!\n"));
    // A rebuild that found nothing still makes the inventory ready; ready means that a pass has
    // ended, not that there are adapters.
    EXPECT_TRUE(manager.isInventoryReady(0));
    EXPECT_TRUE(inventory(manager).empty());
    EXPECT_TRUE(manager.isRunning());
    // The early end answers no push request; the next completed rebuild does.
    EXPECT_EQ(tyx::inventoryPushRequestsForTest(), requests);
    fakes.scenario("[a]\n" + adapter("hfc-0", "10", { "online" }));
    manager.cacheBuild();
    EXPECT_EQ(tyx::inventoryPushRequestsForTest(), requests + 1);
    EXPECT_TRUE(log.contains("FC_RM: FCRM requesting cache push"));
    EXPECT_EQ(inventory(manager).size(), 1u);

    fakes.scenario("[a]\n[b]\n");
    // An empty rebuild doesn't clear the list, so the one adapter found before is still reported.
    manager.cacheBuild();
    EXPECT_EQ(inventory(manager).size(), 1u);
    // The records after it are compared with those of the last rebuild
    // that had some.
    fakes.scenario("[a]\n" + adapter("hfc-0", "10", { "offline" }));
    manager.cacheBuild();
    ASSERT_EQ(eventDocuments().size(), 1u);
    EXPECT_EQ(eventDocuments()[0]["ID"], 385);
    // Removing the list isn't enough, since libraries already loaded go on answering. Resetting
    // the loader makes the next rebuild look for the list again and fail.
    fakes.removeList();
    tyx::hba::resetLoaderForTest();
    manager.cacheBuild();
    EXPECT_TRUE(log.hasLine("[WARNING]", "FC_RM: Could not load FC HBA vendor library\n"));
    EXPECT_EQ(inventory(manager).size(), 1u);
}

TEST_F(FcManager, ALibraryTakenOffTheListLeavesTheInventory)
{
    fakes.scenario(
        "[a]\n" + adapter("hfc-0", "10", { "online" }) + "[b]\n" + adapter("other-0", "99", { "online" }));
    FCResourceManager manager;
    manager.cacheBuild();
    ASSERT_EQ(inventory(manager).size(), 2u);
    // The scenario still describes hfc-0; only its library is no longer listed. As library b still
    // has an adapter, the rebuild isn't empty and replaces the old objects.
    fakes.list("b");
    manager.cacheBuild();
    std::vector<Json::Value> list = inventory(manager);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["SerialNumber"], "HS99");
}

TEST_F(FcManager, HealthChangesBetweenRebuildsRaisePortEvents)
{
    // An event needs a change of health and a new state that has an event: online 384, offline
    // 385, linkdown 386, error 388. Offline to bypassed stays at Warning and raises none; online
    // to loopback goes from OK to Warning, but loopback has no event. Only 386 and 388 are service
    // events.
    struct Case {
        std::string before;  // scenario of the first rebuild
        std::string after;
        int id;  // 0: none
        bool serviceEvent;
        std::string eventInfo;
    } cases[] = {
        { adapter("h", "10", { "online" }), adapter("h", "10", { "offline" }), 385, false, offlineText },
        { adapter("h", "10", { "online" }), adapter("h", "10", { "linkdown" }), 386, true, linkDownText },
        { adapter("h", "10", { "online" }), adapter("h", "10", { "error" }), 388, true, failedText },
        { adapter("h", "10", { "offline" }), adapter("h", "10", { "online" }), 384, false, "" },
        { adapter("h", "10", { "offline" }), adapter("h", "10", { "bypassed" }), 0, false, "" },
        { adapter("h", "10", { "linkdown" }), adapter("h", "10", { "error" }), 0, false, "" },
        { adapter("h", "10", { "online" }), adapter("h", "10", { "loopback" }), 0, false, "" },
        { adapter("h", "10", { "online" }), adapter("h", "10", { "diagnostics" }), 0, false, "" },
        // Read, but no port answered (Unknown), then online.
        { adapter("h", "10", { "online fails" }), adapter("h", "10", { "online" }), 384, false, "" },
        // Unreadable before: its WWNN was "Not Available", so no record matches.
        { adapter("h", "10", { "offline" }, "  attributes fails\n"), adapter("h", "10", { "online" }), 0,
            false, "" },
        // A new adapter raises nothing, whatever its state.
        { adapter("h", "10", { "online" }),
            adapter("h", "10", { "online" }) + adapter("n", "11", { "linkdown" }), 0, false, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before + " -> " + c.after);
        // The capture lasts over all cases, so each one counts from here. The new manager starts
        // without records, which keeps its first rebuild from raising an event.
        size_t before = rmc.payloads("MPEventGen").size();
        FCResourceManager manager;
        fakes.scenario("[a]\n" + c.before);
        manager.cacheBuild();
        fakes.scenario("[a]\n" + c.after);
        manager.cacheBuild();
        std::vector<Json::Value> documents = eventDocuments();
        ASSERT_EQ(documents.size(), before + (c.id != 0 ? 1 : 0));
        // Without a new event, the last document would be one of an earlier case, or there would
        // be none at all.
        if (c.id == 0)
            continue;
        const Json::Value& document = documents.back();
        EXPECT_EQ(document["ID"], c.id);
        EXPECT_EQ(document["Source"], "TYX");
        EXPECT_EQ(document["VariableData"]["Type"], "FibreChannelDevice");
        EXPECT_EQ(document["VariableData"]["EventInfo"], c.eventInfo);
        EXPECT_TRUE(document["VariableData"].isMember("EventInfo"));
        tyxEvent event = recorder.events().back();
        EXPECT_EQ(event.getisServiceEvent(), c.serviceEvent);
        EXPECT_EQ(event.getModuleName(), "FCHBA");
        EXPECT_EQ(event.getPartNum(), "604217-005");
    }
}

TEST_F(FcManager, EventCarriesTheAdapterObjectWithoutStatus)
{
    // The maps are needed so that Oem holds a real address in both the event and the inventory.
    buildMaps();
    FCResourceManager manager;
    fakes.scenario("[a]\n" + adapter("hfc-0", "10", { "online" }));
    manager.cacheBuild();
    fakes.scenario("[a]\n" + adapter("hfc-0", "10", { "offline" }));
    manager.cacheBuild();
    ASSERT_EQ(rmc.payloads("MPEventGen").size(), 1u);
    Json::Value document = parse(rmc.payloads("MPEventGen").front());
    EXPECT_EQ(document["PhysicalLocation"], "FFFFFFFFFFFFFFFF");
    Json::Value object = inventory(manager).front();
    // The event's data is the inventory object less its Status, so the rest can be compared as one
    // text.
    object.removeMember("Status");
    EXPECT_EQ(compact(document["VariableData"]["Data"]), compact(object));
    // No platform was started in this test, so the address has no location after it and the text
    // ends in a blank.
    EXPECT_EQ(object["Oem"]["Description"], "PCI 0000:af:00.0 ");
}

TEST_F(FcManager, PortCheckAnswersWhetherAPortStateChanged)
{
    FCResourceManager manager;
    const std::string first = adapter("hfc-0", "10", { "online" });
    fakes.scenario("[a]\n" + first + adapter("hfc-1", "11", { "linkdown" }));
    // Before any rebuild there is nothing to compare with.
    EXPECT_FALSE(manager.waitOnPortState(0));
    manager.cacheBuild();
    EXPECT_FALSE(manager.waitOnPortState(2));
    fakes.scenario("[a]\n" + first + adapter("hfc-1", "11", { "online" }));
    EXPECT_TRUE(manager.waitOnPortState(2));
    // The check only gives an answer and leaves the records alone. This rebuild therefore still
    // sees hfc-1 go from Critical to OK and raises 384.
    manager.cacheBuild();
    ASSERT_EQ(eventDocuments().size(), 1u);
    EXPECT_EQ(eventDocuments()[0]["ID"], 384);
    EXPECT_EQ(eventDocuments()[0]["VariableData"]["Data"]["WWNN"], "20:00:00:24:ff:5a:7c:11");

    // A new state of the same health still asks for a rebuild, which raises nothing.
    fakes.scenario("[a]\n" + adapter("hfc-0", "10", { "offline" }) + adapter("hfc-1", "11", { "online" }));
    manager.cacheBuild();
    fakes.scenario("[a]\n" + adapter("hfc-0", "10", { "bypassed" }) + adapter("hfc-1", "11", { "online" }));
    // Offline to bypassed: the check compares states, whereas events compare health, and both of
    // these are Warning.
    EXPECT_TRUE(manager.waitOnPortState(2));
    manager.cacheBuild();
    EXPECT_EQ(eventDocuments().size(), 2u);  // the 385 of hfc-0 going offline

    // An entry the last rebuild did not have counts as "Unknown".
    fakes.scenario("[a]\n" + adapter("hfc-0", "10", { "bypassed" }) + adapter("hfc-1", "11", { "online" })
        + adapter("hfc-2", "12", { "online" }));
    EXPECT_TRUE(manager.waitOnPortState(2));
    EXPECT_EQ(fakes.calls('a').open_adapters, 0);
    // Port checks open adapters as well, so opens and closes must balance over checks and rebuilds
    // together.
    EXPECT_EQ(fakes.calls('a').opens, fakes.calls('a').closes);
}

TEST_F(FcManager, PortCheckWithoutTheListKeepsTheRecords)
{
    FCResourceManager manager;
    fakes.scenario("[a]\n" + adapter("hfc-0", "10", { "online" }));
    manager.cacheBuild();
    fakes.scenario("[a]\n" + adapter("hfc-0", "10", { "offline" }));
    // Two rebuilds with different states leave an older online set and a newer offline one, so the
    // last check can tell which of them is compared.
    manager.cacheBuild();
    ASSERT_EQ(eventDocuments().size(), 1u);
    fakes.removeList();
    // The libraries loaded before still answer: no change to report.
    EXPECT_FALSE(manager.waitOnPortState(1));
    EXPECT_EQ(manager.getFCInventory().size(), 1u);
    manager.cacheBuild();
    // The rebuild compares with the offline records, not the online ones
    // before them: no second 385.
    EXPECT_EQ(eventDocuments().size(), 1u);
}

TEST_F(FcManager, TestEventReportsTheSampleAdapter)
{
    // No scenario and no rebuild come first: the test event is built from fixed sample values.
    FCResourceManager manager;
    manager.generateTestEvent(386, "FFFFFFFFFFFFFFFF");
    manager.generateTestEvent(384, "0001000200030004");
    std::vector<Json::Value> documents = eventDocuments();
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(documents[0]["ID"], 386);
    // Injected events name another source than the "TYX" of events raised by a rebuild.
    EXPECT_EQ(documents[0]["Source"], "TYX-CLI");
    EXPECT_EQ(documents[0]["PhysicalLocation"], "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(compact(documents[0]["VariableData"]),
        R"j({"Data":{"FirmwareVersion":"6.12.40 (b3a7)","Model":"KORV MX3300A 16Gb 2P FC HBA",)j"
        R"j("Oem":{"Description":"Not Available","PhysicalLocation":"FFFFFFFFFFFFFFFF"},)j"
        R"j("PartNumber":"R7K31C","RomVersion":"2.17","SerialNumber":"QZ48317K2T",)j"
        R"j("WWNN":"3c:29:06:5b:7d:18:e4:21","WWPN":"3c:29:06:5b:7d:18:e4:20"},)j"
        R"j("EventInfo":"Injected Event","Type":"FibreChannelDevice"})j");
    // The location passed in appears at the top of the document and again inside the adapter's Oem
    // object.
    EXPECT_EQ(documents[1]["VariableData"]["Data"]["Oem"]["PhysicalLocation"], "0001000200030004");
    std::vector<tyxEvent> events = recorder.events();
    ASSERT_EQ(events.size(), 2u);
    // The service flag follows the event number as it does for real events: set for 386, not for
    // 384.
    EXPECT_TRUE(events[0].getisServiceEvent());
    EXPECT_FALSE(events[1].getisServiceEvent());
    // The tyxEvent has no part number, although the sample adapter in the document carries one.
    EXPECT_EQ(events[0].getPartNum(), "NOT AVAILABLE");
    EXPECT_EQ(events[0].getModuleName(), "FCHBA");
    // It touched no adapter.
    EXPECT_EQ(fakes.calls('a').registers, 0u);
}

// The stop flag is class-wide and never cleared: the one test of the
// manager's own loop in this program.
TEST_F(FcManager, LoopRebuildsChecksPortsAndStops)
{
    // Taking the fake clock away puts the manager on the real clock, which its loop needs to see
    // time pass.
    clock.reset();
    // Each short wait counts as 10 s. A rebuild 11 s after the last one:
    // each second of real time either lies 10 s after it (port checks) or
    // 11 s (a rebuild), so a change is seen whichever second it falls in.
    std::unique_ptr<tyxConfig> config
        = tyxConfigAccess::fromText(R"({"CacheRefreshInSeconds":{"FibreChannelDevices":"11"}})");
    // The earlier configuration is kept and put back below, because config is freed when the test
    // ends.
    tyxConfig* replaced = tyxConfigAccess::install(config.get());
    tyx::setRefreshWaitOverride(5ms);
    fakes.scenario("[a]\n" + adapter("hfc-0", "10", { "online" }));
    FCResourceManager manager;
    // init() stays in the loop until it is stopped, so it needs a thread of its own.
    std::thread job([&manager] { manager.init(); });
    // These waits use EXPECT, not ASSERT: returning early would destroy a thread that hasn't been
    // joined, which ends the program.
    EXPECT_TRUE(eventually([&] { return !manager.getFCInventory().empty(); }));
    // The port goes offline only after a port check has been seen, so the online state is already
    // on record to compare with.
    EXPECT_TRUE(eventually([&] { return log.contains("FC_RM: Inside waitOnPortState"); }, 30s));
    fakes.scenario("[a]\n" + adapter("hfc-0", "10", { "offline" }));
    EXPECT_TRUE(rmc.waitFor(1, 30s));
    manager.stopResourceManagerJob();
    // The loop must have ended before the wait override and the configuration it runs with are put
    // back.
    job.join();
    tyx::setRefreshWaitOverride(0ms);
    tyxConfigAccess::install(replaced);
    // Later rebuilds find the port still offline, so however many of them ran, there is one event.
    ASSERT_EQ(eventDocuments().size(), 1u);
    EXPECT_EQ(eventDocuments()[0]["ID"], 385);
    // The maps were built once, before the loop.
    size_t mapCommands = 0;
    // The scratch path follows the prefix, so commands are matched by their beginning. Two hits
    // mean one run of each listing.
    for (const std::string& command : shell.commands())
        mapCommands += command.rfind(topologyCommand, 0) == 0 || command.rfind(namesCommand, 0) == 0 ? 1 : 0;
    EXPECT_EQ(mapCommands, 2u);
    EXPECT_TRUE(log.contains("FC_RM: Initializing FCRM"));
}

}  // namespace
