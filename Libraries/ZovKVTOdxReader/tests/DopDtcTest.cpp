/*
 * Exercises DOPs, DTCs and DTC values in the tagged binary stream, and the step that turns their
 * numeric references into pointers. The golden tests spell out the expected words with ByteWriter
 * and compare them with what WriteTagged produces. Reading gives objects that still hold only
 * numbers. The elements then have to be entered in a CZovODXElementTable before PostProcess can
 * find them. The DtcDopTest fixture adds a DTC-DOP that refers to DTCs defined by another one, so
 * both reference order and ownership can be checked.
 */
#include "OdxDopTestSupport.h"

#include "ZovKVTOdxReader/ZovODXComplexDop.h"
#include "ZovKVTOdxReader/ZovODXDtcValue.h"
#include "ZovKVTOdxReader/ZovODXElementIdNotFoundException.h"
#include "ZovKVTOdxReader/ZovODXObjectNotFoundException.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace ValueDescTest;
using Access = ZovODXModelTestAccess;
using Zov::Platform::ByteWriter;

// Appends the identity words that the DOP and DTC records here have in common. The three names are
// string table indexes, not text, so a caller must know the order in which the writer met the
// strings.
void DopDtcElementLevel(ByteWriter& w, uint32_t shortName, uint32_t longName, uint32_t id, uint32_t numericId) {
    w.U32(1);
    w.U32(shortName);
    w.U32(longName);
    w.U32(id);
    w.U32(numericId);
    w.U32(1);  // base level
}

// Builds the loader-side PhysicalType, because its setter fills in the data type, and passes it on
// as the model's base class in an owning pointer.
CPtrOwn<CZovODXPhysicalType> Physical(enumDataType type) {
    auto* t = new PhysicalType();
    t->setBaseDataType(type);
    return CPtrOwn<CZovODXPhysicalType>(t);
}

// Takes precision, radix and data type from the object itself, so the golden tests fix the order
// and width of the words without depending on the default values.
void PhysicalTypeBytes(ByteWriter& w, const CZovODXPhysicalType& t) {
    w.U32(CZovODXPhysicalType::CLASS_ID);
    w.U32(1);
    w.U32(t.GetPrecision());
    w.U32(uint32_t(t.GetDisplayRadix()));
    w.U32(uint32_t(t.GetBaseDataType()));
    w.U32(1);
}

// Enters the element under its numeric ID. Lookups then yield this very object, so it has to
// outlive the references resolved through the table.
void Register(CZovODXElementTable& table, CZovODXElementId& element) { element.ResolveNumericId(table); }

TEST(DopDtc, ClassIdsAndDefaults) {
    CZovODXDataObjectProp dop;
    EXPECT_EQ(dop.GetClassId(), 0x260d1u);
    EXPECT_EQ(dop.fn_GetDiagCodedType(), DATATYPE_NONE);
    EXPECT_FALSE(dop.GetPhysicalType() || dop.GetInternalConstr() || dop.GetDiagCodedType() || dop.GetCompuMethod() ||
                 dop.GetUnit());
    CZovODXDtcDop dtcDop;
    EXPECT_EQ(dtcDop.GetClassId(), 0x360d1u);
    EXPECT_EQ(dtcDop.GetDtcCount(), 0u);
    // An index past the end gives an empty pointer, even when there are no DTCs at all.
    EXPECT_FALSE(dtcDop.GetDtcByIndex(0));
    CZovODXDtc dtc;
    EXPECT_EQ(dtc.GetClassId(), 0x70d1u);
    EXPECT_EQ(dtc.GetTroubleCode(), 0u);
    EXPECT_EQ(dtc.GetLevel(), u"");
    EXPECT_FALSE(dtc.GetDtcDop());
    EXPECT_EQ(CZovODXDtcValue().GetValue(), 0u);
    EXPECT_EQ(CZovODXDtcValue::CLASS_ID, 0xb1u);
    EXPECT_EQ(CZovODXDopBase::CLASS_ID, 0x60d1u);
    EXPECT_EQ(CZovODXComplexDop::CLASS_ID, 0x160d1u);

    // The resolver makes the concrete classes only.
    CZovODXStorageResolver resolver;
    for (uint32_t id : {0x260d1u, 0x360d1u, 0x70d1u, 0xb1u}) {
        // Create returns a bare pointer, and the unique_ptr takes it over so that each object made
        // in the loop is freed.
        std::unique_ptr<Zov::Storage::IStorable> made(resolver.Create(id));
        ASSERT_TRUE(made) << std::hex << id;
        EXPECT_EQ(made->GetClassId(), id);
    }
    EXPECT_EQ(resolver.Create(0x60d1), nullptr);
    EXPECT_EQ(resolver.Create(0x160d1), nullptr);
}

