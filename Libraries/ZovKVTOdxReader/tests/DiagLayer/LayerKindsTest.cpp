/*
 * Checks the stream form and the reference handling of the five diagnostic layer kinds. Each
 * golden test writes a layer, compares the bytes with a hand-built record and reads them back
 * through the class id. In these records the kind's own fields come first and the common layer
 * level follows. References to other elements are stored as numeric ids, so they work only after
 * the targets are entered in an element table and PostProcess has run. ECU variant patterns are
 * instead stored inside their variant, and write marks can leave some of them out.
 */
#include "OdxServiceTestSupport.h"

#include "ZovKVTOdxReader/ZovODXComparamSpec.h"
#include "ZovKVTOdxReader/ZovODXElementIdNotFoundException.h"
#include "ZovKVTOdxReader/ZovODXObjectNotFoundException.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace ServiceTest;
using Access = ZovODXModelTestAccess;
using ZovODXTesting::EcuVariant;
using ZovODXTesting::EcuVariantPattern;
using ZovODXTesting::MatchingParameter;
using ZovODXTesting::Protocol;

// Makes the identity setters public, so that a test can enter a spec in an element table without
// reading one from a stream.
struct ComparamSpec : CZovODXComparamSpec {
    using CZovODXElementId::setID;
    using CZovODXElementId::setNumericId;
};

// Only the expected value is set. The other two strings stay empty, which is why the golden bytes
// below hold the index of "" twice for each parameter.
CPtrOwn<CZovODXEcuVariantPattern> MakePattern(const std::u16string& expected) {
    auto* param = new MatchingParameter();
    param->setExpectedValue(expected);
    CZovODXEcuVariantPattern::MatchingParameterList params;
    params.AddTail(CPtrOwn<CZovODXMatchingParameter>(param));
    auto* pattern = new EcuVariantPattern();
    pattern->setMatchingParameters(params);
    return CPtrOwn<CZovODXEcuVariantPattern>(pattern);
}

// The list holds the same pattern objects as the caller's pointers, so a test can later compare
// addresses or mark one pattern by its pointer.
void SetPatterns(EcuVariant& variant, std::initializer_list<CPtrOwn<CZovODXEcuVariantPattern>> patterns) {
    CZovODXEcuVariant::PatternList list;
    for (const auto& p : patterns) list.AddTail(p);
    variant.setEcuVariantPatterns(list);
}

// Reads one tagged layer, checks that no bytes are left over and that its dynamic type is Layer.
// With a table it also enters the objects read and post-processes them, so the referenced targets
// must be in the table before the call. Without a table the references stay unresolved. The
// returned owner keeps the layer alive after the local Chapter is gone.
template <class Layer>
CPtrOwn<CZovODXDiagLayer> ReadLayer(CZovODXStringTableBin& strings, const std::vector<uint8_t>& bytes,
                                    CZovODXElementTable* table = nullptr) {
    Chapter in(strings, bytes);
    CPtrOwn<CZovODXDiagLayer> back;
    in.storage.ReadOwned(back);
    EXPECT_TRUE(in.AtEnd());
    EXPECT_NE(dynamic_cast<Layer*>(back.Get()), nullptr);
    if (table) LoadChapter(in.storage, *table);
    return back;
}

TEST(LayerKinds, ClassIdsAndResolver) {
    EXPECT_EQ(CZovODXBaseVariant::CLASS_ID, 0x150d1u);
    EXPECT_EQ(CZovODXEcuSharedData::CLASS_ID, 0x250d1u);
    EXPECT_EQ(CZovODXEcuVariant::CLASS_ID, 0x350d1u);
    EXPECT_EQ(CZovODXFunctionalGroup::CLASS_ID, 0x450d1u);
    EXPECT_EQ(CZovODXProtocol::CLASS_ID, 0x550d1u);
    CZovODXStorageResolver resolver;
    // The resolver picks the class from the id alone, so the created object must report that same
    // id. Create returns a new object that the caller has to delete.
    for (uint32_t id : {0x150d1u, 0x250d1u, 0x350d1u, 0x450d1u, 0x550d1u, 0xc1u, 0x131u}) {
        std::unique_ptr<Zov::Storage::IStorable> object(resolver.Create(id));
        ASSERT_NE(object, nullptr) << std::hex << id;
        EXPECT_EQ(object->GetClassId(), id);
    }
    // The snref is never stored on its own.
    EXPECT_EQ(resolver.Create(0x1e1), nullptr);
}

