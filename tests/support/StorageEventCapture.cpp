/*
 * Scripts an ESXi host, opens the inventory-sent gate and reads events back from the captured
 * transfers. ids() and locations() go through events(), which parses the payloads anew on each
 * call, so their results match index by index as long as no event arrives between the calls.
 */
#include "tests/support/StorageEventCapture.h"

#include <json/json.h>

#include "core/internal/UtilsStateSeam.h"
#include "daemon/internal/AggregatorSeam.h"

namespace tyx::test {

StorageEventCapture::StorageEventCapture()
{
    resetHostIdentityStateForTest();
    host.identity("VMkernel", "esx01", "7.0.3", "#1 SMP", "x86_64");
    host.interfaces({ { "vmk0", AF_INET, "10.20.30.40" } });
    shell.answer("localcli system version get | grep -i Version:", "   Version: 7.0.3\n");
    setInventorySentForTest(true);
}

StorageEventCapture::~StorageEventCapture()
{
    // Runs before the members are destroyed, so the gate closes while the transfer capture is
    // still installed.
    setInventorySentForTest(false);
}

std::vector<Json::Value> StorageEventCapture::events() const
{
    return transfers.documents("MPEventGen");
}

std::vector<int> StorageEventCapture::ids() const
{
    std::vector<int> found;
    for (const Json::Value& document : events())
        found.push_back(document["ID"].asInt());
    return found;
}

std::vector<std::string> StorageEventCapture::locations() const
{
    std::vector<std::string> found;
    for (const Json::Value& document : events())
        found.push_back(document["PhysicalLocation"].asString());
    return found;
}

}  // namespace tyx::test