TEST(DopDtc, DataTypeComesFromThePhysicalType) {
    CZovODXDataObjectProp dop;
    Access::SetPhysicalType(dop, Physical(DATATYPE_A_FLOAT64));
    // Compares with the plain number because the enumerator's value is what goes into the stream;
    // renumbering the enum would make stored files unreadable.
    EXPECT_EQ(dop.fn_GetDiagCodedType(), 3);
    CZovODXDtcDop dtcDop;
    Access::SetPhysicalType(dtcDop, Physical(DATATYPE_A_UINT32));
    EXPECT_EQ(dtcDop.fn_GetDiagCodedType(), DATATYPE_A_UINT32);
}

TEST(DopDtc, DataObjectPropGoldenBytesWithoutParts) {
    CZovODXStringTableBin strings;
    CZovODXDataObjectProp dop;
    Access::Identify(dop, u"DOP", u"ID_DOP", 20);
    const std::vector<uint8_t> bytes = WriteTagged(strings, dop);
    ByteWriter w;
    w.U32(0x260d1);
    w.U32(1);
    // An absent owned part takes one zero word, in the place where a present part begins with its
    // class ID.
    w.U32(0); w.U32(0); w.U32(0); w.U32(0);  // no physical type, constraint, coded type, compu method
    w.U32(0);  // no unit
    w.U32(1);  // DOP-base level
    // Strings are numbered from 1 in order of first use: "DOP" is 1, the empty long name 2 and
    // "ID_DOP" 3.
    DopDtcElementLevel(w, 1, 2, 3, 20);
    EXPECT_EQ(bytes, w.Data());

    bool atEnd = false;
    // Reads through the base class; the class ID at the front of the bytes decides which concrete
    // class is made.
    auto back = ReadTagged<CZovODXDopBase>(strings, bytes, &atEnd);
    ASSERT_TRUE(back);
    EXPECT_TRUE(atEnd);
    CZovODXElementTable table(17);
    uint32_t failure = 0;
    auto* readDop = dynamic_cast<CZovODXDataObjectProp*>(back.Get());
    ASSERT_NE(readDop, nullptr);
    // The table is empty, so this passes only because unit reference 0 means no unit and is not
    // looked up.
    readDop->PostProcess(table, failure);
    EXPECT_FALSE(readDop->GetUnit());
    EXPECT_EQ(readDop->GetID(), u"ID_DOP");
}

