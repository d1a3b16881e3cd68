#include "daemon/tyxJobManager.h"

#include <sys/sysinfo.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/Clock.h"
#include "core/CommandRunner.h"
#include "core/Log.h"
#include "core/ModuleNames.h"
#include "core/ThreadStart.h"
#include "core/tyxConfig.h"
#include "core/tyxUtils.h"
#include "daemon/StartStopFile.h"
#include "channel/TYXServer.h"
#include "daemon/internal/JobManagerSeam.h"
#include "daemon/tyxFactory.h"
#include "daemon/tyxResourceManager.h"

namespace {

constexpr const char* moduleTag = "JOB_MGR";
constexpr int firstManagerId = 0;
constexpr int lastManagerId = 3;
constexpr int stopOrder[] = { 1, 2, 3, 0 };

constinit std::atomic<tyx::UptimeReader> testUptime { nullptr };

int readUptime(struct sysinfo* info)
{
    if (tyx::UptimeReader fake = testUptime.load())
        return fake(info);
    return sysinfo(info);
}

// The manager of an id that the configuration enables; null otherwise. An
// id the factory has no manager for counts as disabled.
tyxResourceManager* enabledManager(int id)
{
    if (!tyxConfig::getInstance()->isResourceEnabled(id))
        return nullptr;
    return tyxFactory().createInstance(id);
}

}  // namespace

pthread_t tyxJobManager::threads[slotCount] = {};
int tyxJobManager::retval[slotCount] = { -1, -1, -1, -1, -1, -1, -1 };

tyxJobManager* tyxJobManager::getInstance()
{
    static tyxJobManager instance;
    return &instance;
}

bool tyxJobManager::startResourceManagers()
{
    tyxStartFileOperations(0);
    for (int& result : retval)
        result = -1;
    for (int id = firstManagerId; id <= lastManagerId; ++id) {
        void* arg = reinterpret_cast<void*>(static_cast<intptr_t>(id));
        retval[id] = tyx::createThread(threads[id], initializeResourceManager, arg);
        if (retval[id] != 0) {
            TYX_LOG_ERROR(moduleTag, "Error:unable to create thread");
            return false;
        }
        simulateUnhandledExceptions();
    }
    return true;
}

void* tyxJobManager::initializeResourceManager(void* arg)
{
    int id = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    std::optional<std::string_view> name = tyx::findModuleName(id);
    if (!name) {
        TYX_LOG_WARNING(moduleTag, "Unable to find module name for Resource Manager [%d].", id);
        return nullptr;
    }
    std::string moduleName(*name);
    if (tyxResourceManager* manager = enabledManager(id)) {
        TYX_LOG_DEBUG(moduleTag, "Creating thread for %s", moduleName.c_str());
        manager->init();
    } else {
        TYX_LOG_DEBUG(moduleTag, "Resource manager %s [%d] is disabled.", moduleName.c_str(), id);
    }
    return nullptr;
}

void tyxJobManager::simulateUnhandledExceptions()
{
    // Read for completeness of the setting; the start-up goes on for every value.
    [[maybe_unused]] int64_t value = tyxConfig::getInstance()->getUnhandledExceptionToSimulate();
}

void tyxJobManager::stopResourceManagers()
{
    TYX_LOG_INFO(moduleTag, "stopping all the RM");
    // A hung host command would hold its manager, and the storage stop holds
    // this thread until its worker ends: the commands end first.
    tyx::endCommandsForStop();
    // Every stop request goes out before the first join, so the managers wind down together.
    for (int id : stopOrder)
        if (tyxResourceManager* manager = enabledManager(id))
            manager->stopResourceManagerJob();
    for (int id : stopOrder)
        if (retval[id] == 0)
            pthread_join(threads[id], nullptr);
    // The stop event may still need the IPMI set-up commands.
    tyx::resumeCommandsAfterStop();
    TYX_LOG_INFO(moduleTag, "TYX Exiting Gracefully!");
    tyxStartFileOperations(1);
}

bool tyxJobManager::startTYXServer()
{
    TYXServer::initializeTYXServer();
    return true;
}

void tyxJobManager::stopTYXServer()
{
    TYXServer::stopTYXServer();
}

void tyxJobManager::tyxStartFileOperations(int mode)
{
    if (mode == 0)
        writeStartRecord();
    else
        writeStopRecord();
}

void tyxJobManager::writeStartRecord()
{
    currentStart = static_cast<int64_t>(tyx::wallClock().now());
    int64_t bootTime = currentStart - 1;
    struct sysinfo info = {};
    int result = readUptime(&info);
    if (result == 0) {
        bootTime = currentStart - static_cast<int64_t>(info.uptime);
    } else {
        int error = errno;
        TYX_LOG_WARNING(moduleTag, "Unable to fetch system Up Time - %d, %d : %s", result, error,
            tyxUtils().getErrorDescription(error).c_str());
    }
    tyxUtils().setSystemCurrentBootTime(bootTime);

    namespace startstop = tyx::startstop;
    const std::string path = startstop::filePath();
    std::string content;
    bool created = false;
    switch (startstop::readFile(path, content)) {
    case startstop::FileRead::Read:
        startstop::replaceFile(path, startstop::tempPath(), startstop::startRecord(content, currentStart));
        return;
    case startstop::FileRead::Missing:
        // Whole or not at all: a kill while an appended first record was
        // still unwritten would leave a file no later start repairs.
        created
            = startstop::replaceFile(path, startstop::tempPath(), startstop::firstStartRecord(currentStart));
        break;
    case startstop::FileRead::Unreadable:
        created = startstop::appendFile(path, startstop::firstStartRecord(currentStart));
        break;
    }
    if (created)
        TYX_LOG_INFO(moduleTag, "Successful in creating a file");
    else
        TYX_LOG_ERROR(moduleTag, "Error opening the tyx startup file");
}

void tyxJobManager::writeStopRecord()
{
    int64_t stop = static_cast<int64_t>(tyx::wallClock().now());
    tyx::startstop::replaceFile(tyx::startstop::filePath(), tyx::startstop::tempPath(),
        tyx::startstop::stopRecord(currentStart, stop));
}

namespace tyx {

void setUptimeReaderForTest(UptimeReader reader)
{
    testUptime.store(reader);
}

}  // namespace tyx
