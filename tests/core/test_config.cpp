/*
 * Checks how a tyxConfig turns JSON text, or a file on disk, into settings, and which value takes
 * the place of input it rejects. Two sets of defaults are told apart: the built-in ones, for input
 * that is not used at all, and those for members missing from or rejected in input that is used. A
 * table pairs each JSON text with a check, and one parameterized test loads the text and runs the
 * check on the result. The flag saying that built-in defaults were applied outlives a single
 * config, so it is reset before each load there. Two further tests cover loading from a path and
 * calling the validators directly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/internal/ConfigSeam.h"
#include "core/tyxConfig.h"
#include "tests/support/TempDir.h"

namespace {

// These must match the names getrefreshInterval knows. An unknown name gives 0, as the "Bogus"
// check below shows, so a misspelt entry fails the interval checks instead of slipping through.
const char* const sevenNames[] = { "FibreChannelDevices", "HostOSInfo", "StorageControllers",
    "EthernetDevices", "NVMeControllers", "GPUDevices", "InfiniBandDevices" };

// Comparing all seven shows whether one member leaked past "Global": with "Global":"60" and
// "HostOSInfo":5, a 5 that was read would fail under HostOSInfo alone. The name is added to the
// message because the loop shares one line.
void expectAllIntervals(tyxConfig& c, int64_t seconds)
{
    for (const char* name : sevenNames)
        EXPECT_EQ(c.getrefreshInterval(name), seconds) << name;
}

// The flags stand for resource ids 0 to 3 in this order. For example, the list "HostOSInfo", "",
// "EthernetDevices" is expected as false, true, false, false, since reading stops at the empty
// element and id 3 is never reached.
void expectEnabled(tyxConfig& c, bool fc, bool host, bool storage, bool ethernet)
{
    EXPECT_EQ(c.isResourceEnabled(0), fc);
    EXPECT_EQ(c.isResourceEnabled(1), host);
    EXPECT_EQ(c.isResourceEnabled(2), storage);
    EXPECT_EQ(c.isResourceEnabled(3), ethernet);
}

// Three values separate these from the defaults of a file that was used: the applied flag is true
// instead of false, the intervals are 30 instead of 3600, and the exception to simulate is 0
// instead of -1. The other values checked in both places agree, so they alone could not tell which
// set was in force.
void expectBuiltInDefaults(tyxConfig& c)
{
    EXPECT_TRUE(c.isDefaultSettingsApplied());
    expectAllIntervals(c, 30);
    EXPECT_EQ(c.getUnhandledExceptionToSimulate(), 0);
    expectEnabled(c, true, true, true, true);
    EXPECT_EQ(c.getTYXLogFileLocation(), "syslog");
    EXPECT_EQ(c.getTYXDebugLogFileLocation(), "syslog");
    EXPECT_EQ(c.getTYXLoggingLevel(), "Warning");
    EXPECT_EQ(c.getTestEventSettings(), "test");
    EXPECT_EQ(c.getInventoryPushIntervalSettings(), 1440);
    EXPECT_EQ(c.getDoorBellSleepInterval(), 10);
    EXPECT_EQ(c.getInventoryQueryInterval(), 10);
    EXPECT_FALSE(c.getDebugLogSettings());
    EXPECT_FALSE(c.isUnhandledExceptionStackCaptureEnabled());
}

struct FileCase {
    const char* name;
    // Not owned: it points at a literal or into one of the two strings below, which must outlive
    // the table.
    const char* json;
    std::function<void(tyxConfig&)> check;
};

// Deeper than the JSON reader's stack limit, which it reports by throwing.
const std::string deepArrays = std::string(1000, '[');
// Well-formed JSON with two members, so neither a syntax error nor the member count explains the
// fallback; the depth alone does. It has to stay above the table, because objects in one source
// file are initialized in order and the table takes its c_str().
const std::string deepMember
    = R"({"LoggingLevel":"Error","x":)" + std::string(1000, '[') + std::string(1000, ']') + "}";

// Every case but the first few holds a second, unread member so that the
// file counts as used.
const FileCase fileCases[] = {
    { "EmptyObjectGivesBuiltInDefaults", "{}", expectBuiltInDefaults },
    { "OneMemberGivesBuiltInDefaults", R"({"LoggingLevel":"Error"})", expectBuiltInDefaults },
    { "TopLevelArrayGivesBuiltInDefaults", R"([1, 2, 3])", expectBuiltInDefaults },
    { "UnparsableGivesBuiltInDefaults", R"({"LoggingLevel": )", expectBuiltInDefaults },
    { "TooDeepGivesBuiltInDefaults", deepArrays.c_str(), expectBuiltInDefaults },
    { "ValidButTooDeepMemberGivesBuiltInDefaults", deepMember.c_str(), expectBuiltInDefaults },
    { "TwoUnknownMembersGiveFileDefaults", R"({"a":1,"b":2})",
        [](tyxConfig& c) {
            // Two members are enough for the input to count as used even though neither name is
            // known. Every setting then falls back on its own, to the file defaults.
            EXPECT_FALSE(c.isDefaultSettingsApplied());
            expectAllIntervals(c, 3600);
            EXPECT_EQ(c.getUnhandledExceptionToSimulate(), -1);
            expectEnabled(c, true, true, true, true);
            EXPECT_EQ(c.getTYXLoggingLevel(), "Warning");
            EXPECT_EQ(c.getInventoryPushIntervalSettings(), 1440);
            EXPECT_EQ(c.getDoorBellSleepInterval(), 10);
            EXPECT_EQ(c.getInventoryQueryInterval(), 10);
            EXPECT_EQ(c.getMicrochipEventQueueIndex(), 0);
            EXPECT_EQ(c.getHealthMonitorFlags(), 0);
            EXPECT_EQ(c.getTestEventSettings(), "test");
            EXPECT_EQ(c.getTYXLogFileLocation(), "syslog");
            EXPECT_EQ(c.getTYXDebugLogFileLocation(), "syslog");
        } },
    { "LevelKeepsItsCase", R"({"x":0,"LoggingLevel":"info"})",
        [](tyxConfig& c) { EXPECT_EQ(c.getTYXLoggingLevel(), "info"); } },
    { "LevelDebugIsRejected", R"({"x":0,"LoggingLevel":"Debug"})",
        [](tyxConfig& c) { EXPECT_EQ(c.getTYXLoggingLevel(), "Warning"); } },
    { "LevelEmptyIsRejected", R"({"x":0,"LoggingLevel":""})",
        [](tyxConfig& c) { EXPECT_EQ(c.getTYXLoggingLevel(), "Warning"); } },
    { "LevelArrayCountsAsMissing", R"({"x":0,"LoggingLevel":["Error"]})",
        [](tyxConfig& c) { EXPECT_EQ(c.getTYXLoggingLevel(), "Warning"); } },
    { "CliModeKeepsItsCase", R"({"x":0,"CliMode":"INJECT"})",
        [](tyxConfig& c) { EXPECT_EQ(c.getTestEventSettings(), "INJECT"); } },
    { "CliModeTrailingBlankIsRejected", R"({"x":0,"CliMode":"inject "})",
        [](tyxConfig& c) { EXPECT_EQ(c.getTestEventSettings(), "test"); } },
    { "DebugLogTrueText", R"({"x":0,"EnableDebugLog":"TRUE"})",
        [](tyxConfig& c) { EXPECT_TRUE(c.getDebugLogSettings()); } },
    { "DebugLogJsonTrue", R"({"x":0,"EnableDebugLog":true,"CaptureUnhandledExceptionStack":"True"})",
        [](tyxConfig& c) {
            // A JSON true and the text "True" are both accepted.
            EXPECT_TRUE(c.getDebugLogSettings());
            EXPECT_TRUE(c.isUnhandledExceptionStackCaptureEnabled());
        } },
    { "BoolsOnlyForTrue",
        R"({"EnableDebugLog":"1","CaptureUnhandledExceptionStack":1,"LogResourceManagerStatistics":"yes",
            "ForwardAllMegaRAIDCriticalOrHigherEvents":false,"ForwardAllSmartRAIDDegradedOrHigherEvents":"true"})",
        [](tyxConfig& c) {
            // The text "1", the number 1 and "yes" all stay false. Only the last member, the text
            // "true", switches its setting on.
            EXPECT_FALSE(c.getDebugLogSettings());
            EXPECT_FALSE(c.isUnhandledExceptionStackCaptureEnabled());
            EXPECT_FALSE(c.isRMStatisticsLoggingEnabled());
            EXPECT_FALSE(c.isForwardAllMegaRAIDCriticalOrHigherEventsEnabled());
            EXPECT_TRUE(c.isForwardAllSmartRAIDDegradedOrHigherEventsEnabled());
        } },
    { "NumbersFollowDecimalConversion",
        R"({"PushInventoryFrequencyInMinutes":"60abc","IPMIDoorBellMonitorInterval":" +45xyz",
            "InventoryQueryIntervalInSeconds":45.9,"SimulateUnhandledException":"0x10",
            "MicrochipEventQueueIndex":7,"HealthMonitorFlags":"-5"})",
        [](tyxConfig& c) {
            // Text is read up to the first character that does not fit: "60abc" gives 60, and "
            // +45xyz" gives 45 after the blank and the sign. The real 45.9 is cut, not rounded.
            // "0x10" is not taken as hexadecimal 16, and "-5" is refused, so both settings end at
            // their defaults, -1 and 0.
            EXPECT_EQ(c.getInventoryPushIntervalSettings(), 60);
            EXPECT_EQ(c.getDoorBellSleepInterval(), 45);
            EXPECT_EQ(c.getInventoryQueryInterval(), 45);
            EXPECT_EQ(c.getUnhandledExceptionToSimulate(), -1);
            EXPECT_EQ(c.getMicrochipEventQueueIndex(), 7);
            EXPECT_EQ(c.getHealthMonitorFlags(), 0);
        } },
    { "PushZeroAndNegativeRejected",
        R"({"PushInventoryFrequencyInMinutes":"0","IPMIDoorBellMonitorInterval":"-60"})",
        [](tyxConfig& c) {
            // Both texts are valid numbers but out of range for an interval, so the defaults 1440
            // and 10 apply.
            EXPECT_EQ(c.getInventoryPushIntervalSettings(), 1440);
            EXPECT_EQ(c.getDoorBellSleepInterval(), 10);
        } },
    { "TwentyNinesRejected",
        R"({"PushInventoryFrequencyInMinutes":"99999999999999999999","IPMIDoorBellMonitorInterval":18446744073709551615})",
        [](tyxConfig& c) {
            // Neither value fits a signed 64-bit integer, one given as text and one as a JSON
            // number. Each must give the default, not a clamped or wrapped value.
            EXPECT_EQ(c.getInventoryPushIntervalSettings(), 1440);
            EXPECT_EQ(c.getDoorBellSleepInterval(), 10);
        } },
    // JSON reals: their own text ("1e+20", "1e+18") would be misread as 1.
    { "RealsAreCutNotMisread",
        R"({"PushInventoryFrequencyInMinutes":1e20,"IPMIDoorBellMonitorInterval":1e18,
            "InventoryQueryIntervalInSeconds":1e-7,"SimulateUnhandledException":-1e30,
            "MicrochipEventQueueIndex":99999999999999999999,"HealthMonitorFlags":9.2233720368547758e18})",
        [](tyxConfig& c) {
            // 1e20 is too large and gives the default, while 1e18 fits and is kept exactly. 1e-7
            // is cut to 0, which is rejected in favour of 10. The last value is 2^63 as a double,
            // just one above the largest signed 64-bit integer, so it must be refused too.
            EXPECT_EQ(c.getInventoryPushIntervalSettings(), 1440);
            EXPECT_EQ(c.getDoorBellSleepInterval(), 1000000000000000000);
            EXPECT_EQ(c.getInventoryQueryInterval(), 10);
            EXPECT_EQ(c.getUnhandledExceptionToSimulate(), -1);
            EXPECT_EQ(c.getMicrochipEventQueueIndex(), 0);
            EXPECT_EQ(c.getHealthMonitorFlags(), 0);
        } },
    { "GlobalSetsAllSeven", R"({"x":0,"CacheRefreshInSeconds":{"Global":"60","HostOSInfo":5}})",
        [](tyxConfig& c) { expectAllIntervals(c, 60); } },
    { "GlobalRejectedGives3600ForAll", R"({"x":0,"CacheRefreshInSeconds":{"Global":"abc","HostOSInfo":5}})",
        [](tyxConfig& c) { expectAllIntervals(c, 3600); } },
    // An out-of-range real is a rejected "Global", not a missing one: the
    // other members stay unread.
    { "GlobalOutOfRangeRealIsRejectedNotMissing",
        R"({"x":0,"CacheRefreshInSeconds":{"Global":1e20,"StorageControllers":1,"HostOSInfo":5}})",
        [](tyxConfig& c) { expectAllIntervals(c, 3600); } },
    { "GlobalNegativeOutOfRangeRealIsRejectedNotMissing",
        R"({"x":0,"CacheRefreshInSeconds":{"Global":-1e30,"StorageControllers":1}})",
        [](tyxConfig& c) { expectAllIntervals(c, 3600); } },
    { "OneMemberOthers3600", R"({"x":0,"CacheRefreshInSeconds":{"StorageControllers":120,"Bogus":7}})",
        [](tyxConfig& c) {
            EXPECT_EQ(c.getrefreshInterval("StorageControllers"), 120);
            for (const char* name : { "FibreChannelDevices", "HostOSInfo", "EthernetDevices",
                     "NVMeControllers", "GPUDevices", "InfiniBandDevices" })
                EXPECT_EQ(c.getrefreshInterval(name), 3600) << name;
            EXPECT_EQ(c.getrefreshInterval("Bogus"), 0);
        } },
    { "RefreshNotAnObjectCountsAsMissing", R"({"x":0,"CacheRefreshInSeconds":[1,2]})",
        [](tyxConfig& c) { expectAllIntervals(c, 3600); } },
    { "ResourceNamesIgnoreCase", R"({"x":0,"EnableResources":["HostOSInfo","storagecontrollers"]})",
        [](tyxConfig& c) { expectEnabled(c, false, true, true, false); } },
    { "ResourceAllAnyCase", R"({"x":0,"EnableResources":["all"]})",
        [](tyxConfig& c) { expectEnabled(c, true, true, true, true); } },
    { "ResourceEmptyArrayMeansAll", R"({"x":0,"EnableResources":[]})",
        [](tyxConfig& c) { expectEnabled(c, true, true, true, true); } },
    { "ResourceListStopsAtFirstEmpty", R"({"x":0,"EnableResources":["HostOSInfo","","EthernetDevices"]})",
        [](tyxConfig& c) { expectEnabled(c, false, true, false, false); } },
    { "ResourceOnlyIdsZeroToThree", R"({"x":0,"EnableResources":["NVMeControllers"]})",
        [](tyxConfig& c) {
            // The list is in force but names nothing among ids 0 to 3, so all four are off. The
            // name itself is still found, whatever its case.
            expectEnabled(c, false, false, false, false);
            EXPECT_TRUE(c.checkForResourceString("nvmecontrollers"));
        } },
    { "ResourceAllLaterStillEnablesAll", R"({"x":0,"EnableResources":["HostOSInfo","All"]})",
        [](tyxConfig& c) { expectEnabled(c, true, true, true, true); } },
    { "ResourceTextCountsAsMissing", R"({"x":0,"EnableResources":"HostOSInfo"})",
        [](tyxConfig& c) { expectEnabled(c, true, true, true, true); } },
    { "ResourceNonTextElementEndsList",
        R"({"x":0,"EnableResources":["HostOSInfo",["EthernetDevices"],"EthernetDevices"]})",
        [](tyxConfig& c) { expectEnabled(c, false, true, false, false); } },
    { "LogLocations", R"({"TYXLogLocation":"","DebugLogLocation":"/var/log/tyx/debug.log"})",
        [](tyxConfig& c) {
            // An empty location counts as not given.
            EXPECT_EQ(c.getTYXLogFileLocation(), "syslog");
            EXPECT_EQ(c.getTYXDebugLogFileLocation(), "/var/log/tyx/debug.log");
        } },
    { "OtherIdsNeverEnabled", R"({"x":0,"EnableResources":["All"]})",
        [](tyxConfig& c) {
            // Even "All" reaches no id outside 0 to 3.
            EXPECT_FALSE(c.isResourceEnabled(4));
            EXPECT_FALSE(c.isResourceEnabled(100));
            EXPECT_FALSE(c.isResourceEnabled(-1));
            EXPECT_FALSE(c.getSendTestEventSettings("HostOSInfo"));
        } },
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FileCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FileCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConfigFile : public ::testing::TestWithParam<FileCase> {
protected:
    // Without the reset, a case that expects the flag to be false could depend on which case ran
    // before it.
    void SetUp() override { tyxConfigAccess::resetDefaultSettingsApplied(); }
};

TEST_P(ConfigFile, Reads)
{
    auto config = tyxConfigAccess::fromText(GetParam().json);
    GetParam().check(*config);
}

// GoogleTest needs each name to be unique and made of letters, digits and underscores, so the
// names in the table must keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, ConfigFile, ::testing::ValuesIn(fileCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigFileOnDisk, MissingFileGivesBuiltInDefaultsAndPresentFileIsRead)
{
    tyxConfigAccess::resetDefaultSettingsApplied();
    tyx::test::TempDir dir;
    // Nothing has been written to the directory yet, so the path does not exist.
    auto missing = tyxConfigAccess::fromFile(dir.file("vital/tyx.conf"));
    expectBuiltInDefaults(*missing);

    // Clears what the first load left, so that the flag checked below comes from the second load
    // alone.
    tyxConfigAccess::resetDefaultSettingsApplied();
    // Two members are needed here: with one, the file would give the built-in defaults, as the
    // table shows.
    auto present = tyxConfigAccess::fromFile(
        dir.write("vital/tyx.conf", R"({"LoggingLevel":"Error","TYXLogLocation":"/tmp/x.log"})"));
    EXPECT_FALSE(present->isDefaultSettingsApplied());
    EXPECT_EQ(present->getTYXLoggingLevel(), "Error");
    EXPECT_EQ(present->getTYXLogFileLocation(), "/tmp/x.log");
}

TEST(ConfigValidators, KeysAreMatchedIgnoringCaseAndUnknownKeysGiveTheirDefault)
{
    auto c = tyxConfigAccess::fromText("{}");
    EXPECT_EQ(c->validateString("error", "logginglevel"), "error");
    EXPECT_EQ(c->validateString("Info", "Other"), "");
    EXPECT_EQ(c->validateString("", "CLIMODE"), "test");
    EXPECT_TRUE(c->validateBool("true", "enabletelemetrydoorbell"));
    EXPECT_FALSE(c->validateBool("true", "Other"));
    EXPECT_EQ(c->validateNumerical("45", "cacherefreshinterval"), 45);
    EXPECT_EQ(c->validateNumerical("45", "Other"), -1);
    // The same -1 as for an unknown key, but here it is the default of a known key whose text
    // holds no number.
    EXPECT_EQ(c->validateNumerical("abc", "TelemetrySchemaOption"), -1);
    // The largest signed 64-bit value is accepted as it is; one more overflows and gives this
    // key's default, 1440.
    EXPECT_EQ(c->validateNumerical("9223372036854775807", "RMCCacheSendInterval"), INT64_MAX);
    EXPECT_EQ(c->validateNumerical("9223372036854775808", "RMCCacheSendInterval"), 1440);
    EXPECT_TRUE(c->isEquals("", ""));
    // A common beginning is not enough; the lengths must agree as well.
    EXPECT_FALSE(c->isEquals("a", "ab"));
}

}  // namespace