TEST(DopDtc, DataObjectPropGoldenBytesAndRoundTripWithPartsAndUnit) {
    CZovODXStringTableBin strings;
    CZovODXDataObjectProp dop;
    Access::Identify(dop, u"DOP", u"ID_DOP", 20);
    // Kept in a local because the expected bytes are later built from the same object.
    auto physical = Physical(DATATYPE_A_FLOAT64);
    Access::SetPhysicalType(dop, physical);
    Access::SetUnitRef(dop, 7);
    Access::SetInternalConstr(dop, CPtrOwn<CZovODXInternalConstr>(new CZovODXInternalConstr()));
    Access::SetCompuMethod(dop, CPtrOwn<CZovODXCompuMethod>(new CZovODXCompuMethod()));
    const std::vector<uint8_t> bytes = WriteTagged(strings, dop);

    ByteWriter w;
    w.U32(0x260d1);
    w.U32(1);
    // The class ID, the version and the six words of the physical type make eight words, so the
    // constraint starts at byte 32.
    PhysicalTypeBytes(w, *physical);
    const size_t constraintAt = w.Data().size();
    // The prefix comparison below needs at least this many bytes, and the extra word shows that
    // something follows the physical type.
    ASSERT_GT(bytes.size(), constraintAt + 4);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(constraintAt)), w.Data());
    // The constraint and the compu method follow as owned objects; the tail is the unit and the levels.
    ByteWriter tail;
    tail.U32(7);
    tail.U32(1);
    DopDtcElementLevel(tail, 1, 2, 3, 20);
    // Without this check, a short result would put the start of the tail before the beginning of
    // the vector.
    ASSERT_GE(bytes.size(), tail.Data().size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - long(tail.Data().size()), bytes.end()), tail.Data());

    bool atEnd = false;
    auto back = DynamicPtrCast<CZovODXDataObjectProp>(ReadTagged<CZovODXDopBase>(strings, bytes, &atEnd));
    ASSERT_TRUE(back);
    EXPECT_TRUE(atEnd);
    ASSERT_TRUE(back->GetPhysicalType());
    EXPECT_EQ(back->fn_GetDiagCodedType(), DATATYPE_A_FLOAT64);
    EXPECT_TRUE(back->GetInternalConstr());
    EXPECT_TRUE(back->GetCompuMethod());
    EXPECT_FALSE(back->GetDiagCodedType());
    EXPECT_FALSE(back->GetUnit());  // until PostProcess

    Unit unit;
    unit.Identify(u"km", u"U_KM", 7);
    CZovODXElementTable table(17);
    // The unit carries number 7, the same number that SetUnitRef stored in the DOP, and that is
    // the only link between the two.
    Register(table, unit);
    uint32_t failure = 0;
    back->PostProcess(table, failure);
    EXPECT_EQ(back->GetUnit().Get(), &unit);
    EXPECT_EQ(failure, 0u);

    // Writing the resolved DOP gives the same bytes.
    EXPECT_EQ(WriteTagged(strings, *back), bytes);
}

// Two different failures are told apart. Number 7 is in the table but belongs to a
// PhysicalDimension, so the object counts as not found. Number 8 is not in the table, so the
// element ID itself is reported missing.
TEST(DopDtc, UnitReferenceToAnotherClassOrAMissingId) {
    CZovODXDataObjectProp dop;
    Access::Identify(dop, u"DOP", u"ID_DOP", 20);
    PhysicalDimension dimension;
    dimension.Identify(u"len", u"PD", 7);
    CZovODXElementTable table(17);
    Register(table, dimension);
    uint32_t failure = 0;
    Access::SetUnitRef(dop, 7);
    try {
        dop.PostProcess(table, failure);
        // Makes the test fail if PostProcess returns normally, since the catch block would then be
        // skipped without a check.
        FAIL() << "no exception";
    } catch (const CZovODXObjectNotFoundException& e) {
        EXPECT_EQ(e.GetNumericId(), 7u);
    }
    Access::SetUnitRef(dop, 8);
    EXPECT_THROW(dop.PostProcess(table, failure), CZovODXElementIdNotFoundException);
}

// Assignment copies the pointer and not the part behind it, so both DOPs hold one physical type
// and a change made through either would show in both.
TEST(DopDtc, AssignmentSharesOwnedParts) {
    CZovODXDataObjectProp dop;
    Access::Identify(dop, u"DOP", u"ID_DOP", 20);
    Access::SetPhysicalType(dop, Physical(DATATYPE_A_INT32));
    CZovODXDataObjectProp copy;
    copy = dop;
    EXPECT_EQ(copy.GetPhysicalType().Get(), dop.GetPhysicalType().Get());
    EXPECT_EQ(copy.GetShortName(), u"DOP");
}

