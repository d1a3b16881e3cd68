/*
 * Raises test events by request text and checks the documents that reach the fake RMC, along with
 * log lines, standard output and the files left behind. The fixture supplies the configuration,
 * the log, the temporary folder and the recorded transfers. Events pile up over a test, so raise()
 * hands back just those its own request added, and an empty result means that nothing was
 * delivered. Fake managers are registered where a test depends on which resource modules exist or
 * run.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "channel/tyxTestEvents.h"
#include "core/internal/PlatformCheckSeam.h"
#include "tests/channel/ChannelFixture.h"
#include "tests/support/FakeResourceManager.h"
#include "tests/support/JsonText.h"

namespace {

using tyx::test::compact;
using tyx::test::FakeResourceManager;

// The process's standard output in a file while the object lives.
class StdoutCapture {
public:
    // Keeps a duplicate of the real standard output before the file takes over its descriptor, so
    // that restore() can put it back.
    explicit StdoutCapture(const std::string& path)
        : path(path)
    {
        // Text buffered before the capture must go to the old output, or it would turn up in the
        // file.
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, STDOUT_FILENO);
        close(file);
        // Buffered as under a service manager, where stdout is a pipe.
        std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    }
    ~StdoutCapture() { restore(); }
    // What reached the file so far, without flushing stdout.
    std::string written() const { return tyx::test::readFile(path); }
    // Everything written so far; standard output is back in place after it.
    std::string text()
    {
        restore();
        return tyx::test::readFile(path);
    }

private:
    // Runs from both text() and the destructor; saved is -1 after the first run, which makes the
    // second do nothing.
    void restore()
    {
        if (saved < 0)
            return;
        // Has to come before dup2: bytes still in the buffer belong to the file and would
        // otherwise reach the real output.
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        saved = -1;
        std::setvbuf(stdout, nullptr, isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, BUFSIZ);
    }
    std::string path;
    int saved = -1;
};

class TestEvents : public tyx::test::ChannelFixture {
protected:
    // Raises the request; the event documents it delivered.
    std::vector<Json::Value> raise(const char* request)
    {
        // The number of events already there marks where this request's own begin, so one test can
        // raise many without clearing the record.
        size_t before = events().size();
        sendTestEventWithEventId(request);
        std::vector<Json::Value> all = events();
        return std::vector<Json::Value>(all.begin() + static_cast<long>(before), all.end());
    }
};

TEST_F(TestEvents, TheGeneralTestEventListsEnabledModulesAndThoseRunning)
{
    // The fakes must outlive the loop, since the expected lists depend on them.
    std::vector<std::unique_ptr<FakeResourceManager>> managers;
    for (int id = 0; id <= 3; ++id)
        managers.push_back(std::make_unique<FakeResourceManager>(id));
    // With this one stopped, StorageControllers stays in the enabled list but drops out of the
    // operational one.
    managers[2]->running(false);
    struct Case {
        const char* enabled;
        const char* variableData;
    } cases[] = {
        { R"(["NVMeControllers"])",
            R"({"EnabledResourceType":[],"EventInfo":"TYX Test Event","OperationalResourceType":[],"Type":"Test Event"})" },
        { R"(["StorageControllers","EthernetDevices"])",
            R"({"EnabledResourceType":["StorageControllers","EthernetDevices"],"EventInfo":"TYX Test Event",)"
            R"("OperationalResourceType":["EthernetDevices"],"Type":"Test Event"})" },
        { R"(["All"])",
            R"({"EnabledResourceType":["HostOSInfo","StorageControllers","EthernetDevices","FibreChannelDevices"],)"
            R"("EventInfo":"TYX Test Event","OperationalResourceType":["HostOSInfo","EthernetDevices",)"
            R"("FibreChannelDevices"],"Type":"Test Event"})" },
    };
    // NVMeControllers is enabled in the first case but has no fake manager, so both lists stay
    // empty. "All" yields the four modules that have one.
    for (const Case& c : cases) {
        configure(std::string(R"({"CliMode":"inject","EnableResources":)") + c.enabled + "}");
        auto sent = raise("708");
        // Has to be an ASSERT, because the lines below index the first event.
        ASSERT_EQ(sent.size(), 1u) << c.enabled;
        EXPECT_EQ(compact(sent[0]["VariableData"]), c.variableData);
        EXPECT_EQ(sent[0]["ID"].asInt(), 708);
        EXPECT_EQ(sent[0]["Source"].asString(), "TYX-CLI");
        EXPECT_FALSE(sent[0].isMember("PhysicalLocation"));
    }
}

TEST_F(TestEvents, RequestTextsRaiseTheEventOfTheirIdsType)
{
    FakeResourceManager hostManager(1);
    struct Case {
        const char* request;
        int id;  // 0: nothing raised
    } cases[] = {
        { "708", 708 },
        { "708 0123456789ABCDEF", 708 },
        { "0708", 708 },
        { "708abc", 708 },
        { "356", 356 },
        { "435 0123456789ABCDEF", 435 },
    };
    for (const Case& c : cases) {
        auto sent = raise(c.request);
        ASSERT_EQ(sent.size(), 1u) << c.request;
        EXPECT_EQ(sent[0]["ID"].asInt(), c.id) << c.request;
        EXPECT_EQ(sent[0]["Source"].asString(), "TYX-CLI") << c.request;
        EXPECT_FALSE(sent[0].isMember("PhysicalLocation")) << c.request << ": the location is not used";
    }
    EXPECT_FALSE(raise("359")[0].isMember("VariableData")) << "a host event carries no data";
}

TEST_F(TestEvents, TheManagersTestEventsCarryTheirSampleDevices)
{
    struct Case {
        const char* request;
        const char* type;
        const char* location;  // null: no "PhysicalLocation"
    } cases[] = {
        { "678 0123456789ABCDEF", "EthernetDevice", "0123456789ABCDEF" },
        { "680", "EthernetDevice", "FFFFFFFFFFFFFFFF" },
        { "385", "FibreChannelDevice", "FFFFFFFFFFFFFFFF" },
        { "385 A B", "FibreChannelDevice", "A B" },
        { "390 0123456789ABCDEF", "FibreChannelDevice", "0123456789ABCDEF" },
        { "538 0123456789ABCDEF", "Drive", "0123456789ABCDEF" },
        { "540", "Drive", "FFFFFFFFFFFFFFFF" },
        { "397 0123456789ABCDEF", "Controller", "0123456789ABCDEF" },
        { "1183", "Controller", "FFFFFFFFFFFFFFFF" },
        { "681 0123456789ABCDEF", "Volume", nullptr },
    };
    for (const Case& c : cases) {
        auto sent = raise(c.request);
        ASSERT_EQ(sent.size(), 1u) << c.request;
        const Json::Value& event = sent[0];
        // atoi stops at the blank, so "678 0123456789ABCDEF" is compared as 678.
        EXPECT_EQ(event["ID"].asInt(), std::atoi(c.request)) << c.request;
        EXPECT_EQ(event["Source"].asString(), "TYX-CLI") << c.request;
        EXPECT_EQ(event["VariableData"]["Type"].asString(), c.type) << c.request;
        EXPECT_EQ(event["VariableData"]["EventInfo"].asString(), "Injected Event") << c.request;
        // A volume event drops the location even though the request gives one. The other types
        // carry it twice, at the top level and inside the sample device's data, and the two must
        // agree.
        if (c.location == nullptr) {
            EXPECT_FALSE(event.isMember("PhysicalLocation")) << c.request;
        } else {
            EXPECT_EQ(event["PhysicalLocation"].asString(), c.location) << c.request;
            EXPECT_EQ(event["VariableData"]["Data"]["Oem"]["PhysicalLocation"].asString(), c.location)
                << c.request;
        }
    }
    EXPECT_EQ(compact(raise("683")[0]["VariableData"]["Data"]["Drives"]), R"(["4QM7TRW2"])");
}

TEST_F(TestEvents, AnEthernetTestEventLeavesTheRunningManagersHardwareList)
{
    // Points the platform paths into the test folder, so that the list written below is the one
    // the code would find and change.
    platformCheckAccess::setInstallRoot(dir.path());
    std::string list = dir.write("tmp/tyx_hwlist.txt", "0000:3b:00.0 Network controller\n");
    EXPECT_EQ(raise("678").size(), 1u);
    // Reset before the last check, so that the redirected root does not stay behind for later
    // tests.
    platformCheckAccess::setInstallRoot("");
    EXPECT_EQ(tyx::test::readFile(list), "0000:3b:00.0 Network controller\n");
}

TEST_F(TestEvents, AnIdWithoutATypeIsReportedOnTheDaemonsStandardOutput)
{
    StdoutCapture out(dir.file("stdout"));
    // None of these gives an id with an event type: "abc", "" and " 708" are read as 0, the last
    // because its blank comes first, and "-708" stays negative.
    for (const char* request : { "abc", "", " 708", "999", "-708" })
        EXPECT_TRUE(raise(request).empty()) << '"' << request << '"';
    std::string expected;
    for (int i = 0; i < 5; ++i)
        expected += "Invalid eventId.\n";
    // Must be checked before text(), which flushes: stdout is fully buffered here, so lines
    // already in the file prove that the code flushed them itself.
    EXPECT_EQ(out.written(), expected) << "each line flushed as it is written";
    EXPECT_EQ(out.text(), expected);
}

TEST_F(TestEvents, BeforeTheFirstPushOnlyHostEventsPass)
{
    // Simulates the time before the first inventory push: the general event 708 is held back while
    // the host event 356 still goes out.
    tyx::setInventorySentForTest(false);
    EXPECT_TRUE(raise("708").empty());
    EXPECT_EQ(raise("356").size(), 1u);
}

TEST_F(TestEvents, JsonValidateWantsMoreThanOneMemberOrElement)
{
    struct Case {
        // The last text is well formed but nested 1500 deep, past the parser's limit, and must
        // count as invalid without an exception escaping.
        std::string text;
        bool valid;
    } cases[] = {
        { R"({"A":1,"B":2})", true },
        { "[1,2]", true },
        { R"({"A":1})", false },
        { "7", false },
        { R"({"A":1,)", false },
        { std::string(1500, '[') + std::string(1500, ']'), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(jsonValidate(c.text.c_str()), c.valid) << c.text.substr(0, 20);
    EXPECT_TRUE(log.contains("TYX_SERVER: tyxServer:Json packets are invalid"));
}

TEST_F(TestEvents, SendToRmcGivesTheTransfersResult)
{
    EXPECT_EQ(sendToRMC(R"({"ID":1})"), 0);
    EXPECT_TRUE(log.contains("TYX_SERVER: SUCCESS in delivering event to RMC"));
    // From here on the fake RMC answers 1. The second transfer fails, yet its payload is still
    // recorded, hence two payloads below.
    rmc.answer(1);
    EXPECT_EQ(sendToRMC(R"({"ID":2})"), 1);
    EXPECT_TRUE(log.contains("TYX_SERVER: FAILURE in logging event to RMC"));
    auto sent = rmc.payloads("MPEventGen");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], R"({"ID":2})");
}

}  // namespace
