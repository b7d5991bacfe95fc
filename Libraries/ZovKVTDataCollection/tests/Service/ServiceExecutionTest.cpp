#include "Service/UdsEcuDatabase.h"
#include <ZovKVTOdxReader/ZovODXBaseVariant.h>
#include <gtest/gtest.h>
TEST(UdsEcuDatabaseTmp, Loads) {
    ServiceTest::UdsEcuDatabase db;
    ASSERT_EQ(db.Failure(), "");
}
