/*
 * Tests the base class of the diagnostic layers through a small concrete subclass: its empty
 * answers, its short-name tables and its stored form in versions 1 to 3. A layer stores its DOPs
 * in full but its short-name tables as numbers. Reading back therefore takes two steps: the
 * storage builds the objects, then LayerLoadChapter enters them into an element table and
 * post-processes them, which fills the short-name tables. Write marks select a partial form with
 * some of the DOPs and just the layer's identity; a later complete read into the same layer object
 * fills in the rest.
 */
#include "OdxDopTestSupport.h"

#include "ZovKVTOdxReader/ZovODXDiagLayer.h"
#include "ZovKVTOdxReader/ZovODXElementIdNotFoundException.h"

#include "ZovODXOwnedLists.h"

#include "Zov/Storage/ArchiveException.h"

#include <gtest/gtest.h>

#include <vector>


namespace {

using namespace ValueDescTest;
using Access = ZovODXModelTestAccess;
using Zov::Platform::ByteWriter;
using Zov::Storage::CArchiveException;

// A concrete layer kind for the tests.
class CDiagLayerTestLayer : public CZovODXDiagLayer {
public:
    // Borrowing the base variant's class id makes a written test layer start with 0x150d1, the id
    // that CLayerResolver turns back into this class.
    uint32_t GetClassId() const override { return ZovODXClassId::CZovODXBaseVariant; }
    using CZovODXDiagLayer::Finalize;
    using CZovODXDiagLayer::getDopSNTable;
    using CZovODXDiagLayer::InsertOrReplace;
    using CZovODXDiagLayer::setDops;
    using CZovODXDiagLayer::setUnitSpec;
};

// Makes a stored base variant come back as the test layer, and leaves other ids, such as those of
// DOPs and unit specs, to the normal resolver. The caller takes ownership of the new object.
class CLayerResolver : public CZovODXStorageResolver {
public:
    Zov::Storage::IStorable* Create(uint32_t classId) override {
        if (classId == ZovODXClassId::CZovODXBaseVariant) return new CDiagLayerTestLayer();
        return CZovODXStorageResolver::Create(classId);
    }
};

// One in-memory file with the storage on top of it. Without bytes it serves for writing, with
// bytes for reading. The string table is passed in because the reader must use the one the writer
// filled, or the string indices would not match.
struct LayerChapter {
    explicit LayerChapter(CZovODXStringTableBin& strings, std::vector<uint8_t> bytes = {})
        : file(std::move(bytes)), storage(&file, &resolver, &strings) {}
    // Catches a reader that leaves bytes unread, which comparing the resulting objects alone could
    // miss.
    bool AtEnd() const { return file.Position() == file.Bytes().size(); }
    // The storage is given pointers to the file and the resolver, so both are declared before it:
    // they are built first and destroyed last.
    Zov::Storage::Testing::CMemoryFile file;
    CLayerResolver resolver;
    CZovODXStorage2 storage;
};

// The id is derived from the name, so LayerDop(u"D", 11) has the id ID_D. The byte tests count on
// this when they number the strings.
CPtrOwn<CZovODXDopBase> LayerDop(const std::u16string& shortName, uint32_t numericId) {
    auto* dop = new CZovODXDataObjectProp();
    Access::Identify(*dop, shortName, u"ID_" + shortName, numericId);
    return CPtrOwn<CZovODXDopBase>(dop);
}

void LayerSetDops(CDiagLayerTestLayer& layer, std::initializer_list<CPtrOwn<CZovODXDopBase>> dops) {
    IZovODXDopContainer::DopList list;
    for (const auto& d : dops) list.AddTail(d);
    layer.setDops(list);
}

// Enters every object a chapter read into an element table and post-processes it, as the
// binary loader does.
void LayerLoadChapter(CZovODXStorage2& storage, CZovODXElementTable& table) {
    // Entering and post-processing are separate passes because an object may refer to one that was
    // read after it; in a single pass that number would not be in the table yet.
    for (auto& object : storage.GetReadObjects())
        if (auto* e = dynamic_cast<CZovODXElementId*>(object.Get())) e->ResolveNumericId(table);
    uint32_t failure = 0;
    for (auto& object : storage.GetReadObjects())
        if (auto* p = dynamic_cast<IZovODXPostProcessable*>(object.Get())) p->PostProcess(table, failure);
}

// Names and id are given as string-table indices; numericId is the element's own number, written
// as it is.
void LayerElementLevel(ByteWriter& w, uint32_t shortName, uint32_t longName, uint32_t id, uint32_t numericId) {
    w.U32(1);
    w.U32(shortName);
    w.U32(longName);
    w.U32(id);
    w.U32(numericId);
    w.U32(1);
}

// A DATA-OBJECT-PROP without parts: class id and levels.
void PlainDopBytes(ByteWriter& w, uint32_t shortName, uint32_t longName, uint32_t id, uint32_t numericId) {
    w.U32(0x260d1);
    w.U32(1);
    for (int i = 0; i < 5; ++i) w.U32(0);
    w.U32(1);
    LayerElementLevel(w, shortName, longName, id, numericId);
}

TEST(DiagLayer, EmptyLayerAnswersEmpty) {
    CDiagLayerTestLayer layer;
    EXPECT_EQ(CZovODXDiagLayer::CLASS_ID, 0x50d1u);
    EXPECT_EQ(layer.GetServiceCount(), 0u);
    EXPECT_FALSE(layer.GetServiceByIndex(0));
    EXPECT_FALSE(layer.GetServiceBySN(u"S"));
    EXPECT_EQ(layer.GetServiceRefCount(), 0u);
    EXPECT_FALSE(layer.GetServiceRefByIndex(0));
    EXPECT_FALSE(layer.GetDopBySN(u"D"));
    // The handle starts out filled on purpose: a failed lookup must return 0 and also clear it, so
    // that a caller cannot go on with an old DOP.
    auto stale = LayerDop(u"Z", 99);
    CPtrUse<CZovODXDopBase> dop(stale.Get());
    EXPECT_EQ(layer.GetDopBySN(u"D", dop), 0);
    EXPECT_FALSE(dop);
    EXPECT_FALSE(layer.GetUnitGroupBySN(u"U"));
    EXPECT_EQ(layer.GetImportRefCount(), 0ul);
    EXPECT_FALSE(layer.GetImportRefIdByIndex(0));
    EXPECT_EQ(layer.GetParentRefCount(), 0ul);
    EXPECT_FALSE(layer.GetParentRefIdByIndex(0));
    EXPECT_EQ(layer.GetGlobalNegResponseCount(), 0ul);
    EXPECT_FALSE(layer.GetGlobalNegResponseByIndex(0));
    EXPECT_EQ(layer.GetDataObjectPropCount(), 0ul);
    EXPECT_FALSE(layer.GetDataObjectPropByIndex(0));
    EXPECT_FALSE(layer.GetUnitSpec());
    EXPECT_EQ(layer.GetContainer(), nullptr);
    // The abstract layer is never created by the resolver.
    CZovODXStorageResolver resolver;
    EXPECT_EQ(resolver.Create(0x50d1), nullptr);
}

TEST(DiagLayer, ShortNameLookupIsExactAndTheLastInsertedWins) {
    CDiagLayerTestLayer layer;
    auto first = LayerDop(u"Speed", 1);
    auto second = LayerDop(u"Speed", 2);
    auto other = LayerDop(u"speed", 3);
    // The key is the DOP's own short name, compared by exact case. The third insert therefore
    // replaces the first entry and leaves the lower-case one alone.
    CDiagLayerTestLayer::InsertOrReplace(layer.getDopSNTable(), first.Get());
    CDiagLayerTestLayer::InsertOrReplace(layer.getDopSNTable(), other.Get());
    CDiagLayerTestLayer::InsertOrReplace(layer.getDopSNTable(), second.Get());
    EXPECT_EQ(layer.GetDopBySN(u"Speed").Get(), second.Get());
    EXPECT_EQ(layer.GetDopBySN(u"speed").Get(), other.Get());
    EXPECT_FALSE(layer.GetDopBySN(u"SPEED"));
    EXPECT_FALSE(layer.GetDopBySN(u"Speed "));
    CPtrUse<CZovODXDopBase> found;
    EXPECT_EQ(layer.GetDopBySN(u"Speed", found), 1);
    EXPECT_EQ(found.Get(), second.Get());
    // Three inserts leave two entries, because Speed was replaced and not added twice.
    EXPECT_EQ(layer.getDopSNTable().GetCount(), 2);
    // The replaced entry's key is the new DOP's own name: the first DOP may go.
    first.Reset();
    EXPECT_EQ(layer.GetDopBySN(u"Speed").Get(), second.Get());
}

TEST(DiagLayer, SettersReplaceTheWorkingListsInOrder) {
    CDiagLayerTestLayer layer;
    LayerSetDops(layer, {LayerDop(u"A", 1), LayerDop(u"B", 2)});
    LayerSetDops(layer, {LayerDop(u"C", 3), LayerDop(u"D", 4), LayerDop(u"E", 5)});
    // The second call replaces the list instead of appending, so three DOPs remain and not five.
    // Index 3 is past the end and gives an empty handle.
    ASSERT_EQ(layer.GetDataObjectPropCount(), 3ul);
    EXPECT_EQ(layer.GetDataObjectPropByIndex(0)->GetShortName(), u"C");
    EXPECT_EQ(layer.GetDataObjectPropByIndex(2)->GetShortName(), u"E");
    EXPECT_FALSE(layer.GetDataObjectPropByIndex(3));
    // Only PostProcess of read ids (or the inheritance step) fills the short-name table.
    EXPECT_FALSE(layer.GetDopBySN(u"C"));
}

TEST(DiagLayer, Version3GoldenBytesOfACompleteLayer) {
    CZovODXStringTableBin strings;
    CDiagLayerTestLayer layer;
    Access::Identify(layer, u"BV", u"ID_BV", 10);
    auto dop = LayerDop(u"D", 11);
    LayerSetDops(layer, {dop});
    // The table is filled by hand because setDops does not touch it; otherwise its stored count
    // would be 0.
    CDiagLayerTestLayer::InsertOrReplace(layer.getDopSNTable(), dop.Get());

    LayerChapter out(strings);
    out.storage.Write(static_cast<const Zov::Storage::IStorable*>(&layer));
    ByteWriter w;
    w.U32(0x150d1);
    w.U32(3);
    for (int i = 0; i < 5; ++i) w.U64(0);  // services, requests, pos., neg., global neg. responses
    w.U64(1);
    // The DOPs are written before the layer's own names, so their strings come first: D, the empty
    // long name and ID_D are 1, 2 and 3. The layer then adds BV as 4 and ID_BV as 5 and reuses 2
    // for its empty long name.
    PlainDopBytes(w, 1, 2, 3, 11);  // "D", "", "ID_D"
    w.U64(0);  // tables
    w.U32(0);  // no unit spec
    w.U64(1);  // DOP short-name table
    // The table stores just the DOP's number, as the DOP itself already stands in the list above.
    // That is why lookup by name has to wait for PostProcess.
    w.U32(11);
    w.U64(0);  // service short-name table
    w.U8(1);  // complete
    w.U64(0); w.U64(0); w.U64(0);  // comparam, import, parent refs
    w.U64(0);  // visible global negative responses
    w.U64(0);  // unit-group short-name table
    LayerElementLevel(w, 4, 2, 5, 10);  // "BV", "", "ID_BV"
    w.U32(1);  // additional parameter info part
    w.U8(0);
    EXPECT_EQ(out.file.Bytes(), w.Data());

    LayerChapter in(strings, out.file.Bytes());
    CPtrOwn<CZovODXDiagLayer> back;
    in.storage.ReadOwned(back);
    ASSERT_TRUE(back);
    EXPECT_TRUE(in.AtEnd());
    // A layer read in its complete form is registered with the storage; the partial form is not,
    // as a later test shows.
    ASSERT_EQ(in.storage.GetRegisteredElements().GetCount(), 1);
    EXPECT_EQ(in.storage.GetRegisteredElements().GetHead(), back.Get());
    EXPECT_FALSE(back->GetDopBySN(u"D"));  // until PostProcess
    CZovODXElementTable table(101);
    LayerLoadChapter(in.storage, table);
    ASSERT_EQ(back->GetDataObjectPropCount(), 1ul);
    // The number must lead back to the DOP in the layer's list, not to a second copy.
    EXPECT_EQ(back->GetDopBySN(u"D").Get(), back->GetDataObjectPropByIndex(0).Get());
    EXPECT_EQ(back->GetID(), u"ID_BV");
    EXPECT_FALSE(back->GetUnitSpec());
}

TEST(DiagLayer, UnitSpecAndUnitGroupTableRoundTrip) {
    CZovODXStringTableBin strings;
    CDiagLayerTestLayer layer;
    Access::Identify(layer, u"BV", u"ID_BV", 10);
    auto* group = new UnitGroup();
    group->Identify(u"UG", u"ID_UG", 20);
    auto* spec = new UnitSpec();
    // Ownership passes from the group to the list, then to the spec and on to the layer. The raw
    // group pointer stays valid for the table insert because the layer keeps the chain alive.
    CZovODXUnitSpec::OwnedList<CZovODXUnitGroup> groups;
    groups.AddTail(CPtrOwn<CZovODXUnitGroup>(group));
    spec->setUnitGroups(groups);
    layer.setUnitSpec(CPtrOwn<CZovODXUnitSpec>(spec));
    CDiagLayerTestLayer::InsertOrReplace(Access::UnitGroupTable(layer), static_cast<CZovODXUnitGroup*>(group));

    LayerChapter out(strings);
    out.storage.Write(static_cast<const Zov::Storage::IStorable*>(&layer));
    LayerChapter in(strings, out.file.Bytes());
    CPtrOwn<CZovODXDiagLayer> back;
    in.storage.ReadOwned(back);
    ASSERT_TRUE(back);
    EXPECT_TRUE(in.AtEnd());
    CZovODXElementTable table(101);
    // The group is stored inside the unit spec and the table holds its number. The name lookup
    // succeeds only because the group was entered into the element table before the layer is
    // post-processed.
    LayerLoadChapter(in.storage, table);
    ASSERT_TRUE(back->GetUnitSpec());
    ASSERT_TRUE(back->GetUnitGroupBySN(u"UG"));
    EXPECT_EQ(back->GetUnitGroupBySN(u"UG")->GetID(), u"ID_UG");
    EXPECT_FALSE(back->GetUnitGroupBySN(u"ug"));
}

// Reading the older forms by hand: version 1 carries service refs and no tables, version 2 neither.
TEST(DiagLayer, ReadsVersions1To3) {
    CZovODXStringTableBin strings;
    // The strings are entered up front so that the hand-written bytes can refer to valid indices.
    const uint32_t sn = strings.GetIndex(u"OLD");
    const uint32_t empty = strings.GetIndex(u"");
    const uint32_t id = strings.GetIndex(u"ID_OLD");
    for (uint32_t version : {1u, 2u, 3u}) {
        ByteWriter w;
        w.U32(0x150d1);
        w.U32(version);
        // The five service, request and response lists and the DOP list, all empty; these six are
        // common to the three versions.
        for (int i = 0; i < 6; ++i) w.U64(0);
        if (version > 2) w.U64(0);  // tables
        w.U32(0);
        w.U64(0);
        w.U64(0);
        w.U8(1);
        w.U64(0); w.U64(0); w.U64(0);
        if (version < 2) {
            // The service refs stand between the parent refs and the visible global negative
            // responses. A reader that missed them in version 1 would take their count for that of
            // the next list.
            w.U64(2);  // service refs
            w.U32(70);
            w.U32(71);
        }
        w.U64(0);
        w.U64(0);
        LayerElementLevel(w, sn, empty, id, 9);
        w.U32(1);
        w.U8(0);
        LayerChapter in(strings, w.Data());
        CPtrOwn<CZovODXDiagLayer> back;
        in.storage.ReadOwned(back);
        ASSERT_TRUE(back) << version;
        EXPECT_TRUE(in.AtEnd()) << version;
        EXPECT_EQ(back->GetID(), u"ID_OLD");
        // The refs are counted as soon as they are read, before anything has been resolved.
        EXPECT_EQ(back->GetServiceRefCount(), version < 2 ? 2u : 0u) << version;
        if (version < 2) {
            // No service of those numbers is in the table.
            CZovODXElementTable table(101);
            uint32_t failure = 0;
            // A service ref without a target is an error, unlike an unusable number in a
            // short-name table, which is skipped.
            EXPECT_THROW(back->PostProcess(table, failure), CZovODXElementIdNotFoundException);
        }
    }
}

// Three DOPs; the write marks admit the first and the last, and the layer only with flag 0.
class DiagLayerMarksTest : public ::testing::Test {
protected:
    // The DOPs go into both the list and the short-name table, so the partial form can be checked
    // for how it treats a DOP without a mark in each of them.
    void SetUp() override {
        Access::Identify(layer, u"EV", u"ID_EV", 10);
        dops[0] = LayerDop(u"D0", 11);
        dops[1] = LayerDop(u"D1", 12);
        dops[2] = LayerDop(u"D2", 13);
        LayerSetDops(layer, {dops[0], dops[1], dops[2]});
        for (auto& d : dops) CDiagLayerTestLayer::InsertOrReplace(layer.getDopSNTable(), d.Get());
    }
    // Once marks are set, a DOP without one is left out, here D1. The layer's mark of 0 yields the
    // form that ends with its identity.
    std::vector<uint8_t> WritePartial() {
        LayerChapter out(strings);
        out.storage.SetMark(static_cast<const CZovODXDiagLayer*>(&layer), 0);
        out.storage.SetMark(dops[0].Get(), 1);
        out.storage.SetMark(dops[2].Get(), 1);
        out.storage.Write(static_cast<const Zov::Storage::IStorable*>(&layer));
        return out.file.Bytes();
    }
    // No marks are set in this new chapter, so everything is written. Both writers share the
    // fixture's string table, which keeps the indices of the two forms consistent.
    std::vector<uint8_t> WriteComplete() {
        LayerChapter out(strings);
        out.storage.Write(static_cast<const Zov::Storage::IStorable*>(&layer));
        return out.file.Bytes();
    }
    CZovODXStringTableBin strings;
    CDiagLayerTestLayer layer;
    CPtrOwn<CZovODXDopBase> dops[3];
};

TEST_F(DiagLayerMarksTest, PartialFormGoldenBytes) {
    const std::vector<uint8_t> bytes = WritePartial();
    ByteWriter w;
    w.U32(0x150d1);
    w.U32(3);
    for (int i = 0; i < 5; ++i) w.U64(0);
    // The count covers all three slots, and D1 leaves a 0 where its class id would stand. This
    // keeps D2 in the third slot, so that a later complete read can match the slots by position.
    w.U64(3);
    PlainDopBytes(w, 1, 2, 3, 11);
    w.U32(0);  // D1 not admitted
    PlainDopBytes(w, 4, 2, 5, 13);
    w.U64(0);
    w.U32(0);
    w.U64(2);  // only the admitted DOPs of the table, in its order
    // The table is written in bucket order, not insertion order, so the expected order of 11 and
    // 13 is worked out from the buckets. If both names share a bucket, 11 is expected first.
    const uint32_t bucket0 = layer.getDopSNTable().BucketOf(std::u16string_view(u"D0"));
    const uint32_t bucket2 = layer.getDopSNTable().BucketOf(std::u16string_view(u"D2"));
    if (bucket0 <= bucket2) { w.U32(11); w.U32(13); } else { w.U32(13); w.U32(11); }
    w.U64(0);
    // After a flag of 0 the ref lists, the visible global responses and the unit-group table are
    // missing, and so is the parameter info after the element level.
    w.U8(0);  // identity only
    LayerElementLevel(w, 6, 2, 7, 10);  // "EV", "", "ID_EV"
    EXPECT_EQ(bytes, w.Data());
}

TEST_F(DiagLayerMarksTest, ACompleteReadLaterFillsTheSlotsInPlace) {
    LayerChapter first(strings, WritePartial());
    CPtrOwn<CZovODXDiagLayer> back;
    first.storage.ReadOwned(back);
    ASSERT_TRUE(back);
    EXPECT_TRUE(first.AtEnd());
    EXPECT_EQ(first.storage.GetRegisteredElements().GetCount(), 0);  // not complete
    // Access by index skips the empty slot: three slots exist but two DOPs are counted, and index
    // 1 gives D2. After the complete read, index 1 gives D1.
    ASSERT_EQ(back->GetDataObjectPropCount(), 2ul);
    EXPECT_EQ(back->GetDataObjectPropByIndex(1)->GetShortName(), u"D2");
    EXPECT_EQ(Access::DopSlotCount(*back), 3);
    EXPECT_EQ(back->GetID(), u"ID_EV");
    // Kept to prove that the second read reuses these objects; code that already holds a pointer
    // to one of them must not lose it.
    CZovODXDopBase* d0 = back->GetDataObjectPropByIndex(0).Get();
    CZovODXDopBase* d2 = back->GetDataObjectPropByIndex(1).Get();

    LayerChapter second(strings, WriteComplete());
    second.storage.ReadOwned(back);  // the same layer object reads the complete form
    EXPECT_TRUE(second.AtEnd());
    EXPECT_EQ(second.storage.GetRegisteredElements().GetCount(), 1);
    ASSERT_EQ(back->GetDataObjectPropCount(), 3ul);
    EXPECT_EQ(back->GetDataObjectPropByIndex(0).Get(), d0);
    EXPECT_EQ(back->GetDataObjectPropByIndex(1)->GetShortName(), u"D1");
    EXPECT_EQ(back->GetDataObjectPropByIndex(2).Get(), d2);
    // The complete chapter re-read every object in place, so it names them all.
    CZovODXElementTable table(101);
    LayerLoadChapter(second.storage, table);
    EXPECT_EQ(back->GetDopBySN(u"D0").Get(), d0);
    EXPECT_EQ(back->GetDopBySN(u"D1").Get(), back->GetDataObjectPropByIndex(1).Get());
}

TEST(DiagLayer, PendingIdsOfAnotherKindAreSkipped) {
    CZovODXStringTableBin strings;
    CDiagLayerTestLayer layer;
    Access::Identify(layer, u"BV", u"ID_BV", 10);
    LayerChapter out(strings);
    out.storage.Write(static_cast<const Zov::Storage::IStorable*>(&layer));
    std::vector<uint8_t> bytes = out.file.Bytes();
    // Patch the (empty) DOP id list into one naming a unit and a missing element.
    ByteWriter w;
    // Rebuilt solely to measure where the DOP id list begins: two four-byte numbers, seven
    // eight-byte counts and the four-byte unit spec slot make 68 bytes.
    w.U32(0x150d1);
    w.U32(3);
    for (int i = 0; i < 7; ++i) w.U64(0);
    w.U32(0);
    const size_t listAt = w.Data().size();
    ByteWriter patched;
    for (size_t i = 0; i < listAt; ++i) patched.U8(bytes[i]);
    // The new count of 2 takes the place of the old zero count, and the two numbers add eight
    // bytes.
    patched.U64(2);
    patched.U32(30);  // a unit
    patched.U32(31);  // unknown
    // Copying resumes at 68 + 8 = 76, just past the old count, so the rest of the layer follows
    // unchanged.
    for (size_t i = listAt + 8; i < bytes.size(); ++i) patched.U8(bytes[i]);

    LayerChapter in(strings, patched.Data());
    CPtrOwn<CZovODXDiagLayer> back;
    in.storage.ReadOwned(back);
    ASSERT_TRUE(back);
    EXPECT_TRUE(in.AtEnd());
    Unit unit;
    unit.Identify(u"U", u"ID_U", 30);
    CZovODXElementTable table(101);
    unit.ResolveNumericId(table);
    uint32_t failure = 0;
    // Number 30 finds a unit and 31 finds nothing. Neither enters the DOP table, and
    // post-processing neither throws nor changes the failure value.
    back->PostProcess(table, failure);
    EXPECT_FALSE(back->GetDopBySN(u"U"));
    EXPECT_EQ(failure, 0u);
}

TEST(DiagLayer, AClassOfAnotherKindInAListIsAReaderError) {
    CZovODXStringTableBin strings;
    // One id belongs to a real class that is not a DOP, the other is 0xABCDEF; both must end in
    // the same archive exception.
    for (uint32_t wrong : {uint32_t(CZovODXUnit::CLASS_ID), 0xABCDEFu}) {
        ByteWriter w;
        w.U32(0x150d1);
        w.U32(3);
        for (int i = 0; i < 5; ++i) w.U64(0);
        w.U64(1);  // one DOP ...
        w.U32(wrong);  // ... stored as something else
        w.U32(1);
        // The bytes stop shortly after the wrong class id, as the read is expected to give up on
        // that entry.
        LayerChapter in(strings, w.Data());
        CPtrOwn<CZovODXDiagLayer> back;
        EXPECT_THROW(in.storage.ReadOwned(back), CArchiveException) << std::hex << wrong;
    }
}

TEST(DiagLayer, FinalizeOnALayerWithoutComparamRefsKeepsEverythingElse) {
    CDiagLayerTestLayer layer;
    LayerSetDops(layer, {LayerDop(u"A", 1)});
    // With no comparam refs to drop, Finalize must leave the DOP list as it was.
    layer.Finalize();
    EXPECT_EQ(layer.GetDataObjectPropCount(), 1ul);
}

}  // namespace
