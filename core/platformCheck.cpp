/*
 * Hands out copies of two fixed install paths, setting them on the first request. Both getters
 * take the same lock, and an empty path makes them run setDirectoryPath, which first tries the
 * SMBIOS table and only logs what goes wrong there. A test root, while set, replaces the stored
 * texts in the answer without changing them.
 */
#include "core/platformCheck.h"

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include <mutex>

#include "core/Syslog.h"
#include "core/internal/PlatformCheckSeam.h"
#include "core/smbios.h"

namespace {

constexpr const char* kInstallDirectory = "/opt/korvtyx";
constexpr const char* kStartupFilePrefix = "/opt/korvtyx/vital/korv";

// A recursive mutex that is usable before any load-time initialiser runs and
// is never destroyed: constant-initialised, trivially destructible.
class StaticRecursiveMutex {
public:
    void lock() { pthread_mutex_lock(&mutex_); }
    void unlock() { pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_ = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
};

// Guards the lazy setting of the paths in the getters (and the test root).
constinit StaticRecursiveMutex platformCheckLock;

std::string& testRoot()
{
    static std::string root;
    return root;
}

void logSmbiosLoadFailure(int error)
{
    char reason[256];
    char message[512];
    // The GNU strerror_r returns the text to print, which need not have been written into reason.
    snprintf(message, sizeof message, "Error starting SMBIOS table, Error : %d , Reason : %s", error,
        strerror_r(error, reason, sizeof reason));
    tyx::writeSyslog(LOG_INFO, message);
}

}  // namespace

std::string& platformCheck::payloadPath()
{
    static std::string path;
    return path;
}

std::string& platformCheck::tyxStartupFile()
{
    static std::string path;
    return path;
}

void platformCheck::setDirectoryPath()
{
    if (SmBiosInit() != 0) {
        // errno is read before another call can change it; 0 means that no system call failed.
        logSmbiosLoadFailure(errno);
    } else {
        void* records = nullptr;
        if (getSmbiosRecordsByType(1, &records, nullptr) != 0) {
            char message[64];
            snprintf(message, sizeof message, "Unable to fetch smbios type %d record", 1);
            tyx::writeSyslog(LOG_WARNING, message);
        }
        // records is null after a failed fetch, which free accepts. Only the record's presence
        // matters, not its content.
        free(records);
    }
    payloadPath() = kInstallDirectory;
    tyxStartupFile() = kStartupFilePrefix;
}

std::string platformCheck::getDirectoryPath()
{
    // Held until the returned copy is made, so reset cannot clear the text meanwhile.
    std::lock_guard lock(platformCheckLock);
    if (payloadPath().empty())
        setDirectoryPath();
    return testRoot().empty() ? payloadPath() : testRoot();
}

std::string platformCheck::getStartupFilePath()
{
    std::lock_guard lock(platformCheckLock);
    if (tyxStartupFile().empty())
        setDirectoryPath();
    return testRoot().empty() ? tyxStartupFile() : testRoot() + "/vital/korv";
}

void platformCheckAccess::setInstallRoot(const std::string& root)
{
    std::lock_guard lock(platformCheckLock);
    testRoot() = root;
}

void platformCheckAccess::reset()
{
    std::lock_guard lock(platformCheckLock);
    platformCheck::payloadPath().clear();
    platformCheck::tyxStartupFile().clear();
}
