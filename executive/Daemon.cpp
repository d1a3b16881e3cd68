/*
 * Takes the daemon from start to stop on the main thread. Start-up brings up logging, hardware
 * data and then the services; the wait loop polls the shared SignalRecord; shutdown stops the
 * services one after another. The stop and hang-up handlers only store what arrived, and the
 * messages about those signals are written here. The order of the start-up calls matters, because
 * later steps use what earlier ones set up.
 */
#include "executive/Daemon.h"

#include <unistd.h>

#include <chrono>

#include "core/Clock.h"
#include "core/Log.h"
#include "core/Logger.h"
#include "core/platformCheck.h"
#include "core/tyxConfig.h"
#include "core/tyxUtils.h"
#include "daemon/tyxEvent.h"
#include "daemon/tyxIPMIDBService.h"
#include "daemon/tyxJobManager.h"
#include "daemon/tyxJsonAggregator.h"
#include "executive/CrashReport.h"
#include "executive/DaemonSignals.h"

namespace tyx::daemon {
namespace {

constexpr const char* moduleTag = "TYX_EXEC";
constexpr const char* versionText = "Version-3.0.7.0";
constexpr int startEventId = 434;
constexpr int stopEventId = 435;

void raiseDaemonEvent(int id)
{
    tyxEvent event(id, "NotApplicable", "TYXExec", false, tyxUtils().getTime(), "Not available", "TYX");
    tyxEventHandler().generateEvent(event);
}

void startUp()
{
    // The directory path must be set before configPath reads it, and the logger must be set up
    // before installCrashHandler() asks it for the debug level.
    platformCheck::setDirectoryPath();
    CoreLogging::Logger::loggerInit();
    const std::string configPath = platformCheck::getDirectoryPath() + "/vital/tyx.conf";
    if (tyxConfig::getInstance()->isUnhandledExceptionStackCaptureEnabled())
        installCrashHandler();
    TYX_LOG_ALWAYS(
        moduleTag, "[%ld] *** Started Tyxel (TYX) - %s ***", static_cast<long>(getpid()), versionText);
    raiseDaemonEvent(startEventId);
    if (tyxConfig::getInstance()->isDefaultSettingsApplied())
        TYX_LOG_WARNING(moduleTag,
            "An error occurred in reading the configuration file %s. Resorting to default settings.",
            configPath.c_str());
    // Cleared before installStopHandlers() runs, so a stop recorded by the new handlers is not
    // wiped out.
    signals().stopRequested.store(false);

    tyxUtils utils;
    utils.initializeSMBIOS();
    utils.getPlatformFamily();
    utils.initGeoIDMap();
    utils.updateAndFetchIPAddresses();

    TYX_LOG_INFO(moduleTag, "initializing resourcemanager");
    tyxJobManager::getInstance()->startResourceManagers();
    tyxJsonAggregator::getInstance()->sendInventory(false);
    tyxIPMIDBService::getInstance()->starttyxIPMIDBService();
    tyxJobManager::getInstance()->startTYXServer();
    installStopHandlers();
}

void waitForStop()
{
    SignalRecord& record = signals();
    TYX_LOG_DEBUG(moduleTag, "TYX ready. Waiting for a SIGTERM or SIGINT");
    while (!record.stopRequested.load()) {
        // exchange() reads and clears the flag in one step, so a hang-up that arrives later is
        // reported in the next round. Several hang-ups between two checks give one message.
        if (record.hangUpPending.exchange(false))
            TYX_LOG_DEBUG(moduleTag, "Ignoring signal [%d] received from PID [%d].",
                record.hangUpSignal.load(), record.hangUpSender.load());
        // The handler only sets a flag, so a stop may be noticed up to about a second late.
        tyx::wallClock().sleepFor(std::chrono::seconds(1));
    }
    TYX_LOG_DEBUG(moduleTag, "Sending order to various modules to terminate. (Signal: %d; Sender PID: %d)",
        record.stopSignal.load(), record.stopSender.load());
    TYX_LOG_DEBUG(moduleTag, "Received signal to stop TYX");
}

void shutDown()
{
    TYX_LOG_DEBUG(moduleTag, "Sending order to various modules to terminate.");
    // The aggregator reads from the resource managers, so it is stopped before them.
    tyxIPMIDBService::getInstance()->stoptyxIPMIDBService();
    tyxJsonAggregator::getInstance()->stoptyxJsonAggregator();
    tyxJobManager::getInstance()->stopResourceManagers();
    tyxJobManager::getInstance()->stopTYXServer();
    TYX_LOG_INFO(moduleTag, "TYXExecutive received shutdown notification. Stopping...");
    raiseDaemonEvent(stopEventId);
}

}  // namespace

int runDaemon()
{
    startUp();
    waitForStop();
    shutDown();
    return 0;
}

}  // namespace tyx::daemon
