/*
 * Fallback bodies for the three optional queries, so a manager overrides only those it can answer.
 */
#include "daemon/tyxResourceManager.h"

bool tyxResourceManager::getInventoryJsonObject2(int, std::vector<Json::Value>&)
{
    return false;
}

bool tyxResourceManager::getTelemetryJsonObject(Json::Value&)
{
    return false;
}

bool tyxResourceManager::getFileServiceJsonObject(std::vector<Json::Value>&)
{
    return false;
}