// The level is set as a number and answered as text. A DTC that never got one answers an empty
// string, as the defaults test shows.
TEST(DopDtc, DtcLevelIsDecimalText) {
    CZovODXDtc dtc;
    Access::SetLevel(dtc, 3);
    EXPECT_EQ(dtc.GetLevel(), u"3");
    Access::SetLevel(dtc, 255);
    EXPECT_EQ(dtc.GetLevel(), u"255");
}

TEST(DopDtc, DtcGoldenBytesVersion2) {
    CZovODXStringTableBin strings;
    // MakeDtc derives the other strings from the short name: "D1" leads to display code "PD1",
    // text "text D1" and ID "ID_D1".
    auto dtc = Access::MakeDtc(u"D1", 31, int32_t(0x80C1A2));
    Access::SetLevel(*dtc, 2);
    Access::SetDtcDopRef(*dtc, 40);
    const std::vector<uint8_t> bytes = WriteTagged(strings, *dtc);
    ByteWriter w;
    w.U32(0x70d1);
    w.U32(2);
    w.U32(0x80C1A2);
    w.U32(1);  // "PD1"
    w.U32(2);  // "text D1"
    w.U32(3);  // "2"
    w.U32(40);  // DTC-DOP
    // The display code, text and level are written before the identity and take indexes 1 to 3,
    // which leaves 4 to 6 for the identity strings.
    DopDtcElementLevel(w, 4, 5, 6, 31);  // "D1", "", "ID_D1"
    w.U32(1);  // SDGS part
    w.U32(0);  // no SDGS
    EXPECT_EQ(bytes, w.Data());

    bool atEnd = false;
    auto back = ReadTagged<CZovODXDtc>(strings, bytes, &atEnd);
    ASSERT_TRUE(back);
    EXPECT_TRUE(atEnd);
    EXPECT_EQ(back->GetTroubleCode(), 0x80C1A2u);
    EXPECT_EQ(back->GetDisplayTroubleCode(), u"PD1");
    EXPECT_EQ(back->GetText(), u"text D1");
    EXPECT_EQ(back->GetLevel(), u"2");
    EXPECT_EQ(back->GetDtcDopId(), 40u);
    EXPECT_EQ(back->GetID(), u"ID_D1");
}

TEST(DopDtc, DtcWithSdgsRoundTrips) {
    CZovODXStringTableBin strings;
    auto dtc = Access::MakeDtc(u"D1", 31, 5);
    auto* sdgs = new Sdgs();
    auto* sdg = new Sdg();
    sdg->addSd(MakeSd(u"value"));
    sdg->finalizeLoading();
    // Ownership moves to the SDGS here, and the SDGS itself goes to the DTC below, so neither raw
    // pointer may be deleted by the test.
    sdgs->addSdg(CPtrOwn<CZovODXSdg>(sdg));
    sdgs->finalizeLoading();
    Access::SetSdgs(*dtc, CPtrOwn<CZovODXSdgs>(sdgs));
    const std::vector<uint8_t> bytes = WriteTagged(strings, *dtc);
    bool atEnd = false;
    auto back = ReadTagged<CZovODXDtc>(strings, bytes, &atEnd);
    ASSERT_TRUE(back);
    EXPECT_TRUE(atEnd);
    EXPECT_TRUE(back->GetSdgs());
    // Comparing a second write with the first covers the whole SDGS tree without walking through
    // it.
    EXPECT_EQ(WriteTagged(strings, *back), bytes);
}

