/*
 * Checks how an event becomes a JSON document and reaches the RMC as an MPEventGen command.
 * tyxEventHandler drops most events until the first inventory push, then combines the event's
 * fields with host name, address and OS version and hands the text to a delivery thread. The
 * fixture scripts those host facts and captures the transfer. Each test raises an event through
 * deliver() and examines the returned document or the log.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include <json/json.h>

#include "core/internal/ThreadStartSeam.h"
#include "core/internal/UtilsStateSeam.h"
#include "daemon/internal/AggregatorSeam.h"
#include "daemon/tyxEvent.h"
#include "tests/support/FakeCommandRunner.h"
#include "tests/support/FakeHostApi.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RmcTransferCapture.h"

namespace {

// Has to match the command the daemon issues, since the scripted version is filed under this text.
const std::string versionCommand = "localcli system version get | grep -i Version:";
const std::string eventTime = "2024-01-02 03:04:05";
// What every document of this host starts with, up to "ID".
const std::string hostPart = R"("HostName":"esx01",)";
// Kept apart from hostPart because members are sorted by byte value and "ID" falls between
// "HostName" and "IPv4Addresses".
const std::string addressPart
    = R"("IPv4Addresses":[{"Address":"10.20.30.40"}],"OSType":104,"OSVersion":"7.0.3",)";

class Events : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears host facts kept from an earlier test. They are read again when an event is
        // raised, so a test may still change the scripted host after SetUp.
        tyx::resetHostIdentityStateForTest();
        // Tests start in the state before the first push, where just a few event ids get through.
        // Those that use other ids set the flag themselves.
        tyx::setInventorySentForTest(false);
        host.identity("VMkernel", "esx01", "7.0.3", "#1 SMP", "x86_64");
        // Loopback is listed first on purpose of order: the documents must still show the address
        // of vmk0.
        host.interfaces({ { "lo", AF_INET, "127.0.0.1" }, { "vmk0", AF_INET, "10.20.30.40" } });
        shell.answer(versionCommand, "   Version: 7.0.3\n");
    }
    void TearDown() override
    {
        tyx::setInventorySentForTest(false);
        tyx::setThreadStartFailure({});
    }

    // The default location is one of the placeholders, so these documents have no
    // PhysicalLocation.
    static tyxEvent hostEvent(int id, const std::string& location = "NotApplicable")
    {
        return tyxEvent(id, location, "Host", false, eventTime, "Not-Available", "TYX");
    }
    // Raises the event; the one document it delivered, or "" when none.
    std::string deliver(const tyxEvent& event)
    {
        // The capture collects over the whole test, so a delivery is recognised by the growing
        // count. It is read right after generateEvent, which relies on the delivery being finished
        // when that call returns.
        size_t before = rmc.commands().size();
        tyxEventHandler().generateEvent(event);
        auto sent = rmc.commands();
        if (sent.size() == before)
            return "";
        EXPECT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back().name, "MPEventGen");
        return sent.back().payload;
    }
    // Gives the member as JSON text, quotes included, or "" when it is absent. FastWriter ends its
    // text with a newline, so expected values have to be written with it too.
    static std::string field(const std::string& document, const char* key)
    {
        Json::Value root;
        Json::Reader().parse(document, root);
        return root.isMember(key) ? Json::FastWriter().write(root[key]) : "";
    }

    tyx::test::LogCapture log { "Info", true };
    tyx::test::FakeHostApi host;
    tyx::test::FakeCommandRunner shell;
    tyx::test::RmcTransferCapture rmc;
};

TEST_F(Events, OnlyHostAndDaemonEventsPassBeforeTheFirstPush)
{
    // Ids next to the accepted ones, such as 357 and 436, show that the rule is a list and not a
    // range. After the push even 0, -1 and 100000 are delivered, so ids are not checked for being
    // known.
    struct Case {
        int id;
        bool beforeFirstPush;
    } cases[] = {
        { 356, true },
        { 359, true },
        { 360, true },
        { 434, true },
        { 435, true },
        { 538, false },
        { 357, false },
        { 436, false },
        { 0, false },
        { -1, false },
        { 100000, false },
    };
    for (bool pushed : { false, true }) {
        tyx::setInventorySentForTest(pushed);
        for (const auto& c : cases) {
            SCOPED_TRACE(
                testing::Message() << "id " << c.id << (pushed ? " after" : " before") << " the push");
            log.clear();
            std::string document = deliver(hostEvent(c.id));
            if (pushed || c.beforeFirstPush) {
                // The comma belongs to the search text: without it an id would also match a longer
                // one that begins with the same digits.
                EXPECT_NE(document.find(R"("ID":)" + std::to_string(c.id) + ","), std::string::npos)
                    << document;
            } else {
                // Dropped without a trace.
                EXPECT_EQ(document, "");
                EXPECT_EQ(log.text(), "");
            }
        }
    }
}

TEST_F(Events, DaemonStartEventDocumentIsCompactWithMembersInByteOrder)
{
    std::string document
        = deliver(tyxEvent(434, "NotApplicable", "TYXExec", false, eventTime, "Not available", "TYX"));
    // Location, module and part number are given to the event but do not appear. The text has no
    // blanks between members and no newline at its end.
    const std::string expected = R"({"EventTime":"2024-01-02 03:04:05",)" + hostPart + R"("ID":434,)"
        + addressPart + R"("Source":"TYX"})";
    EXPECT_EQ(document, expected);
    // Logged whole as the message, then reported delivered.
    EXPECT_TRUE(log.hasLine("[INFO]", "EVT_HANDLER: " + expected + "\n")) << log.text();
    EXPECT_TRUE(log.hasLine("[DEBUG]", "EVT_HANDLER: SUCCESS in delivering event to RMC\n"));
}

TEST_F(Events, PhysicalLocationIsLeftOutOnlyForTheExactPlaceholders)
{
    // Differences in case, a hyphen or a trailing blank are enough to make a placeholder an
    // ordinary value that is written as it stands.
    struct Case {
        const char* location;
        bool written;
    } cases[] = {
        { "", false },
        { "Not Applicable", false },
        { "Not Available", false },
        { "NotApplicable", false },
        { "NotAvailable", false },
        { "FFFFFFFFFFFFFFFF", true },
        { "Not-Available", true },
        { "notavailable", true },
        { "NOT APPLICABLE", true },
        { "NotAvailable ", true },
        { "0001000200030004", true },
    };
    // Id 538 is held back before the first push, so without this no document would come.
    tyx::setInventorySentForTest(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        std::string document = deliver(tyxEvent(538, c.location, "SASHBA", true, eventTime, "P-1", "TYX"));
        EXPECT_EQ(field(document, "PhysicalLocation"),
            c.written ? Json::FastWriter().write(Json::Value(c.location)) : "");
    }
}

TEST_F(Events, VariableDataIsWrittenUnlessNull)
{
    tyx::setInventorySentForTest(true);
    // Empty strings inside the payload must survive; only a null value as a whole leaves
    // VariableData out. A default Json::Value is null, unlike an empty object or array.
    Json::Value payload;
    payload["Type"] = "EthernetDevice";
    payload["EventInfo"] = "";
    payload["Data"]["SerialNumber"] = "";
    payload["Data"]["MACAddress"] = "00:11:22:33:44:55";
    struct Case {
        const char* name;
        Json::Value data;
        const char* written;
    } cases[] = {
        { "null", Json::Value(), nullptr },
        { "empty object", Json::Value(Json::objectValue), "{}" },
        { "empty array", Json::Value(Json::arrayValue), "[]" },
        { "device payload", payload,
            R"({"Data":{"MACAddress":"00:11:22:33:44:55","SerialNumber":""},"EventInfo":"","Type":"EthernetDevice"})" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second constructor has no location and no part number.
        std::string document = deliver(tyxEvent(680, "NICEVENT", false, eventTime, c.data, "TYX-CLI"));
        EXPECT_EQ(field(document, "PhysicalLocation"), "");
        // Source sorts before VariableData, so without data it is the last member and the closing
        // brace follows it directly.
        const std::string tail = c.written
            ? std::string(R"("Source":"TYX-CLI","VariableData":)") + c.written + "}"
            : std::string(R"("Source":"TYX-CLI"})");
        EXPECT_EQ(document,
            R"({"EventTime":"2024-01-02 03:04:05",)" + hostPart + R"("ID":680,)" + addressPart + tail);
    }
}

TEST_F(Events, ModulePartNumberAndServiceFlagStayOutOfTheDocument)
{
    tyx::setInventorySentForTest(true);
    // The flag is true and the other two texts occur nowhere else in the event, so finding any of
    // them in the document would mean that it had leaked.
    std::string document = deliver(tyxEvent(386, "0001000200030004", "FCHBA-module", true, eventTime,
        "PN-7731", Json::Value(Json::objectValue), "TYX"));
    Json::Value root;
    ASSERT_TRUE(Json::Reader().parse(document, root)) << document;
    EXPECT_EQ(root.getMemberNames(),
        (std::vector<std::string> { "EventTime", "HostName", "ID", "IPv4Addresses", "OSType", "OSVersion",
            "PhysicalLocation", "Source", "VariableData" }));
    for (const char* text : { "FCHBA-module", "PN-7731", "true" })
        EXPECT_EQ(document.find(text), std::string::npos) << text;
}

TEST_F(Events, HostFactsThatCannotBeReadStillGiveADocument)
{
    // When uname fails the host name becomes a single blank, and empty command output gives an
    // empty version. Neither stops the delivery.
    host.failUname(EFAULT);
    host.interfaces({ { "lo", AF_INET, "127.0.0.1" } });
    shell.answer(versionCommand, "");
    // Without an address of its own the host answers with the loopback one.
    std::string document = deliver(hostEvent(356));
    EXPECT_EQ(document,
        R"({"EventTime":"2024-01-02 03:04:05","HostName":" ","ID":356,"IPv4Addresses":[{"Address":"127.0.0.1"}],)"
        R"("OSType":104,"OSVersion":"","Source":"TYX"})");
}

TEST_F(Events, LargeDocumentsAreLoggedAndSentWhole)
{
    tyx::setInventorySentForTest(true);
    Json::Value data;
    // The percent directives would be acted on if the document were used as a format string, and
    // the length would show a buffer of fixed size.
    data["EventInfo"] = "%s%n%d " + std::string(10000, 'x');
    std::string document = deliver(tyxEvent(540, "SASHBA", false, eventTime, data, "TYX"));
    ASSERT_GT(document.size(), 10000u);
    EXPECT_NE(document.find(R"("VariableData":{"EventInfo":"%s%n%d xxx)"), std::string::npos);
    EXPECT_TRUE(log.contains("EVT_HANDLER: " + document + "\n"));
}

TEST_F(Events, FailedTransferIsLoggedAndReturned)
{
    rmc.answer(1);
    // The transfer is captured although it is answered with 1, so the document is there while the
    // log reports the failure.
    EXPECT_NE(deliver(hostEvent(434)), "");
    EXPECT_TRUE(log.hasLine("[ERROR]", "EVT_HANDLER: FAILURE in logging event to RMC\n")) << log.text();
    // Called directly, sendEventToRMC returns the result of the transfer: 1 here, 0 after the
    // answer is changed.
    EXPECT_EQ(tyxEventHandler::sendEventToRMC("{}"), 1);
    rmc.answer(0);
    EXPECT_EQ(tyxEventHandler::sendEventToRMC("{}"), 0);
    EXPECT_EQ(rmc.payloads("MPEventGen").back(), "{}");
}

TEST_F(Events, DeliveryThreadThatCannotStartLosesTheEvent)
{
    // The hook fails just the delivery thread; 0 lets other threads start. Event 434 passes before
    // the first push, so the missing document comes from the failed start and not from the id
    // rule.
    tyx::setThreadStartFailure(
        [](tyx::ThreadFunction start, void*) { return start == startEventGeneration ? EAGAIN : 0; });
    EXPECT_EQ(deliver(hostEvent(434)), "");
    EXPECT_TRUE(log.hasLine("[ERROR]", "EVT_HANDLER: Unable to spawn a thread to handle event.\n"))
        << log.text();
    EXPECT_TRUE(rmc.commands().empty());
}

}  // namespace
