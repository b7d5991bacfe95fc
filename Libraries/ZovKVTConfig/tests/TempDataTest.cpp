/*
 * Checks temporary data objects and the lists of them that nodes and services carry: ownership,
 * lookup, copying and absence from the stored bytes. Each test keeps a counter of living
 * CountingData objects, so a deletion or a copy shows as a change in the number. The counter is
 * declared first because it must outlive the objects that hold its address.
 */
#include <ZovKVTConfig/CZovKVTConfigParamStruct.h>
#include <ZovKVTConfig/CZovKVTConfigServiceEx.h>
#include <ZovKVTConfig/CZovKVTConfigTempData.h>

#include <gtest/gtest.h>

#include "ConfigTestBytes.h"
#include "ConfigTestData.h"

using namespace ConfigTest;

TEST(TempData, DefaultsAndData) {
    int alive = 0;
    CZovKVTConfigTempData empty;
    EXPECT_EQ(empty.GetType(), 0xFFFFFFFFu);
    EXPECT_EQ(empty.GetData(), nullptr);
    EXPECT_EQ(empty.GetId(), 0);
    EXPECT_EQ(empty.GetTempDataCount(), 0u);

    CZovKVTConfigTempData data(3, std::make_unique<CountingData>(&alive, 1));
    EXPECT_EQ(alive, 1);
    data.SetData(std::make_unique<CountingData>(&alive, 2));
    EXPECT_EQ(alive, 1);  // the old data object was deleted
    EXPECT_EQ(static_cast<CountingData*>(data.GetData())->Value(), 2);
    data.SetData(nullptr);
    EXPECT_EQ(alive, 0);
}

TEST(TempData, CloneCopiesTypeAndDataButNotIdOrOwnList) {
    int alive = 0;
    CZovKVTConfigTempData data(8, std::make_unique<CountingData>(&alive, 5));
    data.SetId(99);
    data.AddTempData(MakeTempData(&alive, 1, 1));
    auto copy = data.Clone();
    EXPECT_EQ(copy->GetType(), 8u);
    EXPECT_EQ(copy->GetId(), 0);
    EXPECT_EQ(copy->GetTempDataCount(), 0u);
    ASSERT_NE(copy->GetData(), nullptr);
    EXPECT_NE(copy->GetData(), data.GetData());
    EXPECT_EQ(static_cast<CountingData*>(copy->GetData())->Value(), 5);
    // The three are the original's data, the data in its own list and the copy's data. A copied
    // list would have made it four.
    EXPECT_EQ(alive, 3);
    copy.reset();
    EXPECT_EQ(alive, 2);
}

TEST(TempDataContainer, LookupsByIndexAndType) {
    int alive = 0;
    CZovKVTConfigParamBase node;
    node.AddTempData(MakeTempData(&alive, 1, 10));
    node.AddTempData(MakeTempData(&alive, 2, 20));
    node.AddTempData(MakeTempData(&alive, 1, 30));
    // A null pointer is ignored, so the count stays at 3.
    node.AddTempData(nullptr);
    EXPECT_EQ(node.GetTempDataCount(), 3u);
    // Two objects have type 1, with values 10 and 30; the one added first is found.
    EXPECT_EQ(static_cast<CountingData*>(node.GetTempDataByType(1)->GetData())->Value(), 10);
    EXPECT_EQ(node.GetTempDataByType(5), nullptr);
    EXPECT_EQ(node.GetTempDataByIndex(2)->GetType(), 1u);
    EXPECT_EQ(node.GetTempDataByIndex(3), nullptr);
}

TEST(TempDataContainer, CopiesOfNodesCopyTheDataAndCopyingReleasesWhatWasHeld) {
    int alive = 0;
    CZovKVTConfigParamStruct source;
    source.SetId(4);
    source.AddTempData(MakeTempData(&alive, 1, 10));
    source.AddTempData(MakeTempData(&alive, 2, 20));
    // The id is set so that the 0 found in the copy proves that ids of temporary data are not
    // copied, while the node's own id 4 is.
    source.GetTempDataByIndex(0)->SetId(123);

    CZovKVTConfigParamStruct target;
    target.AddTempData(MakeTempData(&alive, 9, 90));
    EXPECT_EQ(alive, 3);
    target = source;
    EXPECT_EQ(alive, 4);  // the target's own object went, two copies came
    EXPECT_EQ(target.GetId(), 4);
    ASSERT_EQ(target.GetTempDataCount(), 2u);
    EXPECT_EQ(target.GetTempDataByIndex(0)->GetId(), 0);
    EXPECT_EQ(target.GetTempDataByIndex(1)->GetType(), 2u);
    EXPECT_NE(target.GetTempDataByIndex(0), source.GetTempDataByIndex(0));
}

TEST(TempDataContainer, NeverStored) {
    int alive = 0;
    CZovKVTConfigServiceEx service;
    service.SetId(1);
    service.SetRequest(std::make_unique<CZovKVTConfigRequestEx>());
    service.AddTempData(MakeTempData(&alive, 1, 1));
    CZovKVTConfigServiceEx plain;
    plain.SetId(1);
    plain.SetRequest(std::make_unique<CZovKVTConfigRequestEx>());
    // The two services differ only in their temporary data, so equal bytes show that none of it is
    // written.
    EXPECT_EQ(StoreObject(service), StoreObject(plain));
    auto back = LoadObject<CZovKVTConfigServiceEx>(StoreObject(service));
    EXPECT_EQ(back->GetTempDataCount(), 0u);
}
