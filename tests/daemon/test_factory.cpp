#include <gtest/gtest.h>

#include "daemon/tyxFactory.h"
#include "resources/FCResourceManager.h"
#include "resources/HostResourceManager.h"
#include "storage/SASResourceManager.h"

namespace {

TEST(Factory, ModuleIdsMapToTheManagerSingletons)
{
    tyxFactory factory;
    EXPECT_EQ(factory.createInstance(0), FCResourceManager::getInstance());
    EXPECT_EQ(factory.createInstance(1), HostResourceManager::getInstance());
    EXPECT_EQ(factory.createInstance(2), SASResourceManager::getInstance());
    // The Ethernet manager is not part of this build yet: its id answers
    // null like any id without a manager.
    for (int id : { 3 })
        EXPECT_EQ(factory.createInstance(id), nullptr) << "id " << id;
    for (int id : { 4, 6, 100, -1 })
        EXPECT_EQ(factory.createInstance(id), nullptr) << "id " << id;
}

TEST(Factory, EveryFactoryObjectGivesTheSamePointers)
{
    tyxFactory first;
    tyxFactory second;
    for (int id = -1; id <= 4; ++id)
        EXPECT_EQ(first.createInstance(id), second.createInstance(id)) << "id " << id;
    EXPECT_NE(first.createInstance(1), nullptr);
}

}  // namespace
