// The enclosure collation at the end of every storage rebuild: one record
// per physical enclosure, however many controllers see it.
#include <string>
#include <vector>

#include "core/Log.h"
#include "core/PlatformFamily.h"
#include "core/tyxUtils.h"
#include "hardware/tyxPhysLocFactory.h"
#include "storage/SASResourceManager.h"

namespace {

constexpr const char* moduleTag = "SAS_RM";

bool chassisInternal(const tyxStorageEnclosureInfo& enclosure)
{
    return enclosure.getEnclosureType() == TYX_ENCLOSURE_TYPE_CHASSIS_INTERNAL;
}

// On platform Brin a chassis-internal record without a box takes it from
// its model: "8 SFF" is box 1, "2 SFF" box 2.
void deriveBox(tyxStorageEnclosureInfo& enclosure)
{
    std::string model = enclosure.getModel();
    if (model.find("8 SFF") != std::string::npos) {
        TYX_LOG_DEBUG(moduleTag, "Found Box #1 based on model string.");
        enclosure.setBox(1);
    } else if (model.find("2 SFF") != std::string::npos) {
        TYX_LOG_DEBUG(moduleTag, "Found Box #2 based on model string.");
        enclosure.setBox(2);
    } else {
        // The box stays -1, so this record can't match by box later, only by serial or part
        // number.
        TYX_LOG_WARNING(moduleTag, "Unable to determine box number. (Model: [%s], Bay count: [%d])", model.c_str(),
            enclosure.getBayCount());
    }
}

// Decides whether two records describe one enclosure. Serial numbers settle it alone when both
// records have one; otherwise only chassis-internal records on Brin can match, and they need the
// same chassis plus an equal box or part number.
bool matches(const tyxStorageEnclosureInfo& listed, const tyxStorageEnclosureInfo& candidate, bool brin,
    tyxPhysLocInterface& provider)
{
    std::string serial = candidate.getSerialNumber();
    std::string listedSerial = listed.getSerialNumber();
    if (!serial.empty() && !listedSerial.empty()) {
        // Different serials end the comparison, even where box or part number agree.
        if (serial != listedSerial)
            return false;
        TYX_LOG_DEBUG(moduleTag, "Found matching collated enclosure based on serial number [%s].", serial.c_str());
        return true;
    }
    // Without two serials to compare, records of other platforms or enclosure types stay separate.
    if (!brin || !chassisInternal(candidate) || candidate.getEnclosureType() != listed.getEnclosureType())
        return false;
    // Only the answer 1 counts as the same chassis; anything else means no match.
    if (provider.checkPCIDevicesLocatedInSameChassis(
            candidate.getControllerPCILocation(), listed.getControllerPCILocation())
        != 1)
        return false;
    // The -1 test keeps two records without a box from matching on -1 == -1. When this test fails,
    // the part number still decides.
    if (candidate.getBox() != -1 && candidate.getBox() == listed.getBox()) {
        TYX_LOG_DEBUG(moduleTag, "Found matching collated enclosure based on box number [%d].", listed.getBox());
        return true;
    }
    std::string part = candidate.getPartNumber();
    if (!part.empty() && part == listed.getPartNumber()) {
        TYX_LOG_DEBUG(moduleTag, "Found matching collated enclosure based on part number [%s].", part.c_str());
        return true;
    }
    return false;
}

}  // namespace

namespace tyx {

// The first match in list order wins. The pointer goes into collated, so adding to the vector may
// invalidate it.
tyxStorageEnclosureInfo* findMatchingEnclosure(std::vector<tyxStorageEnclosureInfo>& collated,
    const tyxStorageEnclosureInfo& candidate, bool brin, tyxPhysLocInterface& provider)
{
    for (tyxStorageEnclosureInfo& listed : collated)
        if (matches(listed, candidate, brin, provider))
            return &listed;
    return nullptr;
}

// Works in three passes whose order matters: fill in missing boxes, merge matching records, then
// set locations. The result keeps the order in which enclosures first appear, and the first record
// of each supplies every field but the counts and, for chassis-internal ones, the location.
std::vector<tyxStorageEnclosureInfo> collateStorageEnclosures(
    std::vector<tyxStorageEnclosureInfo> records, bool brin, tyxPhysLocInterface& provider)
{
    // Comes before the merge because matching compares boxes.
    if (brin)
        for (tyxStorageEnclosureInfo& record : records)
            if (record.getBox() == -1 && chassisInternal(record))
                deriveBox(record);

    std::vector<tyxStorageEnclosureInfo> collated;
    for (const tyxStorageEnclosureInfo& record : records) {
        tyxStorageEnclosureInfo copy(record);
        if (tyxStorageEnclosureInfo* match = findMatchingEnclosure(collated, copy, brin, provider)) {
            // Bays add up, while each merged record counts as one more segment whatever its own
            // segment count: a listed record with 4 bays and 1 segment that absorbs another with 4
            // bays becomes 8 bays and 2 segments.
            match->setBayCount(match->getBayCount() + copy.getBayCount());
            match->setSegmentCount(match->getSegmentCount() + 1);
            TYX_LOG_DEBUG(moduleTag, "Appended collated storage enclosure with SN [%s], PN [%s]: (%d, %d)",
                match->getSerialNumber().c_str(), match->getPartNumber().c_str(), match->getBayCount(),
                match->getSegmentCount());
        } else {
            TYX_LOG_DEBUG(moduleTag, "Detected new collated storage enclosure with SN [%s], PN [%s]: (%d, %d)",
                copy.getSerialNumber().c_str(), copy.getPartNumber().c_str(), copy.getBayCount(),
                copy.getSegmentCount());
            collated.push_back(copy);
        }
    }

    // Done after merging, so each enclosure gets one location, worked out from the controller
    // address and box of its first record. Other enclosure types keep the location they came with.
    for (tyxStorageEnclosureInfo& enclosure : collated) {
        if (!chassisInternal(enclosure))
            continue;
        enclosure.setPhysicalLocation(
            provider.getPhysLocForChassisStorageBackplane(enclosure.getControllerPCILocation(), enclosure.getBox()));
        TYX_LOG_DEBUG(moduleTag,
            "Storage backplane PL for chassis-internal enclosure with SN [%s], PN [%s], Box [%d]: (%d, %d): %s",
            enclosure.getSerialNumber().c_str(), enclosure.getPartNumber().c_str(), enclosure.getBox(),
            enclosure.getBayCount(), enclosure.getSegmentCount(), enclosure.getPhysicalLocation().c_str());
    }
    return collated;
}

}  // namespace tyx

namespace {

bool onBrin()
{
    return tyx::isBrinFamily(tyxUtils().getPlatformFamily());
}

}  // namespace

void SASResourceManager::collateAndFinalizeStorageEnclosures()
{
    // With no records there is nothing to merge, and the location provider isn't asked for.
    if (enclosureRecords.empty())
        return;
    tyxPhysLocInterface* provider = tyxPhysLocFactory::getPhysLocInterface();
    // The list is moved into the by-value parameter and refilled from the result, so pointers into
    // the old records don't survive this call.
    enclosureRecords = tyx::collateStorageEnclosures(std::move(enclosureRecords), onBrin(), *provider);
}

// Applies the same matching rule as the collation, with the platform looked up on each call; the
// result points into collated, or is null.
tyxStorageEnclosureInfo* SASResourceManager::findMatchingStorageEnclosure(
    std::vector<tyxStorageEnclosureInfo>& collated, tyxStorageEnclosureInfo& candidate)
{
    return tyx::findMatchingEnclosure(collated, candidate, onBrin(), *tyxPhysLocFactory::getPhysLocInterface());
}
