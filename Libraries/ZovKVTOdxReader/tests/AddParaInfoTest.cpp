#include "OdxValueDescTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace ValueDescTest;
using Zov::Platform::ByteWriter;

TEST(AddParaInfo, EntryTakesAHolderTypeOnlyWhileUntyped) {
    CZovODXAddParaInfo entry;
    EXPECT_EQ(entry.GetDataType(), DATATYPE_NONE);
    EXPECT_EQ(entry.GetName(), u"");
    entry.OverwriteDataType(DATATYPE_A_UNICODE2STRING);
    EXPECT_EQ(entry.GetDataType(), DATATYPE_A_UNICODE2STRING);
    entry.OverwriteDataType(DATATYPE_A_UINT32);
    EXPECT_EQ(entry.GetDataType(), DATATYPE_A_UNICODE2STRING);

    auto collection = MakeCollection(u"PI", {MakeInfo(u"a", u"1"), MakeInfo(u"b", u"2", DATATYPE_A_FLOAT32)});
    collection->OverwriteDataType(DATATYPE_A_UNICODE2STRING);
    EXPECT_EQ(collection->GetAddParaInfoByIndex(0)->GetDataType(), DATATYPE_A_UNICODE2STRING);
    EXPECT_EQ(collection->GetAddParaInfoByIndex(1)->GetDataType(), DATATYPE_A_FLOAT32);
}

TEST(AddParaInfo, LookupByNameIsExactAndTheLaterEntryWins) {
    auto collection = MakeCollection(u"PI", {MakeInfo(u"Speed", u"first"), MakeInfo(u"Other", u"x"),
                                             MakeInfo(u"Speed", u"second")});
    EXPECT_EQ(collection->GetAddParaInfoCount(), 3u);
    ASSERT_TRUE(collection->GetAddParaInfoByName(u"Speed"));
    EXPECT_EQ(collection->GetAddParaInfoByName(u"Speed")->GetValue(), u"second");
    EXPECT_FALSE(collection->GetAddParaInfoByName(u"speed"));
    EXPECT_FALSE(collection->GetAddParaInfoByName(u""));
    EXPECT_FALSE(collection->GetAddParaInfoByIndex(3));
}

TEST(AddParaInfo, CollectionGoldenBytesAndIndexAfterReading) {
    CZovODXStringTableBin strings;
    auto collection = MakeCollection(u"PI", {MakeInfo(u"n", u"v", DATATYPE_A_INT32), MakeInfo(u"n", u"w")});
    const std::vector<uint8_t> bytes = WriteTagged(strings, *collection);
    ByteWriter w;
    w.U32(0x21);
    w.U32(1);
    w.U32(1);  // "PI"
    Count(w, 2);
    w.U32(0x11);
    w.U32(1);
    w.I32(0);  // A_INT32
    w.U32(2);  // "n"
    w.U32(3);  // "v"
    w.U32(1);
    w.U32(0x11);
    w.U32(1);
    w.I32(-1);
    w.U32(2);
    w.U32(4);  // "w"
    w.U32(1);
    w.U32(1);
    EXPECT_EQ(bytes, w.Data());

    auto back = ReadTagged<CZovODXAddParaInfoCollection>(strings, bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetName(), u"PI");
    EXPECT_EQ(back->GetAddParaInfoCount(), 2u);
    ASSERT_TRUE(back->GetAddParaInfoByName(u"n"));
    EXPECT_EQ(back->GetAddParaInfoByName(u"n")->GetValue(), u"w");
    EXPECT_EQ(back->GetAddParaInfoByIndex(0)->GetDataType(), DATATYPE_A_INT32);
}

TEST(AddParaInfo, ContainerWithoutCollectionsHasNoHolder) {
    CZovODXStringTableBin strings;
    AddParaInfoCollectionContainer never;
    never.finalizeLoading();
    EXPECT_EQ(never.GetParaInfoCollectionCount(), 0u);
    EXPECT_FALSE(never.GetParaInfoCollectionByIndex(0));
    EXPECT_FALSE(never.GetParaInfoCollectionByName(u"PI"));
    Chapter out(strings);
    never.WriteObject(out.storage);
    EXPECT_EQ(out.Bytes(), (std::vector<uint8_t>{1, 0, 0, 0, 0}));

    // Collections finished earlier go when a later load finishes with none.
    AddParaInfoCollectionContainer emptied;
    emptied.addCollection(MakeCollection(u"PI", {}));
    emptied.finalizeLoading();
    EXPECT_EQ(emptied.GetParaInfoCollectionCount(), 1u);
    emptied.finalizeLoading();
    EXPECT_EQ(emptied.GetParaInfoCollectionCount(), 0u);
}

