// Stream levels of the comparam manager and the comparam collection, and what they are after reading.

#include "ComparamTestSupport.h"

#include "../OdxTestElements.h"

#include "ZovKVTOdxReader/ZovODXObjectNotFoundException.h"

#include <gtest/gtest.h>

namespace {

using namespace ComparamTest;

TEST(ComparamCollection, GoldenBytesReadBackAndResolve) {
    Project project;
    auto spec = project.Spec(u"S", {{u"A", u"1"}, {u"B.TIMEOUT.X", u"2"}, {u"C", std::nullopt}});
    project.Register(spec);
    auto protocol = project.MakeProtocol(u"P", spec);
    auto service = project.MakeService(u"Svc", u"S_SVC");
    Project::SetServices(*protocol, {service});
    ASSERT_EQ(project.Inherit(*protocol), 0u);
    const CZovODXComparamCollection& collection = *service->GetComparamCollection();
    ASSERT_EQ(collection.GetParamCount(), 2u);
    const uint32_t a = collection.GetParamByIndex(0)->getNumericId();
    const uint32_t c = collection.GetParamByIndex(1)->getNumericId();
    EXPECT_NE(a, c);

    CZovODXStringTableBin strings;
    const std::vector<uint8_t> bytes = WriteTagged(strings, collection);
    ByteWriter w;
    w.U32(0x14);
    w.U32(1);
    w.U64(2);
    w.U32(a);
    w.U32(c);
    w.U32(1);
    EXPECT_EQ(bytes, w.Data());

    bool atEnd = false;
    auto back = ReadTagged<CZovODXComparamCollection>(strings, bytes, &atEnd);
    ASSERT_TRUE(back);
    EXPECT_TRUE(atEnd);
    EXPECT_EQ(back->GetParamCount(), 2u);
    EXPECT_FALSE(back->GetParamByIndex(0));  // until PostProcess

    // The parameters enter the element table under their numbers.
    CZovODXElementTable table(ZOV_ODX_ELEMENT_TABLE_BUCKETS);
    uint32_t failure = 0;
    EXPECT_THROW(back->PostProcess(table, failure), CZovODXObjectNotFoundException);
    collection.GetParamByIndex(0)->ResolveNumericId(table);
    collection.GetParamByIndex(1)->ResolveNumericId(table);
    back->PostProcess(table, failure);
    EXPECT_EQ(back->GetParamByIndex(0).Get(), collection.GetParamByIndex(0).Get());
    EXPECT_EQ(back->GetParamByIndex(1).Get(), collection.GetParamByIndex(1).Get());
    // A number that names another kind of element is refused.
    OdxTest::CElement other(u"O", u"", u"ID_O", a);
    other.ResolveNumericId(table);
    EXPECT_THROW(back->PostProcess(table, failure), CZovODXObjectNotFoundException);
}

// A service that a further chapter holds again reads its collection in place: what was handed out
// of the collection stays valid, and a stream without a collection leaves it as it was.
TEST(ComparamCollection, AServiceReadAgainKeepsItsCollectionObject) {
    Project project;
    auto spec = project.Spec(u"S", {{u"A", u"1"}, {u"C", u"3"}});
    project.Register(spec);
    auto protocol = project.MakeProtocol(u"P", spec);
    auto service = project.MakeService(u"Svc", u"S_SVC");
    Project::SetServices(*protocol, {service});
    ASSERT_EQ(project.Inherit(*protocol), 0u);
    auto plain = project.MakeService(u"Plain", u"S_PLAIN");  // never built: no collection

    CZovODXStringTableBin strings;
    const std::vector<uint8_t> withCollection = WriteTagged(strings, *service);
    const std::vector<uint8_t> withoutCollection = WriteTagged(strings, *plain);
    CPtrOwn<CZovODXService> slot;
    Chapter first(strings, withCollection);
    first.storage.ReadOwned(slot);
    ASSERT_TRUE(slot);
    const CZovODXComparamCollection* collection = slot->GetComparamCollection().Get();
    ASSERT_NE(collection, nullptr);

    Chapter again(strings, withCollection);
    again.storage.ReadOwned(slot);
    EXPECT_TRUE(again.AtEnd());
    EXPECT_EQ(slot->GetComparamCollection().Get(), collection);
    EXPECT_EQ(collection->GetParamCount(), 2u);

    Chapter without(strings, withoutCollection);
    without.storage.ReadOwned(slot);
    EXPECT_TRUE(without.AtEnd());
    EXPECT_EQ(slot->GetShortName(), u"Plain");
    EXPECT_EQ(slot->GetComparamCollection().Get(), collection);
}

TEST(ComparamManager, GoldenBytesAndIndexesStartEmptyAfterReading) {
    Project project;
    CZovODXComparamManager manager;
    auto spec = project.Spec(u"S", {{u"A", u"1"}});
    manager.AddComparamSpec(spec, project.handler);
    const std::u16string two = u"2";
    CZovODXComparam* source = spec->GetComparamByIndex(0).Get();
    CZovODXComparam* copy = manager.GetComparam(u"A", &two, source, project.handler).Get();
    CZovODXComparamToValue* param = manager.GetValue(copy, project.handler).Get();
    ASSERT_NE(param, nullptr);

    CZovODXStringTableBin strings;
    const std::vector<uint8_t> bytes = WriteTagged(strings, manager);
    // The manager's part: version, the copies (count, then class id and object each), the parameters
    // the same, then the base level. The objects' own levels are checked by their own tests.
    CZovODXStringTableBin check;
    ByteWriter w;
    w.U32(0x1d1);
    w.U32(1);
    w.U64(1);
    {
        Chapter one(check);
        one.storage.Write(static_cast<const Zov::Storage::IStorable*>(copy));
        w.Bytes(one.Bytes());
    }
    w.U64(2);
    for (uint32_t i = 0; i < 2; ++i) {
        // The spec comparam's parameter was made first, at registration.
        CZovODXComparam* of = i == 0 ? source : copy;
        Chapter one(check);
        one.storage.Write(static_cast<const Zov::Storage::IStorable*>(manager.GetValue(of, project.handler).Get()));
        w.Bytes(one.Bytes());
    }
    w.U32(1);
    EXPECT_EQ(bytes, w.Data());
    EXPECT_EQ(manager.GetValueCount(), 2u);

    bool atEnd = false;
    auto back = ReadTagged<CZovODXComparamManager>(strings, bytes, &atEnd);
    ASSERT_TRUE(back);
    EXPECT_TRUE(atEnd);
    EXPECT_EQ(back->GetComparamCopyCount(), 1u);
    EXPECT_EQ(back->GetValueCount(), 2u);
    // The indexes are not stored: the same pair makes a further copy.
    EXPECT_NE(back->GetComparam(u"A", &two, source, project.handler).Get(), nullptr);
    EXPECT_EQ(back->GetComparamCopyCount(), 2u);
}

TEST(ComparamManager, EmptyListEntriesReadBackAsEmpty) {
    CZovODXStringTableBin strings;
    ByteWriter w;
    w.U32(0x1d1);
    w.U32(1);
    w.U64(2);
    w.U32(0);
    w.U32(0);
    w.U64(0);
    w.U32(1);
    bool atEnd = false;
    auto back = ReadTagged<CZovODXComparamManager>(strings, w.Take(), &atEnd);
    ASSERT_TRUE(back);
    EXPECT_TRUE(atEnd);
    EXPECT_EQ(back->GetComparamCopyCount(), 2u);
    EXPECT_EQ(back->GetValueCount(), 0u);
}

}  // namespace