TEST(DopDtc, Version1DtcReadsWithoutItsDtcDop) {
    CZovODXStringTableBin strings;
    // The version 1 bytes are put together by hand, so the strings must be in the table before
    // their indexes can be used.
    const uint32_t display = strings.GetIndex(u"P0100");
    const uint32_t text = strings.GetIndex(u"Mass air flow");
    const uint32_t level = strings.GetIndex(u"1");
    const uint32_t sn = strings.GetIndex(u"MAF");
    const uint32_t empty = strings.GetIndex(u"");
    const uint32_t id = strings.GetIndex(u"ID_MAF");
    for (uint32_t version : {1u, 2u}) {
        ByteWriter w;
        w.U32(0x70d1);
        w.U32(version);
        w.U32(0x0100);
        w.U32(display);
        w.U32(text);
        w.U32(level);
        // Version 1 has no such word. A reader that expected it anyway would take the first
        // identity word as the reference and shift everything after it, which the end-of-stream
        // check would reveal.
        if (version == 2) w.U32(0);  // DTC-DOP 0: none
        DopDtcElementLevel(w, sn, empty, id, 9);
        w.U32(1);
        w.U32(0);
        bool atEnd = false;
        auto back = ReadTagged<CZovODXDtc>(strings, w.Data(), &atEnd);
        ASSERT_TRUE(back) << version;
        EXPECT_TRUE(atEnd) << version;
        EXPECT_EQ(back->GetID(), u"ID_MAF");
        EXPECT_EQ(back->GetDtcDopId(), 0u);
        CZovODXElementTable table(17);
        uint32_t failure = 0;
        // Reference 0 must pass with an empty table in both versions, leaving the DTC without a
        // DTC-DOP.
        back->PostProcess(table, failure);
        EXPECT_FALSE(back->GetDtcDop()) << version;
    }
}

// Two DTC-REFs to DTCs of another DTC-DOP and three DTCs defined inline.
class DtcDopTest : public ::testing::Test {
protected:
    void SetUp() override {
        Access::Identify(owner, u"OWNER", u"ID_OWNER", 50);
        Access::SetDtcs(owner, {Access::MakeDtc(u"R1", 51, 1), Access::MakeDtc(u"R2", 52, 2)});
        Access::Identify(dop, u"DOP", u"ID_DOP", 60);
        // The references run against the order in which the owner holds its DTCs, so a test can
        // tell that the reference list decides the order.
        Access::SetDtcRefs(dop, {52, 51});
        Access::SetDtcs(dop, {Access::MakeDtc(u"A", 61, 10), Access::MakeDtc(u"B", 62, 11), Access::MakeDtc(u"C", 63, 12)});
    }
    void RegisterAll(CZovODXDtcDop& a, CZovODXDtcDop& b) {
        for (CZovODXDtcDop* d : {&a, &b}) {
            Register(table, *d);
            for (uint32_t i = 0; i < d->GetDtcCount(); ++i)
                if (auto dtc = d->GetDtcByIndex(i)) Register(table, *dtc);
        }
    }
    void PostProcessAll(CZovODXDtcDop& a, CZovODXDtcDop& b) {
        uint32_t failure = 0;
        for (CZovODXDtcDop* d : {&a, &b}) {
            d->PostProcess(table, failure);
            for (uint32_t i = 0; i < d->GetDtcCount(); ++i)
                if (auto dtc = d->GetDtcByIndex(i)) dtc->PostProcess(table, failure);
        }
    }
    CZovODXDtcDop owner;
    CZovODXDtcDop dop;
    // Declared last and so destroyed first, before the DTC-DOPs whose elements it leads to.
    CZovODXElementTable table{17};
};

