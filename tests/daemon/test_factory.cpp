#include <gtest/gtest.h>

#include "daemon/tyxFactory.h"

namespace {

TEST(Factory, IdsWithoutAManagerGiveNull)
{
    tyxFactory factory;
    for (int id : { 0, 1, 2, 3, 4, 6, 100, -1 })
        EXPECT_EQ(factory.createInstance(id), nullptr) << "id " << id;
}

} // namespace