// Functional groups and ECU shared data add only a version word before the layer level.
TEST(LayerKinds, PlainKindsGoldenBytes) {
    struct Case {
        std::unique_ptr<CZovODXDiagLayer> layer;
        uint32_t classId;
    };
    Case cases[] = {{std::make_unique<CZovODXFunctionalGroup>(), 0x450d1},
                    {std::make_unique<CZovODXEcuSharedData>(), 0x250d1}};
    for (Case& c : cases) {
        // A fresh table for each case makes the string indexes start at 1 again, so both kinds can
        // share the same expected layer level.
        CZovODXStringTableBin strings;
        Access::Identify(*c.layer, u"L", u"ID_L", 7);
        const std::vector<uint8_t> bytes = WriteTagged(strings, *c.layer);
        ByteWriter w;
        w.U32(c.classId);
        w.U32(1);
        EmptyLayerLevel(w, 1, 2, 3, 7);  // "L", "", "ID_L"
        EXPECT_EQ(bytes, w.Data()) << std::hex << c.classId;
        CPtrOwn<CZovODXDiagLayer> back = c.classId == 0x450d1 ? ReadLayer<CZovODXFunctionalGroup>(strings, bytes)
                                                              : ReadLayer<CZovODXEcuSharedData>(strings, bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->GetID(), u"ID_L");
        EXPECT_EQ(back->GetClassId(), c.classId);
    }
}

TEST(LayerKinds, ProtocolGoldenBytesAndSpecResolution) {
    CZovODXStringTableBin strings;
    Protocol protocol;
    Access::Identify(protocol, u"P", u"ID_P", 7);
    protocol.setComparamSpecRef(40);
    const std::vector<uint8_t> bytes = WriteTagged(strings, protocol);
    ByteWriter w;
    w.U32(0x550d1);
    w.U32(1);
    // The protocol adds one word of its own, the numeric id of its spec, between its version and
    // the layer level.
    w.U32(40);
    EmptyLayerLevel(w, 1, 2, 3, 7);
    EXPECT_EQ(bytes, w.Data());

    ComparamSpec spec;
    spec.setID(u"ID_SPEC");
    spec.setNumericId(40);
    CZovODXElementTable table(101);
    // The spec has to be in the table before ReadLayer, which resolves id 40 while it
    // post-processes the protocol.
    spec.ResolveNumericId(table);
    CPtrOwn<CZovODXDiagLayer> back = ReadLayer<CZovODXProtocol>(strings, bytes, &table);
    auto* readProtocol = dynamic_cast<CZovODXProtocol*>(back.Get());
    ASSERT_NE(readProtocol, nullptr);
    EXPECT_EQ(readProtocol->GetComparamSpec().Get(), static_cast<CZovODXComparamSpec*>(&spec));

    // Without COMPARAM-SPEC-REF: 0 is written and reads back as no spec.
    Protocol bare;
    Access::Identify(bare, u"P", u"ID_P", 7);
    const std::vector<uint8_t> bareBytes = WriteTagged(strings, bare);
    // Offset 8 is where the spec id begins, after four bytes of class id and four of version.
    EXPECT_EQ(bareBytes[8], 0);
    // The table is empty, so a lookup of id 0 would fail like the missing id in the next test.
    // Loading without an exception shows that 0 is taken as no reference.
    CZovODXElementTable empty(11);
    CPtrOwn<CZovODXDiagLayer> bareBack = ReadLayer<CZovODXProtocol>(strings, bareBytes, &empty);
    EXPECT_FALSE(dynamic_cast<CZovODXProtocol&>(*bareBack).GetComparamSpec());
}

