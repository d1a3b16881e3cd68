#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <vector>

namespace Json {
class Value;
}

// The process-wide settings, read once from <install dir>/vital/tyx.conf when
// the singleton is created. Every value is read as text and validated; a
// missing or unacceptable value takes its default, and a file that cannot be
// used makes every setting take its built-in default. Writes no log lines:
// it is created inside the logger's creation. Read-only afterwards, so the
// getters may be called from any thread.
class tyxConfig {
public:
    // Creates the singleton on the first call (no lock: the first call is made
    // on the main thread before other threads exist).
    static tyxConfig* getInstance();

    tyxConfig();
    ~tyxConfig();
    tyxConfig(const tyxConfig&) = delete;
    tyxConfig& operator=(const tyxConfig&) = delete;

    // Reads and checks the file, or applies the built-in defaults.
    void initConfigSettings();
    // Puts every setting to its built-in default and records that it did.
    void setDefaultValues();
    // Validates value as a refresh interval and stores it for all seven resources.
    void setCommonCacheRefreshInterval(std::string value);

    std::string validateString(std::string value, std::string key);
    bool validateBool(std::string value, std::string key);
    int64_t validateNumerical(std::string value, std::string key);
    // Equality ignoring the case of ASCII letters.
    bool isEquals(const std::string& a, const std::string& b);

    bool getDebugLogSettings();
    std::string getTestEventSettings();
    bool getSendTestEventSettings(std::string name);
    int64_t getInventoryPushIntervalSettings();
    // True when the resource list holds name or "All" (ignoring case).
    bool checkForResourceString(std::string name);
    // Ids 0 to 3 map to their resource names; every other id is disabled.
    bool isResourceEnabled(int id);
    std::string getTYXDebugLogFileLocation();
    std::string getTYXLogFileLocation();
    std::string getTYXLoggingLevel();
    bool isDefaultSettingsApplied();
    int64_t getDoorBellSleepInterval();
    bool isUnhandledExceptionStackCaptureEnabled();
    int64_t getUnhandledExceptionToSimulate();
    bool isForwardAllMegaRAIDCriticalOrHigherEventsEnabled();
    bool isForwardAllSmartRAIDDegradedOrHigherEventsEnabled();
    int64_t getInventoryQueryInterval();
    bool isRMStatisticsLoggingEnabled();
    int64_t getMicrochipEventQueueIndex();
    int64_t getHealthMonitorFlags();
    // The interval of one of the seven resource names; 0 for any other name.
    int64_t getrefreshInterval(std::string name);

private:
    struct Unread { };
    explicit tyxConfig(Unread) { }
    friend struct tyxConfigAccess;

    void readFile(const std::string& path);
    void readStream(std::istream& in);
    void readSettings(const Json::Value& root);
    void readResourceList(const Json::Value& list);
    void readRefreshIntervals(const Json::Value& intervals);

    bool debugLogEnabled = false;
    std::string cliMode;
    std::vector<std::string> enabledResources;
    std::string debugLogLocation;
    std::string logLocation;
    std::string loggingLevel;
    std::map<std::string, int64_t> refreshIntervals;
    bool captureUnhandledExceptionStack = false;
    int64_t simulateUnhandledException = 0;
    bool forwardMegaRAIDEvents = false;
    bool forwardSmartRAIDEvents = false;
    bool logRMStatistics = false;
    int64_t doorBellSleepInterval = 0;
    int64_t inventoryPushInterval = 0;
    int64_t inventoryQueryInterval = 0;
    int64_t microchipEventQueueIndex = 0;
    int64_t healthMonitorFlags = 0;

    static tyxConfig* _tyxConfig;
    static bool defaultSettingsApplied;
};
