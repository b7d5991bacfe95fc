// The comparam data classes and the reference classes of a layer: their stream levels byte by byte,
// their setters and the resolution of their references.

#include "OdxDopTestSupport.h"
#include "OdxTestElements.h"

#include "ZovKVTOdxReader/Testing/ZovODXModelSetters.h"
#include "ZovKVTOdxReader/ZovODXComparam.h"
#include "ZovKVTOdxReader/ZovODXComparamRef.h"
#include "ZovKVTOdxReader/ZovODXComparamSpec.h"
#include "ZovKVTOdxReader/ZovODXElementIdNotFoundException.h"
#include "ZovKVTOdxReader/ZovODXImportRef.h"
#include "ZovKVTOdxReader/ZovODXNotInheritedDiagComm.h"
#include "ZovKVTOdxReader/ZovODXObjectNotFoundException.h"
#include "ZovKVTOdxReader/ZovODXParentRef.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace ValueDescTest;
using Zov::Platform::ByteWriter;
using ZovODXTesting::Comparam;
using ZovODXTesting::ComparamRef;
using ZovODXTesting::ComparamSpec;
using ZovODXTesting::ImportRef;
using ZovODXTesting::NotInheritedDiagComm;
using ZovODXTesting::ParentRef;

// Appends the levels that close a comparam or comparam spec stream: a version, three string table
// indexes, the numeric ID as a plain number, and the version of the base level. The first three
// arguments are indexes into the string table, not texts, so a caller must work out the order in
// which the strings were first written.
void ComparamDataElementLevel(ByteWriter& w, uint32_t shortName, uint32_t longName, uint32_t id, uint32_t numericId) {
    w.U32(1);
    w.U32(shortName);
    w.U32(longName);
    w.U32(id);
    w.U32(numericId);
    w.U32(1);
}

// Builds a comparam whose short name is derived from its ID, so "A" gives "SN_A". A null value
// leaves the comparam without a value object, which the stream stores as a single 0. The numeric
// ID is only set here; the comparam enters an element table when a test calls ResolveNumericId.
CPtrOwn<CZovODXComparam> MakeComparam(const std::u16string& id, const std::u16string* value, uint32_t numericId,
                                      const std::u16string& longName = u"") {
    auto* c = new Comparam();
    c->setShortName(u"SN_" + id);
    c->setLongName(longName);
    c->setID(id);
    c->setNumericId(numericId);
    if (value) c->setPhysicalDefaultValue(*value);
    return CPtrOwn<CZovODXComparam>(c);
}

// A minimal layer that reports the class ID of a base variant, so the reference tests have a real
// CZovODXDiagLayer to resolve to.
class CComparamDataTestLayer : public CZovODXDiagLayer {
public:
    uint32_t GetClassId() const override { return ZovODXClassId::CZovODXBaseVariant; }
};

// ---------------------------------------------------------------------------------------------------

TEST(Comparam, GoldenBytesAndReadBack) {
    CZovODXStringTableBin strings;
    Comparam c;
    c.setPhysicalDefaultValue(u"500000");
    c.setDataObjectPropRef(7);
    c.setShortName(u"CP_Baud");
    c.setLongName(u"Baud rate");
    c.setID(u"ISO.BAUD");
    c.setNumericId(3);
    // Strings get their indexes in the order they are written, starting at 1 in a fresh table: the
    // value "500000" is 1, then short name, long name and ID are 2, 3 and 4. Writing anything else
    // through this table first would shift the expected numbers.
    const std::vector<uint8_t> bytes = WriteTagged(strings, c);

    // A derived class writes its own version and fields before those of its base. The value object
    // is nested whole, with its own class ID and closing levels, at the place where the comparam
    // holds it.
    ByteWriter w;
    w.U32(0x30d1);
    w.U32(1);
    w.U32(0x21c1);  // the value, a text
    w.U32(1);
    w.U32(1);  // "500000"
    w.U32(1);  // CZovODXVal level
    w.U32(1);  // CZovODXBase level
    w.U32(7);  // DOP
    ComparamDataElementLevel(w, 2, 3, 4, 3);
    EXPECT_EQ(bytes, w.Data());

    bool atEnd = false;
    auto back = ReadTagged<CZovODXComparam>(strings, bytes, &atEnd);
    ASSERT_TRUE(back);
    EXPECT_TRUE(atEnd);
    ASSERT_TRUE(back->GetValue());
    EXPECT_EQ(back->GetValue()->GetValue(), u"500000");
    EXPECT_EQ(back->GetDopId(), 7u);
    // Reading restores only the numeric ID of the DOP. The pointer stays null until PostProcess
    // looks the ID up in an element table.
    EXPECT_FALSE(back->GetDop());
    EXPECT_EQ(back->GetID(), u"ISO.BAUD");
    EXPECT_EQ(back->GetLongName(), u"Baud rate");
    EXPECT_EQ(back->getNumericId(), 3u);
}

