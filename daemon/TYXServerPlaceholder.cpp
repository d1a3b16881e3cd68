// Stands in for the test-event server until the channel brings it: starting
// and stopping it does nothing.
#include "daemon/TYXServer.h"

#include "core/Log.h"

namespace {

constexpr const char* moduleTag = "TYX_SERVER";

}  // namespace

void TYXServer::initializeTYXServer()
{
    TYX_LOG_DEBUG(moduleTag, "Test-event server not part of this build; nothing started.");
}

void TYXServer::stopTYXServer()
{
    TYX_LOG_DEBUG(moduleTag, "Test-event server not part of this build; nothing to stop.");
}
