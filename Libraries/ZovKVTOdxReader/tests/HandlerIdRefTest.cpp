#include "ZovKVTOdxReader/ZovHandlerIdRef.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint32_t> ToVector(const CZovHandlerIdRef::IdList& list) { return {list.begin(), list.end()}; }

TEST(HandlerIdRef, ReferenceBeforeDefinitionKeepsOneNumber) {
    CZovHandlerIdRef ids;
    EXPECT_EQ(ids.Lookup(u"A"), 1u);  // met first as a reference
    EXPECT_EQ(ids.Lookup(u"A"), 1u);  // then as its definition
    EXPECT_EQ(ids.Lookup(u"B"), 2u);
    EXPECT_EQ(ids.NextNumericId(), 3u);
    EXPECT_EQ(ids.Lookup(u"C"), 4u);
}

TEST(HandlerIdRef, IdsDifferingInCaseAreDistinct) {
    CZovHandlerIdRef ids;
    const uint32_t upper = ids.Lookup(u"ECU_1");
    const uint32_t lower = ids.Lookup(u"ecu_1");
    EXPECT_NE(upper, lower);
    EXPECT_EQ(ids.Lookup(u"ECU_1"), upper);
}

TEST(HandlerIdRef, NextNumericIdSharesTheCounter) {
    CZovHandlerIdRef ids;
    for (int i = 0; i < 5; ++i) ids.Lookup(u"ID" + std::u16string(1, char16_t(u'a' + i)));
    EXPECT_EQ(ids.NextNumericId(), 6u);
    EXPECT_EQ(ids.Lookup(u"new"), 7u);
    EXPECT_EQ(ids.Lookup(u"IDa"), 1u);
}

TEST(HandlerIdRef, FindIdStringGivesTheStoredStringOrNothing) {
    CZovHandlerIdRef ids;
    ids.Lookup(u"first");
    const uint32_t second = ids.Lookup(u"second");
    const uint32_t unnamed = ids.NextNumericId();

    const std::u16string* found = ids.FindIdString(second);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, u"second");
    EXPECT_EQ(ids.FindIdString(second), found);  // the stored entry, not a temporary
    EXPECT_EQ(ids.FindIdString(0), nullptr);
    EXPECT_EQ(ids.FindIdString(unnamed), nullptr);
    EXPECT_EQ(ids.FindIdString(999), nullptr);
}

// The table grows while a load runs: numbers and the stored strings handed out must survive every
// growth, and IDs of equal hash ("Ab" and "BA" under the text hash) must stay apart.
TEST(HandlerIdRef, NumbersAndStoredStringsSurviveGrowthAndEqualHashes) {
    CZovHandlerIdRef ids;
    std::vector<std::u16string> texts;
    for (int i = 0; i < 10000; ++i) {
        const std::u16string name = u"BV.DOP." + std::u16string(1, char16_t(u'A' + i % 26)) +
                                    std::u16string(1, char16_t(u'0' + i / 26 % 10)) +
                                    std::u16string(1, char16_t(0x100 + i / 260));
        texts.push_back(name + u"Ab");
        texts.push_back(name + u"BA");
    }
    std::vector<uint32_t> numbers;
    std::vector<const std::u16string*> stored;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i % 7 == 0) ids.NextNumericId();  // numbers given to no string sit between them
        numbers.push_back(ids.Lookup(texts[i]));
        stored.push_back(ids.FindIdString(numbers.back()));
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(ids.Lookup(texts[i]), numbers[i]);
        ASSERT_EQ(ids.FindIdString(numbers[i]), stored[i]);
        ASSERT_EQ(*stored[i], texts[i]);
        if (i > 0) {
            ASSERT_GT(numbers[i], numbers[i - 1]);
        }
    }
}

// Every text handed out goes into the pool once: equal texts, however they come, share one
// buffer, which outlives the registry as long as a holder keeps it.
TEST(HandlerIdRef, PooledTextsShareOneBuffer) {
    CZovODXText out1, out2, out3;
    {
        CZovHandlerIdRef ids;
        ids.SetAt(u"a value of some length", out1);
        const char16_t chars[] = u"a value of some length and more";
        ids.SetAt(chars, 22, out2);
        ids.PoolString(u"a value of some length", out3);
        EXPECT_EQ(out1, u"a value of some length");
        EXPECT_EQ(ids.GetPoolCount(), 1u);
        EXPECT_TRUE(out1.SharesBufferWith(out2));
        EXPECT_TRUE(out1.SharesBufferWith(out3));
        EXPECT_EQ(out2.data(), ids.Pool(out3).data());
        EXPECT_EQ(ids.GetPoolCount(), 1u);

        EXPECT_EQ(&ids.Pool(u"SHORT_NAME"), &ids.Pool(std::u16string(u"SHORT_NAME")));
        EXPECT_FALSE(ids.Pool(u"other").SharesBufferWith(ids.Pool(u"SHORT_NAME")));
        EXPECT_EQ(ids.GetPoolCount(), 3u);

        // A plain string receives a copy of its own.
        std::u16string plain;
        ids.SetAt(u"SHORT_NAME", plain);
        EXPECT_EQ(plain, u"SHORT_NAME");
        EXPECT_NE(plain.data(), ids.Pool(u"SHORT_NAME").data());

        // The empty text pools too.
        CZovODXText empty = u"preset";
        ids.SetAt(u"", empty);
        EXPECT_TRUE(empty.empty());
        empty = u"preset";
        ids.SetAt(nullptr, 0, empty);
        EXPECT_TRUE(empty.empty());
        EXPECT_EQ(&ids.Pool(u""), &ids.Pool(std::u16string_view()));
        EXPECT_EQ(ids.GetPoolCount(), 4u);
    }
    EXPECT_EQ(out3, u"a value of some length");
    EXPECT_TRUE(out1.SharesBufferWith(out3));
}

TEST(HandlerIdRef, LayerListsKeepFinishingOrderPerKind) {
    CZovHandlerIdRef ids;
    ids.AddBaseVariantId(7);
    ids.AddProtocolId(3);
    ids.AddBaseVariantId(2);
    ids.AddEcuVariantId(9);
    ids.AddEcuSharedDataId(4);
    ids.AddFunctionalGroupId(5);
    ids.AddEcuVariantId(1);
    EXPECT_EQ(ToVector(ids.GetBaseVariantIds()), (std::vector<uint32_t>{7, 2}));
    EXPECT_EQ(ToVector(ids.GetProtocolIds()), (std::vector<uint32_t>{3}));
    EXPECT_EQ(ToVector(ids.GetEcuVariantIds()), (std::vector<uint32_t>{9, 1}));
    EXPECT_EQ(ToVector(ids.GetEcuSharedDataIds()), (std::vector<uint32_t>{4}));
    EXPECT_EQ(ToVector(ids.GetFunctionalGroupIds()), (std::vector<uint32_t>{5}));
}

}  // namespace