TEST(Comparam, WithoutValueAndDopWritesZeros) {
    CZovODXStringTableBin strings;
    Comparam c;
    const std::vector<uint8_t> bytes = WriteTagged(strings, c);
    ByteWriter w;
    w.U32(0x30d1);
    w.U32(1);
    w.U32(0);  // no value
    w.U32(0);  // no DOP
    // The three unset names are the same text and so share index 1, the first one given out by
    // this table.
    ComparamDataElementLevel(w, 1, 1, 1, 0);
    EXPECT_EQ(bytes, w.Data());
    auto back = ReadTagged<CZovODXComparam>(strings, bytes);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->GetValue());
}

TEST(Comparam, CopySharesTheValueUntilItGetsItsOwn) {
    const std::u16string deflt = u"10";
    auto source = MakeComparam(u"ISO.STMin", &deflt, 4, u"Separation time");
    static_cast<Comparam&>(*source).setDataObjectPropRef(12);
    // This constructor takes over the source's fields but replaces the numeric ID, so 4 becomes
    // 99. The value object is shared, not cloned: both comparams return the same pointer.
    CZovODXComparam copy(*source, 99);
    EXPECT_EQ(copy.GetValue().Get(), source->GetValue().Get());
    EXPECT_EQ(copy.GetID(), u"ISO.STMin");
    EXPECT_EQ(copy.GetShortName(), u"SN_ISO.STMin");
    EXPECT_EQ(copy.GetLongName(), u"Separation time");
    EXPECT_EQ(copy.getNumericId(), 99u);
    EXPECT_EQ(copy.GetDopId(), 12u);

    auto* own = new CZovODXValueString();
    own->SetValue(u"20");
    // SetValue swaps the pointer held by the copy and leaves the shared object alone, which is why
    // the source still reads "10". Changing the text inside the shared object instead would have
    // shown up in both comparams.
    copy.SetValue(own);
    EXPECT_EQ(copy.GetValue()->GetValue(), u"20");
    EXPECT_EQ(source->GetValue()->GetValue(), u"10");
    copy.SetValue(nullptr);
    EXPECT_FALSE(copy.GetValue());

    CZovODXComparam assigned;
    // Plain assignment shares the value as well, but unlike the constructor above it also takes
    // over the numeric ID, here 4.
    assigned = *source;
    EXPECT_EQ(assigned.GetValue().Get(), source->GetValue().Get());
    EXPECT_EQ(assigned.getNumericId(), 4u);
}

// Covers the four outcomes of a DOP lookup: 12 is a DOP and resolves, 13 is registered but is
// another kind of element, 14 is not registered, and 0 means no DOP. The two failures raise
// different exceptions, so callers can tell a wrong type from an unknown ID.
TEST(Comparam, PostProcessResolvesTheDopByTheModelsRule) {
    CZovODXElementTable table(ZOV_ODX_ELEMENT_TABLE_BUCKETS);
    CZovODXDataObjectProp dop;
    ZovODXModelTestAccess::Identify(dop, u"DOP", u"ID_DOP", 12);
    // Elements enter the table through ResolveNumericId, which has to run before PostProcess of
    // anything that refers to them.
    dop.ResolveNumericId(table);
    OdxTest::CElement other(u"U", u"", u"ID_U", 13);
    other.ResolveNumericId(table);

    uint32_t failure = 0;
    Comparam c;
    c.setID(u"CP");
    c.setDataObjectPropRef(12);
    c.PostProcess(table, failure);
    EXPECT_EQ(c.GetDop().Get(), &dop);

    c.setDataObjectPropRef(13);
    EXPECT_THROW(c.PostProcess(table, failure), CZovODXObjectNotFoundException);
    c.setDataObjectPropRef(14);
    try {
        c.PostProcess(table, failure);
        FAIL() << "a missing DOP must raise";
    } catch (const CZovODXElementIdNotFoundException& e) {
        // The exception carries the missing numeric ID together with the text ID of the comparam
        // that referred to it, not an ID of the missing DOP.
        EXPECT_EQ(e.GetNumericId(), 14u);
        EXPECT_EQ(e.GetID(), u"CP");
    }
    c.setDataObjectPropRef(0);
    // A reference of 0 is valid and raises nothing. The DOP resolved earlier for 12 must not
    // linger, so the pointer is null again.
    c.PostProcess(table, failure);
    EXPECT_FALSE(c.GetDop());
    EXPECT_EQ(failure, 0u);
}

