/*
 * Turns the JSON file tyx.conf into typed settings that the getters return. getInstance builds the
 * shared object, whose constructor leads through readFile to readStream, which either passes the
 * parsed root to readSettings or falls back to setDefaultValues. Values travel as text, with empty
 * text standing for a missing one, and the validate methods replace unusable text with a fallback
 * chosen by key name. Some of these fallbacks differ from setDefaultValues, so check both when a
 * default changes.
 */
#include "core/tyxConfig.h"

#include <json/json.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "core/ModuleNames.h"
#include "core/internal/ConfigSeam.h"
#include "core/platformCheck.h"

namespace {

constexpr const char* defaultLogLocation = "syslog";
constexpr const char* defaultDebugLogLocation = "syslog";

// The resource names that own a refresh interval, in the order the file's
// members are read.
constexpr std::array<std::string_view, 7> refreshNames = {
    "FibreChannelDevices",
    "StorageControllers",
    "NVMeControllers",
    "HostOSInfo",
    "EthernetDevices",
    "GPUDevices",
    "InfiniBandDevices",
};

constexpr std::array<std::string_view, 8> boolKeys = {
    "EnableDebugLog",
    "CaptureUnhandledExceptionStack",
    "ForwardAllMegaRAIDCriticalOrHigherEvents",
    "ForwardAllSmartRAIDDegradedOrHigherEvents",
    "EnableTelemetryLogging",
    "EnableTelemetryDataCollection",
    "LogResourceManagerStatistics",
    "EnableTelemetryDoorBell",
};

constexpr std::array<std::string_view, 16> numberKeys = {
    "CacheRefreshInterval",
    "RMCCacheSendInterval",
    "IPMIDBSleepInterval",
    "SimulateUnhandledException",
    "InventoryQueryIntervalInSeconds",
    "ProcessorSamplingRateInSeconds",
    "MemorySamplingRateInSeconds",
    "NetworkSamplingRateInSeconds",
    "StorageSamplingRateInSeconds",
    "NumastatSamplingRateInSeconds",
    "TelemetrySendIntervalInSeconds",
    "TelemetrySchemaOption",
    "TelemetryDBIntervalInSeconds",
    "MicrochipEventQueueIndex",
    "HealthMonitorFlags",
    "FileServiceSendIntervalInSeconds",
};

// Folds only the ASCII letters A to Z, whatever the locale; other bytes must match exactly. The
// size test keeps b[i] inside b.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

template <size_t N> bool isOneOf(std::string_view key, const std::array<std::string_view, N>& keys)
{
    for (auto k : keys)
        if (equalsIgnoringCase(key, k))
            return true;
    return false;
}

// Looks key up in its exact spelling and never inserts. A missing key, or a value that is no
// object, yields one shared null value, so lookups can be nested without tests.
const Json::Value& member(const Json::Value& object, const char* key)
{
    static const Json::Value missing;
    if (!object.isObject())
        return missing;
    const Json::Value* found = object.find(key, key + std::char_traits<char>::length(key));
    return found ? *found : missing;
}

// A single value as text: strings as they stand, numbers in decimal, booleans
// as "true"/"false"; null, arrays and objects (which cannot be converted)
// read as missing.
std::string valueText(const Json::Value& value)
{
    if (value.isString() || value.isBool() || value.isNumeric())
        return value.asString();
    return {};
}

// A value meant as a whole number. Reals are cut toward zero and written
// out in full: their own text ("1e+20", "9.9999999999999995e-08") would be
// misread by the number validator. So a real outside the signed 64-bit
// range gives digits the validator rejects, never an empty (missing) text.
std::string numberText(const Json::Value& value)
{
    if (value.type() != Json::realValue)
        return valueText(value);
    char text[400];  // the largest double has 309 digits
    // 2.9 becomes "2"; 0.5 becomes "0", which validateNumerical refuses as not above zero; 1e+20
    // becomes 21 digits and fails there with ERANGE.
    std::snprintf(text, sizeof text, "%.0f", std::trunc(value.asDouble()));
    return text;
}

}  // namespace

tyxConfig* tyxConfig::_tyxConfig = nullptr;
// Shared by all instances and not cleared by a later successful read. It tells that a whole file
// was unusable, not that a single value fell back.
bool tyxConfig::defaultSettingsApplied = false;

