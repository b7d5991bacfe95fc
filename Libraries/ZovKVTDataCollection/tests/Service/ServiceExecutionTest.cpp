#include "Service/UdsEcuDatabase.h"

#include <ZovKVTOdxReader/ZovODXBaseVariant.h>
#include <ZovKVTOdxReader/ZovODXComparamSpec.h>
#include <ZovKVTOdxReader/ZovODXService.h>

#include <gtest/gtest.h>

TEST(UdsEcuDatabaseTmp, Loads) {
    ServiceTest::UdsEcuDatabase db;
    ASSERT_EQ(db.LoadCode(), 0u);
    ASSERT_EQ(db.Failure(), "");
    ASSERT_TRUE(db.Base());
    auto* s = db.Base()->GetServiceBySN(u"ReadVin").Get();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->GetComparamSpec());
    EXPECT_EQ(s->GetComparamSpec()->GetID(), u"ISO.COMPARAM.ID");
    EXPECT_TRUE(s->GetComParamByID(u"ISO.COMPARAM.TIMEOUT.ID"));
    EXPECT_EQ(db.Base()->GetECUVariantCount(), 2u);
}
