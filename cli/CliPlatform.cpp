// The tool's build of the platform family and GeoID operations, which it
// never needs: no SMBIOS table is read, the family stays empty and the
// GeoID map empty.
#include "core/Log.h"
#include "core/tyxUtils.h"

namespace {

constexpr const char* moduleTag = "TYX_UTILS";

}  // namespace

void tyxUtils::initializeSMBIOS() { }

void tyxUtils::setPlatformFamily() { }

std::string tyxUtils::getPlatformFamily()
{
    return {};
}

void tyxUtils::initGeoIDMap()
{
    printGeoIDMap();
}

std::string tyxUtils::getGeoIDFromDesignation(std::string)
{
    return {};
}

std::string tyxUtils::getGeoIDStr(std::string)
{
    return "NotAvailable";
}

std::vector<std::string> tyxUtils::getGeoIDInfo(std::string)
{
    return {};
}

void tyxUtils::printGeoIDMap()
{
    TYX_LOG_DEBUG(moduleTag, "-----Printing GEoID PCIe location map-----");
}