TEST(LayerKinds, ProtocolSpecOfAnotherKindOrMissing) {
    Protocol protocol;
    Access::Identify(protocol, u"P", u"ID_P", 7);
    CZovODXElementTable table(11);
    CZovODXFunctionalGroup group;
    Access::Identify(group, u"G", u"ID_G", 40);
    // Id 40 now exists but names a functional group, so the lookup succeeds and the kind check has
    // to refuse it.
    group.ResolveNumericId(table);
    uint32_t failure = 0;
    protocol.setComparamSpecRef(40);
    EXPECT_THROW(protocol.PostProcess(table, failure), CZovODXObjectNotFoundException);
    protocol.setComparamSpecRef(41);
    // The exception is caught by hand because its content matters: it carries the numeric id that
    // was not found, 41, together with the ID of the protocol that holds the reference.
    try {
        protocol.PostProcess(table, failure);
        FAIL() << "a missing spec must be reported";
    } catch (const CZovODXElementIdNotFoundException& e) {
        EXPECT_EQ(e.GetNumericId(), 41u);
        EXPECT_EQ(e.GetID(), u"ID_P");
    }
    // Both problems are reported by exception alone; the failure code passed in stays untouched.
    EXPECT_EQ(failure, 0u);
}

TEST(LayerKinds, BaseVariantListsItsEcuVariantsThroughTheStream) {
    CZovODXStringTableBin strings;
    CZovODXBaseVariant base;
    Access::Identify(base, u"BV", u"ID_BV", 5);
    EXPECT_EQ(base.GetECUVariantCount(), 0u);
    EXPECT_FALSE(base.GetECUVariantByIndex(0));
    EcuVariant ev1, ev2;
    Access::Identify(ev1, u"EV1", u"ID_EV1", 6);
    Access::Identify(ev2, u"EV2", u"ID_EV2", 7);
    base.AddECUVariant(&ev1);
    base.AddECUVariant(&ev2);
    base.AddECUVariant(&ev1);  // no search for duplicates: a variant may be listed twice
    ASSERT_EQ(base.GetECUVariantCount(), 3u);
    EXPECT_EQ(base.GetECUVariantByIndex(2).Get(), &ev1);
    EXPECT_FALSE(base.GetECUVariantByIndex(3));

    const std::vector<uint8_t> bytes = WriteTagged(strings, base);
    ByteWriter w;
    w.U32(0x150d1);
    w.U32(1);
    // The variants are stored as a 64-bit count and their numeric ids, not as nested objects. The
    // repeated entry gives 6, 7, 6.
    w.U64(3);
    w.U32(6); w.U32(7); w.U32(6);
    EmptyLayerLevel(w, 1, 2, 3, 5);
    EXPECT_EQ(bytes, w.Data());

    CZovODXElementTable table(101);
    // These are the original variants, so after loading the read base variant must point to these
    // very objects and not to copies.
    ev1.ResolveNumericId(table);
    ev2.ResolveNumericId(table);
    CPtrOwn<CZovODXDiagLayer> back = ReadLayer<CZovODXBaseVariant>(strings, bytes, &table);
    auto& readBase = dynamic_cast<CZovODXBaseVariant&>(*back);
    ASSERT_EQ(readBase.GetECUVariantCount(), 3u);
    EXPECT_EQ(readBase.GetECUVariantByIndex(0).Get(), static_cast<CZovODXEcuVariant*>(&ev1));
    EXPECT_EQ(readBase.GetECUVariantByIndex(1).Get(), static_cast<CZovODXEcuVariant*>(&ev2));

    // An id that names another kind, or nothing.
    CZovODXElementTable wrong(101);
    CZovODXFunctionalGroup group;
    Access::Identify(group, u"G", u"ID_G", 6);
    // Id 6 is the first one the base variant looks up, and in this table it belongs to a
    // functional group.
    group.ResolveNumericId(wrong);
    Chapter in(strings, bytes);
    CPtrOwn<CZovODXDiagLayer> again;
    in.storage.ReadOwned(again);
    // Reading alone succeeded, since the ids are looked up only in PostProcess. The same object
    // serves both checks: after the first exception its ids are still there to be looked up in the
    // second table.
    uint32_t failure = 0;
    EXPECT_THROW(again->PostProcess(wrong, failure), CZovODXObjectNotFoundException);
    CZovODXElementTable none(11);
    EXPECT_THROW(again->PostProcess(none, failure), CZovODXElementIdNotFoundException);
}

