/*
 * Checks that the factory turns ids 0 to 3 into the managers' getInstance() pointers and the other
 * ids tried into null, and that two factory objects agree.
 */
#include <gtest/gtest.h>

#include "daemon/tyxFactory.h"
#include "resources/FCResourceManager.h"
#include "resources/HostResourceManager.h"
#include "resources/NICResourceManager.h"
#include "storage/SASResourceManager.h"

namespace {

TEST(Factory, ModuleIdsMapToTheManagerSingletons)
{
    tyxFactory factory;
    EXPECT_EQ(factory.createInstance(0), FCResourceManager::getInstance());
    EXPECT_EQ(factory.createInstance(1), HostResourceManager::getInstance());
    EXPECT_EQ(factory.createInstance(2), SASResourceManager::getInstance());
    EXPECT_EQ(factory.createInstance(3), NICResourceManager::getInstance());
    for (int id : { 4, 6, 100, -1 })
        EXPECT_EQ(factory.createInstance(id), nullptr) << "id " << id;
}

TEST(Factory, EveryFactoryObjectGivesTheSamePointers)
{
    tyxFactory first;
    tyxFactory second;
    // The range takes one id on either side of 0 to 3, so the null answers are compared too.
    for (int id = -1; id <= 4; ++id)
        EXPECT_EQ(first.createInstance(id), second.createInstance(id)) << "id " << id;
    // Keeps the loop from passing on nulls alone.
    EXPECT_NE(first.createInstance(1), nullptr);
}

}  // namespace
