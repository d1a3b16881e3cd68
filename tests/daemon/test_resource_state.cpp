/*
 * Pins the numeric values of the resource states and healths to their display names, since the
 * name tables are indexed directly by value. It also checks that the lookup functions give Unknown
 * for values outside the tables.
 */
#include <gtest/gtest.h>

#include <string>

#include "daemon/ResourceState.h"

namespace {

TEST(ResourceState, NamesIndexedByValue)
{
    // Both enums must stay one byte wide.
    static_assert(sizeof(TYX_RESOURCE_STATE) == 1 && sizeof(TYX_RESOURCE_HEALTH) == 1);
    struct Case {
        TYX_RESOURCE_STATE state;
        const char* name;
    };
    for (const Case& c :
        { Case { TYX_STATE_UNKNOWN, "Unknown" }, Case { TYX_STATE_CANCEL_RECOVERY, "Cancel/Recovery" },
            Case { TYX_STATE_DIAGNOSTIC_MODE, "Diagnostic mode" }, Case { TYX_STATE_ONLINE, "Online" },
            Case { TYX_STATE_PARTIALLY_DEGRADED, "Partially degraded" },
            Case { TYX_STATE_UNCONFIGURED_BAD, "Unconfigured bad" } })
        EXPECT_EQ(std::string(tyxResourceStateMap[c.state]), c.name);
    // Fixed numbers catch an entry inserted in the middle, which would shift the later values even
    // if names and enum still agreed.
    EXPECT_EQ(TYX_STATE_DIAGNOSTIC_MODE, 8);
    EXPECT_EQ(TYX_STATE_UNCONFIGURED_BAD, 24);
    EXPECT_EQ(tyxResourceStateCount, 25);
}

TEST(ResourceState, HealthNames)
{
    EXPECT_STREQ(tyxResourceHealthMap[TYX_HEALTH_UNKNOWN], "Unknown");
    EXPECT_STREQ(tyxResourceHealthMap[TYX_HEALTH_CRITICAL], "Critical");
    EXPECT_STREQ(tyxResourceHealthMap[TYX_HEALTH_OK], "OK");
    EXPECT_STREQ(tyxResourceHealthMap[TYX_HEALTH_WARNING], "Warning");
    EXPECT_EQ(TYX_HEALTH_OK, 2);
}

TEST(ResourceState, NamesOfBytesBeyondTheTablesAreUnknown)
{
    EXPECT_STREQ(tyx::stateName(TYX_STATE_RUNNING), "Running");
    EXPECT_STREQ(tyx::healthName(TYX_HEALTH_WARNING), "Warning");
    // The table holds 25 names, so 24 is the last valid index and 25 the first one past it.
    for (int value : { 25, 255, -1 })
        EXPECT_STREQ(tyx::stateName(value), "Unknown") << value;
    for (int value : { 4, 255, -1 })
        EXPECT_STREQ(tyx::healthName(value), "Unknown") << value;
}

}  // namespace
