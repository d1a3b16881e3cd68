// The two platform providers: what sets them apart, and their singletons.
#include "hardware/tyxBrinPhysLocInterface.h"
#include "hardware/tyxOlvoPhysLocInterface.h"

namespace {

// GeoID r001u02p0i03 fills bytes 4, 5, 8 and 11 with 1, 2, 0 and 3. The slot must stay the last
// field, because the getters read and replace it through back().
constexpr tyxPhysLocPlatform brinPlatform = {
    .libraryName = "libbrinloc.so",
    .moduleTag = "BrinPL_INTF",
    .geoIDFieldCount = 4,  // r, u, p, i
    .fieldOffsets = { 4, 5, 8, 11 },
    .ioSlotType = 3,
    .embeddedNetworkType = 59,
    .driveBayType = 56,
    .externalDriveType = 69,
    .backplaneType = 64,
    .firstDriveBay = 1,
    .lastDriveBay = 10,
    .driveBaySendsSlotField = true,
    .backplaneSendsBox = true,
    .firstBox = 1,
    .lastBox = 2,
};

// The fourth offset is zero-filled and never reached with three fields. The box limits are not
// consulted while backplaneSendsBox is false.
constexpr tyxPhysLocPlatform olvoPlatform = {
    .libraryName = "libolvoloc.so",
    .moduleTag = "OlvoPL_INTF",
    .geoIDFieldCount = 3,  // r, i, s; byte 8 stays as loc_init_data left it
    .fieldOffsets = { 4, 5, 11 },
    .ioSlotType = 3,
    .embeddedNetworkType = 48,
    .driveBayType = 45,
    .externalDriveType = 61,
    .backplaneType = 53,
    .firstDriveBay = 0,
    .lastDriveBay = 3,
    .driveBaySendsSlotField = false,
    .backplaneSendsBox = false,
    .firstBox = 0,
    .lastBox = 0,
};

}  // namespace

// constinit guarantees a null pointer before any dynamic initialization runs, so getInstance also
// works from another static object's constructor.
template <typename Provider> constinit Provider* tyxPlatformPhysLocProvider<Provider>::objInstance = nullptr;

template <typename Provider> constinit std::mutex tyxPlatformPhysLocProvider<Provider>::interfaceLock;

template <typename Provider> Provider* tyxPlatformPhysLocProvider<Provider>::getInstance()
{
    // Initialize takes this same non-recursive mutex, so a provider's constructor must not call
    // it; the factory does so after getInstance has returned.
    std::lock_guard guard(interfaceLock);
    if (objInstance == nullptr)
        objInstance = new Provider;
    return objInstance;
}

// The member definitions above are visible in this source alone, so a further provider needs its
// own instantiation here.
template class tyxPlatformPhysLocProvider<tyxBrinPhysLocInterface>;
template class tyxPlatformPhysLocProvider<tyxOlvoPhysLocInterface>;

tyxBrinPhysLocInterface::tyxBrinPhysLocInterface()
    : tyxPlatformPhysLocProvider(brinPlatform)
{
}

tyxBrinPhysLocInterface* __tyxBrinPhysLocInterface__getInstance()
{
    return tyxBrinPhysLocInterface::getInstance();
}

tyxOlvoPhysLocInterface::tyxOlvoPhysLocInterface()
    : tyxPlatformPhysLocProvider(olvoPlatform)
{
}

tyxOlvoPhysLocInterface* __tyxOlvoPhysLocInterface__getInstance()
{
    return tyxOlvoPhysLocInterface::getInstance();
}