// Only a call that finds no object reads tyx.conf, so later edits to the file do not reach the
// existing one. Callers must not delete the result, since later calls return the same pointer.
tyxConfig* tyxConfig::getInstance()
{
    if (_tyxConfig == nullptr)
        _tyxConfig = new tyxConfig();
    return _tyxConfig;
}

tyxConfig::tyxConfig()
{
    initConfigSettings();
}

tyxConfig::~tyxConfig() = default;

void tyxConfig::initConfigSettings()
{
    // With the fixed paths this is /opt/korvtyx/vital/tyx.conf. The path lookup may load the
    // SMBIOS table first.
    readFile(platformCheck::getDirectoryPath() + "/vital/tyx.conf");
}

void tyxConfig::readFile(const std::string& path)
{
    std::ifstream in(path);
    if (!in.is_open()) {
        setDefaultValues();
        return;
    }
    readStream(in);
}

void tyxConfig::readStream(std::istream& in)
{
    // JsonCpp reports some failures by throwing (a file nested deeper than
    // its stack limit, for one): such a file failed to parse like any other.
    try {
        Json::CharReaderBuilder builder;
        Json::Value root;
        std::string ignoredErrors;
        // An object with fewer than two members counts as unusable: {"LoggingLevel": "Info"} alone
        // is ignored and the defaults apply.
        if (Json::parseFromStream(builder, in, &root, &ignoredErrors) && root.isObject()
            && root.size() >= 2) {
            readSettings(root);
            return;
        }
    } catch (const Json::Exception&) {
        // The throw may come after readResourceList has added names, and setDefaultValues would
        // append "All" behind them.
        enabledResources.clear();
    }
    setDefaultValues();
}

// The second argument of each validator names a rule, not the member looked up in the file.
// validateBool and validateNumerical ignore the value when that name is not in boolKeys or
// numberKeys, so a new setting needs an entry there too.
void tyxConfig::readSettings(const Json::Value& root)
{
    readResourceList(member(root, "EnableResources"));
    loggingLevel = validateString(valueText(member(root, "LoggingLevel")), "LoggingLevel");
    debugLogEnabled = validateBool(valueText(member(root, "EnableDebugLog")), "EnableDebugLog");
    cliMode = validateString(valueText(member(root, "CliMode")), "CliMode");
    readRefreshIntervals(member(root, "CacheRefreshInSeconds"));
    // Here the two names differ: the value is checked under RMCCacheSendInterval, so 60 is kept
    // and a missing value gives 1440.
    inventoryPushInterval = validateNumerical(
        numberText(member(root, "PushInventoryFrequencyInMinutes")), "RMCCacheSendInterval");
    logLocation = valueText(member(root, "TYXLogLocation"));
    if (logLocation.empty())
        logLocation = defaultLogLocation;
    debugLogLocation = valueText(member(root, "DebugLogLocation"));
    if (debugLogLocation.empty())
        debugLogLocation = defaultDebugLogLocation;
    doorBellSleepInterval
        = validateNumerical(numberText(member(root, "IPMIDoorBellMonitorInterval")), "IPMIDBSleepInterval");
    inventoryQueryInterval = validateNumerical(
        numberText(member(root, "InventoryQueryIntervalInSeconds")), "InventoryQueryIntervalInSeconds");
    captureUnhandledExceptionStack = validateBool(
        valueText(member(root, "CaptureUnhandledExceptionStack")), "CaptureUnhandledExceptionStack");
    simulateUnhandledException = validateNumerical(
        numberText(member(root, "SimulateUnhandledException")), "SimulateUnhandledException");
    forwardMegaRAIDEvents = validateBool(valueText(member(root, "ForwardAllMegaRAIDCriticalOrHigherEvents")),
        "ForwardAllMegaRAIDCriticalOrHigherEvents");
    forwardSmartRAIDEvents
        = validateBool(valueText(member(root, "ForwardAllSmartRAIDDegradedOrHigherEvents")),
            "ForwardAllSmartRAIDDegradedOrHigherEvents");
    logRMStatistics = validateBool(
        valueText(member(root, "LogResourceManagerStatistics")), "LogResourceManagerStatistics");
    microchipEventQueueIndex
        = validateNumerical(numberText(member(root, "MicrochipEventQueueIndex")), "MicrochipEventQueueIndex");
    healthMonitorFlags
        = validateNumerical(numberText(member(root, "HealthMonitorFlags")), "HealthMonitorFlags");
}