// One index runs over both lists. References come first in list order, so 52 (R2) is index 0 and
// 51 (R1) is index 1. The inline DTCs A, B and C follow at 2 to 4, and from 5 on the result is
// empty.
TEST_F(DtcDopTest, ReferencedDtcsComeBeforeInlineOnes) {
    // Owner's DTCs first, so the referenced ones are in the table.
    for (uint32_t i = 0; i < owner.GetDtcCount(); ++i) Register(table, *owner.GetDtcByIndex(i));
    // Unresolved references already take up their places, so the inline DTCs start at index 2 even
    // before PostProcess.
    for (uint32_t i = 0; i < 3; ++i) Register(table, *dop.GetDtcByIndex(2 + i));
    // The DTC-DOPs must be in the table as well, because each DTC later looks up its own DTC-DOP
    // by number, 50 or 60.
    Register(table, owner);
    Register(table, dop);
    uint32_t failure = 0;
    dop.PostProcess(table, failure);
    ASSERT_EQ(dop.GetDtcCount(), 5u);
    EXPECT_EQ(dop.GetDtcByIndex(0)->GetShortName(), u"R2");
    EXPECT_EQ(dop.GetDtcByIndex(1)->GetShortName(), u"R1");
    EXPECT_EQ(dop.GetDtcByIndex(2)->GetShortName(), u"A");
    EXPECT_EQ(dop.GetDtcByIndex(4)->GetShortName(), u"C");
    EXPECT_FALSE(dop.GetDtcByIndex(5));
    // The largest index must also give an empty result and not wrap round to a valid entry.
    EXPECT_FALSE(dop.GetDtcByIndex(0xFFFFFFFFu));

    for (uint32_t i = 0; i < 5; ++i) dop.GetDtcByIndex(i)->PostProcess(table, failure);
    for (uint32_t i = 2; i < 5; ++i) EXPECT_EQ(dop.GetDtcByIndex(i)->GetDtcDop().Get(), &dop);
    // A DTC reached by reference answers the DTC-DOP that defines it.
    EXPECT_EQ(dop.GetDtcByIndex(0)->GetDtcDop().Get(), &owner);
}

TEST_F(DtcDopTest, GoldenBytesAndRoundTrip) {
    CZovODXStringTableBin strings;
    CZovODXDtcDop small;
    Access::Identify(small, u"S", u"ID_S", 70);
    Access::SetDtcRefs(small, {52});
    Access::SetDtcs(small, {Access::MakeDtc(u"X", 71, 7)});
    const std::vector<uint8_t> bytes = WriteTagged(strings, small);
    ByteWriter w;
    w.U32(0x360d1);
    w.U32(1);
    w.U32(0); w.U32(0); w.U32(0);  // no physical type, coded type, compu method
    // Both list counts are 64-bit, unlike the 32-bit words around them.
    w.U64(1);  // one DTC defined here
    w.U32(0x70d1);
    w.U32(2);
    w.U32(7);
    w.U32(1); w.U32(2); w.U32(3);  // "PX", "text X", "" (no level)
    w.U32(70);  // names its DTC-DOP
    // The empty string already got index 3 as the missing level, so the long name reuses it. "X"
    // is 4 and "ID_X" is 5, and the DTC-DOP's own names, written last, get 6 and 7.
    DopDtcElementLevel(w, 4, 3, 5, 71);  // "X", "", "ID_X"
    w.U32(1); w.U32(0);
    w.U64(1);  // one DTC-REF
    w.U32(52);
    w.U32(1);  // DOP-base level
    DopDtcElementLevel(w, 6, 3, 7, 70);
    EXPECT_EQ(bytes, w.Data());

    bool atEnd = false;
    auto back = DynamicPtrCast<CZovODXDtcDop>(ReadTagged<CZovODXDopBase>(strings, bytes, &atEnd));
    ASSERT_TRUE(back);
    EXPECT_TRUE(atEnd);
    // The count includes the reference that is still unresolved: one reference plus one inline
    // DTC.
    EXPECT_EQ(back->GetDtcCount(), 2u);
    EXPECT_FALSE(back->GetDtcByIndex(0));  // the reference waits for PostProcess
    EXPECT_EQ(back->GetDtcByIndex(1)->GetDtcDopId(), 70u);
    // References are written as numbers, so the bytes match even though nothing has been resolved
    // yet.
    EXPECT_EQ(WriteTagged(strings, *back), bytes);
}

