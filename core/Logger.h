#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>

namespace CoreLogging {

enum LOG_LEVEL : int32_t {
    LOG_LEVEL_INFO = 2,
    LOG_LEVEL_WARNING = 3,
    LOG_LEVEL_ERROR = 4,
    LOG_LEVEL_ENABLED = 6,
    LOG_LEVEL_DISABLED = 12,
};

// What a logger is made from. The singleton takes these from the
// configuration and the fixed install paths; tests give their own.
struct LoggerSettings {
    bool debugLogEnabled = false;
    std::string debugLogLocation = "syslog";
    std::string logLocation = "syslog";
    std::string levelText = "Warning";
    std::string linkDirectory;              // where the links to the log files go
    std::string backupDirectory;            // where isFileExceeded keeps its copies
    long long backupThreshold = 500000000;  // size in bytes that triggers a backup
};

// The process-wide logger: a main sink for error, warning, info and always
// lines and a debug sink for debug lines, each a file or syslog. One mutex
// serialises every write; nothing done under it logs.
class Logger {
public:
    // Creates the singleton on the first call (no lock: the main thread
    // creates it before other threads start). Creating it reads the
    // configuration and can end the process (exit status 246 or 245).
    static Logger* getInstance();
    static void loggerInit();

    explicit Logger(const LoggerSettings& settings);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void error(std::string message, std::string module, int32_t line);
    void warning(std::string message, std::string module, int32_t line);
    void info(std::string message, std::string module, int32_t line);
    void always(std::string message, std::string module, int32_t line);
    void debug(std::string message, std::string module, int32_t line);

    int32_t getLoglevel() const { return level.load(std::memory_order_relaxed); }
    // 1 when debug logging is on, 12 when it is off.
    int32_t getDebugLoglevel() const { return debugFlag.load(std::memory_order_relaxed); }
    void updateLogLevel(LOG_LEVEL newLevel) { level.store(newLevel, std::memory_order_relaxed); }
    void enaleLog() { level.store(LOG_LEVEL_ENABLED, std::memory_order_relaxed); }
    void disableLog() { level.store(LOG_LEVEL_DISABLED, std::memory_order_relaxed); }
    void enableFileLogging() { mainSinkKind.store(fileSink, std::memory_order_relaxed); }

    void lock() { mutex.lock(); }
    void unlock() { mutex.unlock(); }
    // For the crash report, which must never wait on a lock its own thread
    // may hold.
    bool tryLock() { return mutex.try_lock(); }

    void logIntoFile(std::string tag, std::string message, std::string module, int32_t line);
    void logIntoSyslog(std::string tag, std::string message, std::string module, int32_t line);

    // When the file at path has grown past the threshold, copies it into the
    // backup directory and starts it anew. Holds the logger mutex throughout.
    void isFileExceeded(std::string path);

    // Creates the parent directories of path (mode 0700); 0, or -1 with errno.
    static int makeParentDirectories(const std::string& path);
    // Places a link to target in directory; 0 on success or when the target
    // is not readable, -1 on failure (reported to syslog).
    static int createLogSymlink(const std::string& target, const std::string& directory);

    static constexpr int32_t fileSink = 2;
    static constexpr int32_t syslogSink = 3;

private:
    friend struct LoggerAccess;
    static Logger* m_Instance;

    void write(int32_t sinkKind, const char* tag, std::string& message, std::string& module, int32_t line);

    std::ofstream mainLog;
    std::ofstream debugLog;
    std::string debugLogLocation;
    std::string logLocation;
    std::mutex mutex;
    std::atomic<int32_t> level { LOG_LEVEL_WARNING };
    std::atomic<int32_t> debugFlag { 12 };
    std::atomic<int32_t> mainSinkKind { syslogSink };
    std::atomic<int32_t> debugSinkKind { syslogSink };
    std::string linkDirectory;
    std::string backupDirectory;
    long long backupThreshold;
};

}  // namespace CoreLogging
