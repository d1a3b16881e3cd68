// Push requests are only counted until the push thread exists.
#include <atomic>

#include "daemon/internal/AggregatorSeam.h"
#include "daemon/tyxJsonAggregator.h"

namespace {

constinit std::atomic<uint64_t> pushRequests { 0 };

} // namespace

tyxJsonAggregator* tyxJsonAggregator::getInstance()
{
    static tyxJsonAggregator instance;
    return &instance;
}

void tyxJsonAggregator::sendInventory(bool request)
{
    if (request)
        pushRequests.fetch_add(1);
}

namespace tyx {

uint64_t inventoryPushRequestsForTest()
{
    return pushRequests.load();
}

} // namespace tyx