TEST(AddParaInfo, ContainerGoldenBytesRoundTripAndLookups) {
    CZovODXStringTableBin strings;
    AddParaInfoCollectionContainer container;
    container.addCollection(MakeCollection(u"A", {MakeInfo(u"x", u"1")}));
    container.addCollection(MakeCollection(u"B", {}));
    EXPECT_EQ(container.GetParaInfoCollectionCount(), 0u);  // still pending
    container.finalizeLoading();
    ASSERT_EQ(container.GetParaInfoCollectionCount(), 2u);
    EXPECT_EQ(container.GetParaInfoCollectionByName(u"B").Get(), container.GetParaInfoCollectionByIndex(1).Get());
    EXPECT_FALSE(container.GetParaInfoCollectionByName(u"b"));
    EXPECT_FALSE(container.GetParaInfoCollectionByIndex(2));

    Chapter out(strings);
    container.WriteObject(out.storage);
    ByteWriter w;
    w.U32(1);
    w.U8(1);  // holder present
    Count(w, 2);
    w.U32(0x21);
    w.U32(1);
    w.U32(1);  // "A"
    Count(w, 1);
    w.U32(0x11);
    w.U32(1);
    w.I32(-1);
    w.U32(2);  // "x"
    w.U32(3);  // "1"
    w.U32(1);
    w.U32(1);
    w.U32(0x21);
    w.U32(1);
    w.U32(4);  // "B"
    Count(w, 0);
    w.U32(1);
    EXPECT_EQ(out.Bytes(), w.Data());

    Chapter in(strings, out.Bytes());
    AddParaInfoCollectionContainer back;
    back.ReadObject(in.storage);
    EXPECT_TRUE(in.AtEnd());
    ASSERT_EQ(back.GetParaInfoCollectionCount(), 2u);
    ASSERT_TRUE(back.GetParaInfoCollectionByName(u"A"));
    EXPECT_EQ(back.GetParaInfoCollectionByName(u"A")->GetAddParaInfoByName(u"x")->GetValue(), u"1");

    back.OverwriteDataType(DATATYPE_A_UNICODE2STRING);
    EXPECT_EQ(back.GetParaInfoCollectionByIndex(0)->GetAddParaInfoByIndex(0)->GetDataType(), DATATYPE_A_UNICODE2STRING);
}

// A damaged container may store an entry as class id 0: it keeps its place, while the name
// indexes and the data typing pass over it.
TEST(AddParaInfo, EntriesStoredEmptyKeepTheirPlaceAndAreSkipped) {
    CZovODXStringTableBin strings;
    const uint32_t name = strings.GetIndex(u"x");
    ByteWriter w;
    w.U32(1);
    w.U8(1);  // holder present
    Count(w, 2);
    w.U32(0);  // an empty collection entry
    w.U32(0x21);
    w.U32(1);
    w.U32(name);  // collection "x"
    Count(w, 2);
    w.U32(0);  // an empty info entry
    w.U32(0x11);
    w.U32(1);
    w.I32(-1);
    w.U32(name);
    w.U32(name);
    w.U32(1);
    w.U32(1);
    Chapter in(strings, w.Take());
    AddParaInfoCollectionContainer back;
    back.ReadObject(in.storage);
    EXPECT_TRUE(in.AtEnd());
    ASSERT_EQ(back.GetParaInfoCollectionCount(), 2u);
    EXPECT_FALSE(back.GetParaInfoCollectionByIndex(0));
    const auto collection = back.GetParaInfoCollectionByName(u"x");
    ASSERT_TRUE(collection);
    EXPECT_EQ(collection->GetAddParaInfoCount(), 2u);
    EXPECT_FALSE(collection->GetAddParaInfoByIndex(0));
    back.OverwriteDataType(DATATYPE_A_UNICODE2STRING);
    ASSERT_TRUE(collection->GetAddParaInfoByName(u"x"));
    EXPECT_EQ(collection->GetAddParaInfoByName(u"x")->GetDataType(), DATATYPE_A_UNICODE2STRING);
}

TEST(AddParaInfo, ReadingAStreamWithoutHolderKeepsTheCollections) {
    CZovODXStringTableBin strings;
    AddParaInfoCollectionContainer container;
    container.addCollection(MakeCollection(u"A", {}));
    container.finalizeLoading();
    Chapter in(strings, {1, 0, 0, 0, 0});
    container.ReadObject(in.storage);
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(container.GetParaInfoCollectionCount(), 1u);
}

TEST(AddParaInfo, CopiesShareFinishedCollectionsButNotPendingOnes) {
    AddParaInfoCollectionContainer source;
    source.addCollection(MakeCollection(u"A", {}));
    source.finalizeLoading();
    source.addCollection(MakeCollection(u"B", {}));
    AddParaInfoCollectionContainer copy(source);
    EXPECT_EQ(copy.GetParaInfoCollectionByIndex(0).Get(), source.GetParaInfoCollectionByIndex(0).Get());
    copy.finalizeLoading();  // the copy has nothing pending: it ends without collections
    EXPECT_EQ(copy.GetParaInfoCollectionCount(), 0u);
    source.finalizeLoading();
    ASSERT_EQ(source.GetParaInfoCollectionCount(), 1u);
    EXPECT_EQ(source.GetParaInfoCollectionByIndex(0)->GetName(), u"B");
}

}  // namespace