void tyxConfig::readResourceList(const Json::Value& list)
{
    // Gives empty text past the end, for a list that is no array and for a nested element, so the
    // loop below needs no length test.
    auto element = [&list](Json::ArrayIndex i) {
        return list.isArray() && list.isValidIndex(i) ? valueText(list[i]) : std::string();
    };
    std::string first = element(0);
    // A missing or empty list therefore enables everything, not nothing.
    if (first.empty() || isEquals(first, "All")) {
        enabledResources.push_back("All");
        return;
    }
    // Reading stops at the first empty element: ["GPUDevices", "", "HostOSInfo"] enables only
    // GPUDevices.
    for (Json::ArrayIndex i = 0;; ++i) {
        std::string name = element(i);
        if (name.empty())
            break;
        enabledResources.push_back(name);
    }
}

void tyxConfig::readRefreshIntervals(const Json::Value& intervals)
{
    std::string global = numberText(member(intervals, "Global"));
    // Global wins over the single intervals even when it is unusable: "abc" is not empty, so every
    // resource gets 3600.
    if (!global.empty()) {
        setCommonCacheRefreshInterval(global);
        return;
    }
    for (auto name : refreshNames) {
        std::string key(name);
        // The resource names are not in numberKeys, so the shared rule name is passed instead.
        // Each resource gets an entry, 3600 when its own value is missing.
        refreshIntervals[key]
            = validateNumerical(numberText(member(intervals, key.c_str())), "CacheRefreshInterval");
    }
}

void tyxConfig::setDefaultValues()
{
    debugLogEnabled = false;
    inventoryPushInterval = 1440;
    // 30 passes the validator and is kept, unlike the 3600 that a missing interval gets in a file
    // that parses.
    setCommonCacheRefreshInterval("30");
    loggingLevel = "Warning";
    logLocation = defaultLogLocation;
    debugLogLocation = defaultDebugLogLocation;
    // This appends, so the list must be empty on entry.
    enabledResources.push_back("All");
    doorBellSleepInterval = 10;
    captureUnhandledExceptionStack = false;
    simulateUnhandledException = 0;
    forwardMegaRAIDEvents = false;
    forwardSmartRAIDEvents = false;
    logRMStatistics = false;
    microchipEventQueueIndex = 0;
    healthMonitorFlags = 0;
    defaultSettingsApplied = true;
    cliMode = "test";
    inventoryQueryInterval = 10;
}

void tyxConfig::setCommonCacheRefreshInterval(std::string value)
{
    int64_t interval = validateNumerical(value, "CacheRefreshInterval");
    for (auto name : refreshNames)
        refreshIntervals[std::string(name)] = interval;
}

// An accepted value keeps its spelling: "info" comes back as "info", so users of the result must
// compare ignoring case. A refused or missing value gives the key's fallback, and any other key
// gives empty text.
std::string tyxConfig::validateString(std::string value, std::string key)
{
    if (!value.empty() && isEquals(key, "LoggingLevel"))
        return isEquals(value, "Info") || isEquals(value, "Error") || isEquals(value, "Warning") ? value
                                                                                                 : "Warning";
    if (!value.empty() && isEquals(key, "CliMode"))
        return isEquals(value, "test") || isEquals(value, "inject") ? value : "test";
    if (isEquals(key, "LoggingLevel"))
        return "Warning";
    if (isEquals(key, "CliMode"))
        return "test";
    return {};
}

// Everything but "true", in any letter case, is false, including "1" and "yes". A JSON true
// arrives here as the text "true".
bool tyxConfig::validateBool(std::string value, std::string key)
{
    return !value.empty() && isOneOf(key, boolKeys) && isEquals(value, "true");
}

int64_t tyxConfig::validateNumerical(std::string value, std::string key)
{
    if (!value.empty() && isOneOf(key, numberKeys)) {
        const char* start = value.c_str();
        char* end = nullptr;
        // strtoll sets errno on overflow but does not clear it, so an old ERANGE would reject a
        // good number.
        errno = 0;
        long long number = std::strtoll(start, &end, 10);
        // Trailing text is tolerated: "15min" gives 15. "abc", "0", "-5" and numbers out of range
        // go on to the fallbacks.
        if (end != start && errno != ERANGE && number > 0)
            return number;
    }
    // Missing and refused values both end here. A key without a branch, such as
    // SimulateUnhandledException, gives -1, whereas setDefaultValues stores 0 for that setting.
    if (isEquals(key, "CacheRefreshInterval"))
        return 3600;
    if (isEquals(key, "RMCCacheSendInterval"))
        return 1440;
    if (isEquals(key, "IPMIDBSleepInterval") || isEquals(key, "InventoryQueryIntervalInSeconds"))
        return 10;
    if (isEquals(key, "MicrochipEventQueueIndex") || isEquals(key, "HealthMonitorFlags"))
        return 0;
    return -1;
}

