/*
 * Checks the fixed table from module id to module name, by lookup and by walking it. The lookup
 * gives an empty optional for an unknown id and is also evaluated at compile time, so it has to
 * stay constexpr.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/ModuleNames.h"

namespace {

TEST(ModuleNames, LookupFindsTheFixedNamesAndNothingElse)
{
    struct Case {
        int32_t id;
        const char* name;  // nullptr: not in the table
    };
    // 7 and 99 border the gap between the two id ranges; -1 and 106 lie just outside the table.
    const Case cases[] = {
        { 0, "FibreChannelDevices" },
        { 1, "HostOSInfo" },
        { 2, "StorageControllers" },
        { 3, "EthernetDevices" },
        { 6, "InfiniBandDevices" },
        { 100, "ProcessorTelemetry" },
        { 105, "NumastatTelemetry" },
        { 7, nullptr },
        { 99, nullptr },
        { 106, nullptr },
        { -1, nullptr },
    };
    for (const auto& c : cases) {
        auto found = tyx::findModuleName(c.id);
        if (c.name == nullptr)
            EXPECT_FALSE(found.has_value()) << c.id;
        else
            EXPECT_EQ(found.value_or("<none>"), c.name) << c.id;
    }
}

TEST(ModuleNames, WalkVisitsIdsInAscendingOrder)
{
    std::vector<int32_t> ids;
    for (const auto& row : tyx::moduleNameTable)
        ids.push_back(row.first);
    // Compares the whole sequence, so adding, removing or reordering a module means changing this
    // list.
    EXPECT_EQ(ids, (std::vector<int32_t> { 0, 1, 2, 3, 4, 5, 6, 100, 101, 102, 103, 104, 105 }));
}

// Usable in constant expressions, hence before any load-time initialiser runs.
static_assert(tyx::findModuleName(HOST_OS_INFO) == std::string_view("HostOSInfo"));

}  // namespace