TEST(LayerKinds, EcuVariantPatternsGoldenBytesAndWriteMarks) {
    CZovODXStringTableBin strings;
    EcuVariant variant;
    Access::Identify(variant, u"EV", u"ID_EV", 9);
    auto first = MakePattern(u"A");
    auto second = MakePattern(u"B");
    SetPatterns(variant, {first, second});
    EXPECT_EQ(variant.GetEcuVariantPatternCount(), 2u);
    EXPECT_EQ(variant.GetEcuVariantPatternByIndex(1).Get(), second.Get());
    EXPECT_FALSE(variant.GetEcuVariantPatternByIndex(2));

    const std::vector<uint8_t> bytes = WriteTagged(strings, variant);
    ByteWriter w;
    w.U32(0x350d1);
    w.U32(1);
    w.U64(2);
    // The patterns are written before the layer level, so their strings take the first indexes and
    // "EV" only gets 4. Each pass is one pattern record with a single matching parameter inside.
    for (uint32_t value : {1u, 3u}) {  // "A" = 1, "" = 2, "B" = 3
        w.U32(0xc1); w.U32(1); w.U64(1);
        w.U32(0x131); w.U32(1); w.U32(value); w.U32(2); w.U32(2); w.U32(1);
        w.U32(1);
    }
    EmptyLayerLevel(w, 4, 2, 5, 9);  // "EV", "", "ID_EV"
    EXPECT_EQ(bytes, w.Data());

    // A pattern the marks do not admit is written as class id 0.
    Chapter marked(strings);
    // The variant and its second pattern are marked, but the first pattern is not. The variant
    // needs a mark of its own as the object being written.
    marked.storage.SetMark(static_cast<const CZovODXDiagLayer*>(&variant), 1);
    marked.storage.SetMark(second.Get(), 1);
    marked.storage.Write(static_cast<const Zov::Storage::IStorable*>(&variant));
    Chapter in(strings, marked.Bytes());
    CPtrOwn<CZovODXDiagLayer> back;
    in.storage.ReadOwned(back);
    ASSERT_TRUE(back);
    EXPECT_TRUE(in.AtEnd());
    auto& readVariant = dynamic_cast<CZovODXEcuVariant&>(*back);
    // The count and the index pass over the empty slot: "B" was stored second but is found at
    // index 0. A pattern's matching parameter list behaves differently and counts its empty
    // entries.
    ASSERT_EQ(readVariant.GetEcuVariantPatternCount(), 1u);
    CZovODXEcuVariantPattern* kept = readVariant.GetEcuVariantPatternByIndex(0).Get();
    EXPECT_EQ(kept->GetMatchingParameterByIndex(0)->GetExpectedValue(), u"B");

    // Reading the complete form into the same object fills the empty slot and keeps the pattern
    // read before.
    Chapter full(strings, bytes);
    // The pointer still holds the variant from the previous read, and the reference readVariant
    // stays valid because that object is filled in place and not replaced.
    full.storage.ReadOwned(back);
    EXPECT_TRUE(full.AtEnd());
    ASSERT_EQ(readVariant.GetEcuVariantPatternCount(), 2u);
    EXPECT_EQ(readVariant.GetEcuVariantPatternByIndex(0)->GetMatchingParameterByIndex(0)->GetExpectedValue(), u"A");
    // The address is compared, not the text: "B" moved from index 0 to 1 because "A" filled the
    // slot before it, but it is still the object from the first read.
    EXPECT_EQ(readVariant.GetEcuVariantPatternByIndex(1).Get(), kept);
}

}  // namespace
