/*
 * Turns the text of a test-event request into an event. The text is split into id and location,
 * getEventType gives the id's group, and the group decides whether generateTestEvent here or one
 * of the resource managers produces the event. The general event lists which resources are enabled
 * and which of those are running. Apart from that, a JSON text can be checked or handed to the
 * RMC, with the outcome logged.
 */
#include <cstdio>
#include <string>

#include <json/value.h>

#include "channel/JsonParse.h"
#include "channel/ServerRequest.h"
#include "channel/tyxPipeChannel.h"
#include "channel/tyxTestEvents.h"
#include "core/Log.h"
#include "core/ModuleNames.h"
#include "core/tyxConfig.h"
#include "core/tyxUtils.h"
#include "daemon/RmcLink.h"
#include "daemon/tyxEvent.h"
#include "daemon/tyxFactory.h"
#include "resources/FCResourceManager.h"
#include "resources/HostResourceManager.h"
#include "resources/NICResourceManager.h"
#include "storage/SASResourceManager.h"

namespace {

constexpr const char* moduleTag = "TYX_SERVER";
// The order here is the order of the names in both lists of the general test event.
constexpr int generalTestEventOrder[]
    = { HOST_OS_INFO, STORAGE_CONTROLLERS, ETHERNET_DEVICES, FIBRE_CHANNEL_DEVICES };

}  // namespace

void sendTestEventWithEventId(const char* request)
{
    tyx::channel::TestEventRequest parsed = tyx::channel::parseTestEventRequest(request);
    // The location is passed on for groups 3 to 5 only; the generators of groups 1 and 2 take the
    // id alone.
    switch (getEventType(parsed.id)) {
    case 1:
        generateTestEvent(parsed.id);
        break;
    // The managers' objects are made for the request alone: the running
    // ones are left as they are.
    case 2:
        HostResourceManager().generateTestEvent(parsed.id);
        break;
    case 3:
        NICResourceManager().generateTestEvent(parsed.id, parsed.location);
        break;
    case 4:
        FCResourceManager().generateTestEvent(parsed.id, parsed.location);
        break;
    case 5:
        SASResourceManager::generateTestEvent(parsed.id, parsed.location, false);
        break;
    case -1:
        // Under a service manager stdout is a pipe: flushed, or the line
        // waits for a full buffer.
        std::fputs("Invalid eventId.\n", stdout);
        std::fflush(stdout);
        break;
    default:
        break;
    }
}

void generateTestEvent(int eventId)
{
    tyxConfig* config = tyxConfig::getInstance();
    tyxFactory factory;
    Json::Value data(Json::objectValue);
    data["EnabledResourceType"] = Json::Value(Json::arrayValue);
    data["OperationalResourceType"] = Json::Value(Json::arrayValue);
    for (int id : generalTestEventOrder) {
        // A disabled resource appears in neither list; one that is enabled but not running appears
        // only in the first.
        if (!config->isResourceEnabled(id))
            continue;
        // The lookup result is dereferenced unchecked, so each id in generalTestEventOrder must
        // have a module name.
        std::string name(*tyx::findModuleName(id));
        data["EnabledResourceType"].append(name);
        tyxResourceManager* manager = factory.createInstance(id);
        if (manager != nullptr && manager->isRunning())
            data["OperationalResourceType"].append(name);
    }
    data["EventInfo"] = "TYX Test Event";
    data["Type"] = "Test Event";
    tyxEventHandler().generateEvent(
        tyxEvent(eventId, "TESTEVENT", false, tyxUtils().getTime(), data, "TYX-CLI"));
}

bool jsonValidate(const char* text)
{
    Json::Value root;
    std::string error;
    // A single-member object such as {"a":1} parses but is refused, and the error logged is then
    // empty. An array of two or more elements passes.
    bool valid = tyx::channel::parseJson(text, root, error) && root.size() > 1;
    if (!valid) {
        TYX_LOG_DEBUG(moduleTag, "tyxServer:Json packets are invalid");
        TYX_LOG_DEBUG(moduleTag, "Error: %s", error.c_str());
    }
    return valid;
}

int sendToRMC(const char* text)
{
    int result = tyx::transferToRmc("MPEventGen", text);
    if (result == 1)
        TYX_LOG_DEBUG(moduleTag, "FAILURE in logging event to RMC");
    else
        TYX_LOG_DEBUG(moduleTag, "SUCCESS in delivering event to RMC");
    return result;
}
