#pragma once

#include <vector>

#include <json/value.h>

#include "storage/tyxStorageInventory.h"

// The payload of a MegaRAID volume event: the volume's record with full
// records of its member drives.
class tyxLogicalDiskExtInfo : public virtual tyxInventoryBase, public tyxLogicalDiskOEMInfo {
public:
    // {"Type": "Volume", "Data": {"DurableName", "VolumeType", "CapacityBytes",
    // "Drives" (absent without members), "Oem": {"DeviceName"}}, "EventInfo"}.
    Json::Value getVariableData() const override;
    // Null: the payload has no inventory form.
    Json::Value getInventoryData() const override;

    tyxLogicalDiskInfo volumeInfo;
    std::vector<tyxDiskInfo> memberDrives;
};