TEST_F(DtcDopTest, WholeModelSurvivesTheStream) {
    CZovODXStringTableBin strings;
    Chapter out(strings);
    // Both DTC-DOPs go through one storage, so they have to be read back in the order they were
    // written.
    out.storage.Write(static_cast<const Zov::Storage::IStorable*>(&owner));
    out.storage.Write(static_cast<const Zov::Storage::IStorable*>(&dop));
    Chapter in(strings, out.Bytes());
    CPtrOwn<CZovODXDopBase> a, b;
    in.storage.ReadOwned(a);
    in.storage.ReadOwned(b);
    EXPECT_TRUE(in.AtEnd());
    auto readOwner = DynamicPtrCast<CZovODXDtcDop>(a);
    auto readDop = DynamicPtrCast<CZovODXDtcDop>(b);
    ASSERT_TRUE(readOwner && readDop);
    // Inline DTCs are in the storage's read objects; register everything the loader would.
    for (auto& object : in.storage.GetReadObjects())
        if (auto* e = dynamic_cast<CZovODXElementId*>(object.Get())) Register(table, *e);
    uint32_t failure = 0;
    // This needs its own pass after all elements are registered, since a reference may point to an
    // element that comes later in the list.
    for (auto& object : in.storage.GetReadObjects())
        if (auto* p = dynamic_cast<IZovODXPostProcessable*>(object.Get())) p->PostProcess(table, failure);
    ASSERT_EQ(readDop->GetDtcCount(), 5u);
    EXPECT_EQ(readDop->GetDtcByIndex(0)->GetShortName(), u"R2");
    EXPECT_EQ(readDop->GetDtcByIndex(0)->GetDtcDop().Get(), readOwner.Get());
    // Index 3 is the second inline DTC after the two references, which is B with trouble code 11.
    EXPECT_EQ(readDop->GetDtcByIndex(3)->GetDtcDop().Get(), readDop.Get());
    EXPECT_EQ(readDop->GetDtcByIndex(3)->GetTroubleCode(), 11u);
}

TEST_F(DtcDopTest, DtcRefToADataObjectPropRaisesObjectNotFound) {
    CZovODXDataObjectProp other;
    Access::Identify(other, u"P", u"ID_P", 52);
    // The DataObjectProp takes number 52, which the first reference of the fixture's DOP names.
    // The owner's DTCs are not registered, so 52 leads only to an object of the wrong class.
    Register(table, other);
    uint32_t failure = 0;
    try {
        dop.PostProcess(table, failure);
        FAIL() << "no exception";
    } catch (const CZovODXObjectNotFoundException& e) {
        EXPECT_EQ(e.GetNumericId(), 52u);
    }
}

// The loader gives a DTC value as a signed number; its 32 bits are the value.
TEST(DopDtc, ADtcValueMadeEmptyTakesTheLoadersSignedNumber) {
    CZovODXStringTableBin strings;
    ZovODXTesting::DtcValue value;
    EXPECT_EQ(value.GetValue(), 0u);
    value.setValue(0x123456);
    EXPECT_EQ(value.GetValue(), 0x123456u);
    // In 32-bit two's complement, -2 is 2^32 - 2, which is 0xFFFFFFFE, and that bit pattern has to
    // survive the stream as well.
    value.setValue(-2);
    EXPECT_EQ(value.GetValue(), 0xFFFFFFFEu);
    auto back = ReadTagged<CZovODXDtcValue>(strings, WriteTagged(strings, value));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetValue(), 0xFFFFFFFEu);
}

// Fixes the layout of a DTC value, where the number stands right after the class ID and version.
TEST(DopDtc, DtcValueGoldenBytes) {
    CZovODXStringTableBin strings;
    CZovODXDtcValue value(0x123456);
    const std::vector<uint8_t> bytes = WriteTagged(strings, value);
    ByteWriter w;
    w.U32(0xb1);
    w.U32(1);
    w.U32(0x123456);
    w.U32(1);
    EXPECT_EQ(bytes, w.Data());
    auto back = ReadTagged<CZovODXDtcValue>(strings, bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetValue(), 0x123456u);
}

}  // namespace