bool tyxConfig::isEquals(const std::string& a, const std::string& b)
{
    return equalsIgnoringCase(a, b);
}

bool tyxConfig::getDebugLogSettings()
{
    return debugLogEnabled;
}
std::string tyxConfig::getTestEventSettings()
{
    return cliMode;
}
bool tyxConfig::getSendTestEventSettings(std::string)
{
    return false;
}
int64_t tyxConfig::getInventoryPushIntervalSettings()
{
    return inventoryPushInterval;
}

// An "All" at any position matches every name, even behind specific ones.
bool tyxConfig::checkForResourceString(std::string name)
{
    for (const auto& entry : enabledResources)
        if (isEquals(entry, name) || isEquals(entry, "All"))
            return true;
    return false;
}

bool tyxConfig::isResourceEnabled(int id)
{
    // The range test must come first, because the result of findModuleName is dereferenced
    // unchecked. Ids outside the range count as disabled even under "All".
    if (id < FIBRE_CHANNEL_DEVICES || id > ETHERNET_DEVICES)
        return false;
    return checkForResourceString(std::string(*tyx::findModuleName(id)));
}

std::string tyxConfig::getTYXDebugLogFileLocation()
{
    return debugLogLocation;
}
std::string tyxConfig::getTYXLogFileLocation()
{
    return logLocation;
}
std::string tyxConfig::getTYXLoggingLevel()
{
    return loggingLevel;
}
bool tyxConfig::isDefaultSettingsApplied()
{
    return defaultSettingsApplied;
}
int64_t tyxConfig::getDoorBellSleepInterval()
{
    return doorBellSleepInterval;
}
bool tyxConfig::isUnhandledExceptionStackCaptureEnabled()
{
    return captureUnhandledExceptionStack;
}
int64_t tyxConfig::getUnhandledExceptionToSimulate()
{
    return simulateUnhandledException;
}
bool tyxConfig::isForwardAllMegaRAIDCriticalOrHigherEventsEnabled()
{
    return forwardMegaRAIDEvents;
}
bool tyxConfig::isForwardAllSmartRAIDDegradedOrHigherEventsEnabled()
{
    return forwardSmartRAIDEvents;
}
int64_t tyxConfig::getInventoryQueryInterval()
{
    return inventoryQueryInterval;
}
bool tyxConfig::isRMStatisticsLoggingEnabled()
{
    return logRMStatistics;
}
int64_t tyxConfig::getMicrochipEventQueueIndex()
{
    return microchipEventQueueIndex;
}
int64_t tyxConfig::getHealthMonitorFlags()
{
    return healthMonitorFlags;
}

int64_t tyxConfig::getrefreshInterval(std::string name)
{
    // find, not operator[]: readers run on many threads and must not insert.
    auto found = refreshIntervals.find(name);
    // The name must match in exact case here, unlike in EnableResources; an unknown one gives 0.
    return found == refreshIntervals.end() ? 0 : found->second;
}

std::unique_ptr<tyxConfig> tyxConfigAccess::fromFile(const std::string& path)
{
    // The default constructor would read the installed tyx.conf, so the Unread overload is used
    // and readFile loads the given path.
    std::unique_ptr<tyxConfig> config(new tyxConfig(tyxConfig::Unread {}));
    config->readFile(path);
    return config;
}

std::unique_ptr<tyxConfig> tyxConfigAccess::fromText(const std::string& text)
{
    std::unique_ptr<tyxConfig> config(new tyxConfig(tyxConfig::Unread {}));
    std::istringstream in(text);
    config->readStream(in);
    return config;
}

void tyxConfigAccess::resetDefaultSettingsApplied()
{
    tyxConfig::defaultSettingsApplied = false;
}

tyxConfig* tyxConfigAccess::install(tyxConfig* config)
{
    // The replaced object is not deleted, so a second call can put it back.
    tyxConfig* previous = tyxConfig::_tyxConfig;
    tyxConfig::_tyxConfig = config;
    return previous;
}