TEST(ComparamRef, GoldenBytesAndObjectNotFoundForAMissingComparam) {
    CZovODXStringTableBin strings;
    ComparamRef ref;
    ref.setValue(u"250");
    ref.setComparamRef(21);
    const std::vector<uint8_t> bytes = WriteTagged(strings, ref);
    ByteWriter w;
    w.U32(0x31);
    w.U32(1);
    w.U32(1);  // "250"
    w.U32(21);
    w.U32(1);
    EXPECT_EQ(bytes, w.Data());

    bool atEnd = false;
    auto back = ReadTagged<CZovODXComparamRef>(strings, bytes, &atEnd);
    ASSERT_TRUE(back);
    EXPECT_TRUE(atEnd);
    EXPECT_EQ(back->GetValue(), u"250");
    EXPECT_EQ(back->GetComparamId(), 21u);

    CZovODXElementTable table(ZOV_ODX_ELEMENT_TABLE_BUCKETS);
    uint32_t failure = 0;
    // With nothing registered under 21 the lookup raises CZovODXObjectNotFoundException, whereas a
    // comparam with an unknown DOP raises CZovODXElementIdNotFoundException.
    EXPECT_THROW(back->PostProcess(table, failure), CZovODXObjectNotFoundException);
    auto comparam = MakeComparam(u"ISO.X", nullptr, 21);
    // Once the comparam has registered itself, the same reference object resolves, so a failed
    // PostProcess does not spoil a later attempt.
    comparam->ResolveNumericId(table);
    back->PostProcess(table, failure);
    EXPECT_EQ(back->GetComparam().Get(), comparam.Get());
}

TEST(ComparamSpec, GoldenBytesAndIdIndexRebuiltOnRead) {
    CZovODXStringTableBin strings;
    ComparamSpec spec;
    spec.setShortName(u"ISO_15765");
    spec.setID(u"CPS");
    spec.setNumericId(40);
    const std::u16string v = u"1";
    ComparamSpec::ComparamList list;
    list.AddTail(MakeComparam(u"A", &v, 41));
    list.AddTail(MakeComparam(u"B", nullptr, 42));
    spec.setComparams(list);
    // The indexes expected below follow the write order: "1" is 1, "SN_A" 2, the long name 3, "A"
    // 4, "SN_B" 5, "B" 6, and the spec's own names 7 and 8. The long name is the same text in the
    // three elements, so index 3 comes back each time.
    const std::vector<uint8_t> bytes = WriteTagged(strings, spec);

    ByteWriter w;
    w.U32(0x120d1);
    w.U32(1);
    // List lengths take 64 bits, while the fields around them take 32. A mismatch here would shift
    // everything that follows.
    w.U64(0);  // DOPs
    w.U64(2);  // comparams
    w.U32(0x30d1);
    w.U32(1);
    w.U32(0x21c1);
    w.U32(1);
    w.U32(1);  // "1"
    w.U32(1);
    w.U32(1);
    w.U32(0);
    ComparamDataElementLevel(w, 2, 3, 4, 41);  // "SN_A", "", "A"
    w.U32(0x30d1);
    w.U32(1);
    w.U32(0);
    w.U32(0);
    ComparamDataElementLevel(w, 5, 3, 6, 42);  // "SN_B", "", "B"
    w.U32(0);  // unit spec
    w.U32(1);  // category level
    ComparamDataElementLevel(w, 7, 3, 8, 40);
    EXPECT_EQ(bytes, w.Data());

    bool atEnd = false;
    auto back = ReadTagged<CZovODXComparamSpec>(strings, bytes, &atEnd);
    ASSERT_TRUE(back);
    EXPECT_TRUE(atEnd);
    ASSERT_EQ(back->GetComparamCount(), 2u);
    // The bytes compared above hold the comparams but no ID index, so a lookup by ID works only
    // because reading builds the index again. It must lead to the same object as the list
    // position.
    EXPECT_EQ(back->GetComparamById(u"B").Get(), back->GetComparamByIndex(1).Get());
    EXPECT_EQ(back->GetComparamById(u"A")->GetValue()->GetValue(), u"1");
    // An index equal to the count is out of range and gives null instead of raising.
    EXPECT_FALSE(back->GetComparamByIndex(2));
    EXPECT_FALSE(back->GetUnitSpec());
}

