/*
 * Turns an event into a JSON document and hands it to the RMC link. generateEvent checks the
 * first-push gate and starts a thread on startEventGeneration, which builds the document, logs it
 * and passes it to sendEventToRMC. The caller waits for that thread, so delivery is synchronous,
 * yet a failed transfer is only logged and never reaches the caller.
 */
#include <algorithm>
#include <iterator>
#include <string_view>

#include "core/Log.h"
#include "core/Logger.h"
#include "core/ThreadStart.h"
#include "core/tyxUtils.h"
#include "daemon/JsonText.h"
#include "daemon/RmcLink.h"
#include "daemon/tyxEvent.h"
#include "daemon/tyxJsonAggregator.h"

namespace {

constexpr const char* moduleTag = "EVT_HANDLER";
constexpr const char* eventCommand = "MPEventGen";

// The host boot events and the daemon's start and stop events reach the RMC
// even before the first inventory push.
constexpr int ungatedEvents[] = { 356, 359, 360, 434, 435 };

// Location texts that mean "no location": the document leaves the member out.
constexpr std::string_view placeholderLocations[]
    = { "Not Applicable", "Not Available", "NotApplicable", "NotAvailable" };

bool passesBeforeFirstPush(int id)
{
    return std::find(std::begin(ungatedEvents), std::end(ungatedEvents), id) != std::end(ungatedEvents);
}

bool isWrittenLocation(const std::string& location)
{
    // The match is exact and case-sensitive: "Not Available" is left out, "not available" would be
    // written.
    return !location.empty()
        && std::find(std::begin(placeholderLocations), std::end(placeholderLocations), location)
        == std::end(placeholderLocations);
}

Json::Value eventDocument(const tyxEvent& event)
{
    tyxUtils utils;
    int osType = 0;
    utils.getOSType(&osType);
    Json::Value document(Json::objectValue);
    document["HostName"] = utils.readHostName();
    document["OSVersion"] = utils.readHostOSVersion();
    document["OSType"] = osType;
    std::string address = utils.getPrimaryIPAddress();
    // Indexing a missing member creates it, so this yields an array with one object; without an
    // address the member is absent, not empty.
    if (!address.empty())
        document["IPv4Addresses"][0]["Address"] = address;
    document["ID"] = event.getEventID();
    document["Source"] = event.getSource();
    document["EventTime"] = event.getEventTime();
    std::string location = event.getPhyLoc();
    if (isWrittenLocation(location))
        document["PhysicalLocation"] = location;
    Json::Value data = event.getVariableData();
    // Only null counts as no data; an empty object or array is still written.
    if (!data.isNull())
        document["VariableData"] = data;
    return document;
}

}  // namespace

void tyxEventHandler::generateEvent(tyxEvent event)
{
    // A gated event is dropped for good: nothing queues it for after the first push.
    if (!tyxJsonAggregator::getInstance()->isInventorySent() && !passesBeforeFirstPush(event.getEventID()))
        return;
    pthread_t delivery {};
    // The thread gets the address of this call's own parameter, so the join below must stay:
    // returning earlier would leave it reading a dead object.
    if (tyx::createThread(delivery, startEventGeneration, &event) != 0) {
        TYX_LOG_ERROR(moduleTag, "Unable to spawn a thread to handle event.");
        return;
    }
    pthread_join(delivery, nullptr);
}

void* startEventGeneration(void* arg)
{
    std::string text = tyx::compactJsonText(eventDocument(*static_cast<const tyxEvent*>(arg)));
    // A whole document: the message as it stands, never a format.
    if (tyx::log::infoEnabled())
        CoreLogging::Logger::getInstance()->info(text, moduleTag, __LINE__);
    tyxEventHandler::sendEventToRMC(text);
    return nullptr;
}

int tyxEventHandler::sendEventToRMC(std::string json)
{
    int result = tyx::transferToRmc(eventCommand, json);
    if (result == 1)
        TYX_LOG_ERROR(moduleTag, "FAILURE in logging event to RMC");
    else
        TYX_LOG_DEBUG(moduleTag, "SUCCESS in delivering event to RMC");
    return result;
}