// A damaged container may store a comparam as class id 0: the entry keeps its place and the ID
// index passes over it.
TEST(ComparamSpec, AComparamStoredEmptyKeepsItsPlaceOutsideTheIndex) {
    CZovODXStringTableBin strings;
    // The stream is built by hand, so the string has to be entered into the table first. Its index
    // then serves for the names and IDs of both elements.
    const uint32_t b = strings.GetIndex(u"B");
    ByteWriter w;
    w.U32(0x120d1);
    w.U32(1);
    w.U64(0);  // DOPs
    w.U64(2);  // comparams
    w.U32(0);  // stored empty
    w.U32(0x30d1);
    w.U32(1);
    w.U32(0);  // no value
    w.U32(0);  // no DOP
    ComparamDataElementLevel(w, b, b, b, 42);
    w.U32(0);  // unit spec
    w.U32(1);  // category level
    ComparamDataElementLevel(w, b, b, b, 40);
    bool atEnd = false;
    auto back = ReadTagged<CZovODXComparamSpec>(strings, w.Take(), &atEnd);
    ASSERT_TRUE(back);
    // Reaching the end exactly shows that an empty entry takes up nothing but its class ID. If
    // more were consumed for it, the second comparam would be read from the wrong place.
    EXPECT_TRUE(atEnd);
    EXPECT_EQ(back->GetComparamCount(), 2u);
    EXPECT_FALSE(back->GetComparamByIndex(0));
    ASSERT_TRUE(back->GetComparamById(u"B"));
    EXPECT_EQ(back->GetComparamById(u"B").Get(), back->GetComparamByIndex(1).Get());
}

// The list keeps duplicates while the index holds one comparam per ID. "ISO.X" is added with
// numeric IDs 1 and 3: the count stays 3, and the lookup returns the one with 3. Letter case
// matters, so "iso.x" finds nothing.
TEST(ComparamSpec, LookupIsExactAndTheLaterDuplicateWins) {
    ComparamSpec spec;
    ComparamSpec::ComparamList list;
    list.AddTail(MakeComparam(u"ISO.X", nullptr, 1));
    list.AddTail(MakeComparam(u"ISO.Y", nullptr, 2));
    list.AddTail(MakeComparam(u"ISO.X", nullptr, 3));
    spec.setComparams(list);
    EXPECT_EQ(spec.GetComparamCount(), 3u);
    ASSERT_TRUE(spec.GetComparamById(u"ISO.X"));
    EXPECT_EQ(spec.GetComparamById(u"ISO.X")->getNumericId(), 3u);
    EXPECT_FALSE(spec.GetComparamById(u"iso.x"));
    EXPECT_FALSE(spec.GetComparamById(u"ISO.Z"));

    // Setting the comparams again replaces them and their index.
    ComparamSpec::ComparamList second;
    second.AddTail(MakeComparam(u"ISO.Z", nullptr, 4));
    spec.setComparams(second);
    EXPECT_EQ(spec.GetComparamCount(), 1u);
    EXPECT_FALSE(spec.GetComparamById(u"ISO.X"));
    EXPECT_EQ(spec.GetComparamById(u"ISO.Z")->getNumericId(), 4u);
}

TEST(ParentRef, GoldenBytesAndNotInheritedNames) {
    CZovODXStringTableBin strings;
    ParentRef ref;
    ref.setParentRef(77);
    ParentRef::NotInheritedList names;
    // "ReadVin" is added twice on purpose: the names are kept as a set, so three items give a
    // count of 2.
    for (const char16_t* n : {u"ReadVin", u"Reset", u"ReadVin"}) {
        auto* item = new NotInheritedDiagComm();
        item->setDiagCommSnref(n);
        names.AddTail(CPtrOwn<CZovODXNotInheritedDiagComm>(item));
    }
    ref.setNotInheritedDiagComms(names);
    EXPECT_EQ(ref.GetNotInheritedCount(), 2u);
    // A name in the set is blocked and gives false; a name outside it gives true. The comparison
    // respects case, so "readvin" is not blocked by "ReadVin".
    EXPECT_FALSE(ref.IsInhertited(u"ReadVin"));
    EXPECT_FALSE(ref.IsInhertited(u"Reset"));
    EXPECT_TRUE(ref.IsInhertited(u"readvin"));
    EXPECT_TRUE(ref.IsInhertited(u"Other"));

    const std::vector<uint8_t> bytes = WriteTagged(strings, ref);
    // The set is written in its bucket order.
    const uint32_t readVin = strings.GetIndex(u"ReadVin");
    const uint32_t reset = strings.GetIndex(u"Reset");
    // The expected order is derived from the hash, because the order of adding does not decide it:
    // the name in the lower bucket comes first. The 211 has to match the bucket count of the set,
    // or the expected order may differ from the written one.
    const uint32_t bucketReadVin = Zov::Platform::HashWide(u"ReadVin") % 211;
    const uint32_t bucketReset = Zov::Platform::HashWide(u"Reset") % 211;
    ByteWriter w;
    w.U32(0x151);
    w.U32(1);
    w.U32(77);
    // The entries are not stored as tagged objects: after the 64-bit count, each is a string index
    // followed by one byte.
    w.U64(2);
    w.U32(bucketReadVin < bucketReset ? readVin : reset);
    w.U8(1);
    w.U32(bucketReadVin < bucketReset ? reset : readVin);
    w.U8(1);
    w.U32(1);
    EXPECT_EQ(bytes, w.Data());

    bool atEnd = false;
    auto back = ReadTagged<CZovODXParentRef>(strings, bytes, &atEnd);
    ASSERT_TRUE(back);
    EXPECT_TRUE(atEnd);
    EXPECT_EQ(back->GetParentId(), 77u);
    EXPECT_FALSE(back->IsInhertited(u"Reset"));
    EXPECT_TRUE(back->IsInhertited(u"Other"));

    // An empty set lets every name through.
    ref.setNotInheritedDiagComms({});
    EXPECT_TRUE(ref.IsInhertited(u"ReadVin"));
}

// Parent and import references accept only a layer. ID 5 is the layer and resolves; 6 is
// registered but is no layer, and 7 is unknown. For a parent reference both raise the same
// exception, unlike the DOP of a comparam, and 0 clears the pointer without raising.
TEST(ParentRef, PostProcessResolvesOnlyLayers) {
    CZovODXElementTable table(ZOV_ODX_ELEMENT_TABLE_BUCKETS);
    CComparamDataTestLayer layer;
    ZovODXModelTestAccess::Identify(layer, u"BV", u"ID_BV", 5);
    layer.ResolveNumericId(table);
    OdxTest::CElement other(u"U", u"", u"ID_U", 6);
    other.ResolveNumericId(table);

    uint32_t failure = 0;
    ParentRef parent;
    parent.setParentRef(5);
    parent.PostProcess(table, failure);
    EXPECT_EQ(parent.GetParent().Get(), &layer);
    parent.setParentRef(6);
    EXPECT_THROW(parent.PostProcess(table, failure), CZovODXObjectNotFoundException);
    parent.setParentRef(7);
    EXPECT_THROW(parent.PostProcess(table, failure), CZovODXObjectNotFoundException);
    parent.setParentRef(0);
    parent.PostProcess(table, failure);
    EXPECT_FALSE(parent.GetParent());

    ImportRef import;
    import.setImportRef(5);
    import.PostProcess(table, failure);
    EXPECT_EQ(import.GetImport().Get(), &layer);
    import.setImportRef(6);
    EXPECT_THROW(import.PostProcess(table, failure), CZovODXObjectNotFoundException);
}

TEST(ImportRef, GoldenBytes) {
    CZovODXStringTableBin strings;
    ImportRef ref;
    // Four different byte values, so a byte lost or misplaced on only one side of the round trip
    // changes the number.
    ref.setImportRef(0x01020304);
    const std::vector<uint8_t> bytes = WriteTagged(strings, ref);
    ByteWriter w;
    w.U32(0xf1);
    w.U32(1);
    w.U32(0x01020304);
    w.U32(1);
    EXPECT_EQ(bytes, w.Data());
    auto back = ReadTagged<CZovODXImportRef>(strings, bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetImportId(), 0x01020304u);
}

TEST(NotInheritedDiagComm, GoldenBytes) {
    CZovODXStringTableBin strings;
    NotInheritedDiagComm item;
    item.setDiagCommSnref(u"Reset");
    const std::vector<uint8_t> bytes = WriteTagged(strings, item);
    // Written on its own, the item has a class ID, a version, the string index of its name and the
    // base level. Inside a parent reference the same name is stored in the shorter set form
    // instead.
    ByteWriter w;
    w.U32(0x141);
    w.U32(1);
    w.U32(1);
    w.U32(1);
    EXPECT_EQ(bytes, w.Data());
    auto back = ReadTagged<CZovODXNotInheritedDiagComm>(strings, bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetDiagCommSnRef(), u"Reset");
}

}  // namespace
