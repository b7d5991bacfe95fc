/*
 * Tests the value parameter and the container that holds parameters. For a value it covers
 * placement, the stored bytes, reading over an object already filled, and the way from a DOP
 * number through PostProcess to the DOP's data type. For the container it covers access by index
 * and by short name, sharing between copies, and streams with empty or unsuitable entries.
 * Expected streams are written out by hand with ByteWriter and share a string table with the
 * object under test, since texts are stored as indexes.
 */
#include "OdxParamTestSupport.h"

#include "ZovKVTOdxReader/ZovODXDataObjectProp.h"
#include "ZovKVTOdxReader/ZovODXElementIdNotFoundException.h"
#include "ZovKVTOdxReader/ZovODXObjectNotFoundException.h"
#include "ZovKVTOdxReader/ZovODXParamContainer.h"
#include "ZovKVTOdxReader/ZovODXValue.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

using namespace ParamTest;
using ZovODXTesting::ParamContainer;
using ZovODXTesting::Value;
using Access = ZovODXModelTestAccess;

// Without a number the parameter gets NO_TABLE_ENTRY, which is stored as 0xFFFFFFFF and keeps it
// out of the element table. Its id is the short name with "ID_" in front.
CPtrOwn<CZovODXParam> MakeValue(const std::u16string& shortName, uint32_t numericId = CZovODXElementId::NO_TABLE_ENTRY) {
    auto* value = new Value();
    value->Identify(shortName, u"ID_" + shortName, numericId);
    return CPtrOwn<CZovODXParam>(value);
}

// Keeps the order of the arguments, on which the index lookups rely. The list shares the
// parameters with the caller, so tests can compare pointers afterwards.
ParamContainer::ParamList List(std::initializer_list<CPtrOwn<CZovODXParam>> params) {
    ParamContainer::ParamList list;
    for (const auto& p : params) list.AddTail(p);
    return list;
}

// The data type goes on an attached physical type, from where a value that resolves to this DOP
// reports it.
CPtrOwn<CZovODXDataObjectProp> ParamDop(const std::u16string& shortName, uint32_t numericId, enumDataType type) {
    auto* dop = new CZovODXDataObjectProp();
    Access::Identify(*dop, shortName, u"ID_" + shortName, numericId);
    auto* physical = new PhysicalType();
    physical->setBaseDataType(type);
    Access::SetPhysicalType(*dop, CPtrOwn<CZovODXPhysicalType>(physical));
    return CPtrOwn<CZovODXDataObjectProp>(dop);
}

TEST(Param, NewValueIsUnplacedAndOutOfTheElementTable) {
    CZovODXValue value;
    EXPECT_EQ(value.GetClassId(), 0x5180d1u);
    EXPECT_EQ(CZovODXValue::CLASS_ID, 0x5180d1u);
    EXPECT_EQ(CZovODXParam::CLASS_ID, 0x80d1u);
    EXPECT_EQ(CZovODXPositionableParam::CLASS_ID, 0x180d1u);
    EXPECT_EQ(CZovODXParamContainer::CLASS_ID, 0x4u);
    EXPECT_EQ(value.getNumericId(), 0xFFFFFFFFu);
    EXPECT_FALSE(value.GetHasBytePosition());
    EXPECT_EQ(value.GetBytePosition(), 0u);
    EXPECT_EQ(value.GetBitPosition(), 0u);
    EXPECT_EQ(value.fn_GetDiagCodedType(), DATATYPE_NONE);
    EXPECT_TRUE(value.IsDopSnRef());

    Elements table;
    // Add passes over an element whose number is 0xFFFFFFFF, so the count stays 0 and no reference
    // can lead to this value.
    table.Add(value);
    EXPECT_EQ(table.elements.GetCount(), 0);
}

TEST(Param, BytePositionZeroStillCountsAsGiven) {
    Value value;
    // Setting the bit position alone does not make the byte position count as given; the flag
    // follows setBytePosition and not the number stored, so 0 is a real position.
    value.setBitPosition(3);
    EXPECT_FALSE(value.GetHasBytePosition());
    value.setBytePosition(0);
    EXPECT_TRUE(value.GetHasBytePosition());
    EXPECT_EQ(value.GetBytePosition(), 0u);
    EXPECT_EQ(value.GetBitPosition(), 3u);
}

TEST(Param, ValueGoldenBytesAndRoundTrip) {
    Strings s;
    Value value;
    value.Identify(u"V", u"ID_V", 5);
    value.setBytePosition(2);
    value.setBitPosition(4);
    value.setPhysicalDefaultValue(u"12");
    value.setDopRef(9);
    value.setDopSnref(u"DOP_SN");
    const std::vector<uint8_t> bytes = WriteTagged(s.table, value);

    ByteWriter w;
    w.U32(0x5180d1);
    w.U32(1);
    // The value's own fields come first: default text, DOP number, DOP short name. Position and
    // parameter levels follow, so the most derived level leads.
    w.U32(s(u"12"));
    w.U32(9);
    w.U32(s(u"DOP_SN"));
    PositionLevel(w, true, 2, 4);
    ParamLevel(w, s, u"V", u"ID_V", 5);
    EXPECT_EQ(bytes, w.Data());

    bool atEnd = false;
    auto back = ReadTagged<CZovODXParam>(s.table, bytes, &atEnd);
    ASSERT_TRUE(back);
    EXPECT_TRUE(atEnd);
    auto* read = dynamic_cast<CZovODXValue*>(back.Get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetShortName(), u"V");
    EXPECT_EQ(read->getNumericId(), 5u);
    EXPECT_EQ(read->GetPhysicalDefaultValue(), u"12");
    EXPECT_EQ(read->GetDopId(), 9u);
    EXPECT_TRUE(read->GetHasBytePosition());
    EXPECT_EQ(read->GetBytePosition(), 2u);
    EXPECT_EQ(read->GetBitPosition(), 4u);
    // Writing the read object again also covers the DOP short name, which no getter above checks.
    EXPECT_EQ(WriteTagged(s.table, *read), bytes);
}

// A value has two bases with stream methods. Calls through either must end in the same full read
// or write; if one handled its own part only, the bytes would depend on the pointer type used.
TEST(Param, EitherStreamBaseReadsAndWritesTheWholeParameter) {
    Strings s;
    Value value;
    value.Identify(u"V", u"ID_V", 5);
    value.setPhysicalDefaultValue(u"3");
    Chapter whole(s.table);
    static_cast<const CZovODXElementId&>(value).WriteObject(whole.storage);
    Chapter viaHolder(s.table);
    static_cast<const CZovODXAddParaInfoCollectionContainer&>(value).WriteObject(viaHolder.storage);
    EXPECT_EQ(viaHolder.Bytes(), whole.Bytes());

    Chapter in(s.table, whole.Bytes());
    CZovODXValue back;
    // Written through one base, read through the other. WriteObject puts out no class id, so the
    // target object has to exist beforehand.
    static_cast<CZovODXAddParaInfoCollectionContainer&>(back).ReadObject(in.storage);
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(back.GetPhysicalDefaultValue(), u"3");
    EXPECT_EQ(back.GetShortName(), u"V");
}

// A value read again from a stream whose string indexes its table lacks keeps its texts.
TEST(Param, StringIndexesTheTableLacksLeaveTheValueTextsAsTheyWere) {
    Strings written;
    Value value;
    value.Identify(u"V", u"ID_V", 5);
    value.setPhysicalDefaultValue(u"12");
    value.setDopSnref(u"DOP_SN");
    Chapter out(written.table);
    value.WriteObject(out.storage);

    Strings other;  // holds none of the written indexes
    Chapter in(other.table, out.Bytes());
    Value back;
    // Fills the object with other contents first, to show which fields a failed text lookup leaves
    // alone. Texts keep the old values, but the number is stored directly and not as an index, so
    // 7 becomes 5.
    back.Identify(u"OLD", u"ID_OLD", 7);
    back.setPhysicalDefaultValue(u"kept");
    back.setDopSnref(u"KEPT_SN");
    back.ReadObject(in.storage);
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(back.GetPhysicalDefaultValue(), u"kept");
    EXPECT_EQ(back.GetShortName(), u"OLD");
    EXPECT_EQ(back.getNumericId(), 5u);
    // The DOP short-name reference too: it writes as one that was never read over.
    Value expected;
    expected.Identify(u"OLD", u"ID_OLD", 5);
    expected.setPhysicalDefaultValue(u"kept");
    expected.setDopSnref(u"KEPT_SN");
    // Both sides are written with the same table; the indexes for "OLD" and "KEPT_SN" can be
    // compared only then.
    EXPECT_EQ(WriteTagged(written.table, back), WriteTagged(written.table, expected));
}

TEST(Param, ValueResolvesItsDopAndReportsItsDataType) {
    auto dop = ParamDop(u"DOP", 9, DATATYPE_A_FLOAT32);
    Elements table;
    table.Add(*dop);
    Value value;
    value.setDopRef(9);
    value.PostProcess(table.elements, table.failure);
    EXPECT_EQ(value.GetDop(nullptr).Get(), dop.Get());
    // Once the number is resolved, the value no longer counts as going by short name, and no layer
    // is needed to get the DOP.
    EXPECT_FALSE(value.IsDopSnRef());
    EXPECT_EQ(value.fn_GetDiagCodedType(), DATATYPE_A_FLOAT32);
    EXPECT_EQ(table.failure, 0u);

    // A reference of 0 is no reference, without consulting the table.
    Value none;
    none.setDopRef(0);
    none.PostProcess(table.elements, table.failure);
    EXPECT_FALSE(none.GetDop(nullptr));
}

// Two different failures: number 12 is not in the table at all, while 11 is there but belongs to
// an element that is no DOP.
TEST(Param, ValueReferenceFailuresNameTheParameter) {
    Elements table;
    OdxTest::COtherElement other;
    other.setNumericId(11);
    table.Add(other);
    Value missing;
    missing.Identify(u"P", u"ID_P", 3);
    missing.setDopRef(12);
    try {
        missing.PostProcess(table.elements, table.failure);
        ADD_FAILURE() << "resolved a missing DOP";
    } catch (const CZovODXElementIdNotFoundException& e) {
        EXPECT_EQ(e.GetNumericId(), 12u);
        // The id is that of the referring parameter, not of the DOP sought, of which just the
        // number is known.
        EXPECT_EQ(e.GetID(), u"ID_P");
    }
    Value wrongClass;
    wrongClass.setDopRef(11);
    EXPECT_THROW(wrongClass.PostProcess(table.elements, table.failure), CZovODXObjectNotFoundException);
}

TEST(ParamContainer, IndexAndShortNameLookup) {
    ParamContainer container;
    auto first = MakeValue(u"A");
    auto second = MakeValue(u"B");
    auto again = MakeValue(u"A");
    // Two entries share the name A. Both keep their places in the list, but the name leads to the
    // one at index 2.
    container.setParams(List({first, second, again}));
    EXPECT_EQ(container.GetParamCount(), 3u);
    EXPECT_EQ(container.GetParamByIndex(0).Get(), first.Get());
    EXPECT_EQ(container.GetParamByIndex(2).Get(), again.Get());
    // An index one past the end gives an empty pointer instead of failing.
    EXPECT_FALSE(container.GetParamByIndex(3));
    // A later parameter with the same short name wins; lookups are case-sensitive.
    EXPECT_EQ(container.GetParamByShortName(u"A").Get(), again.Get());
    EXPECT_EQ(container.GetParamByShortName(u"B").Get(), second.Get());
    EXPECT_FALSE(container.GetParamByShortName(u"a"));
    EXPECT_FALSE(container.GetParamByShortName(u""));

    // Replacing the list forgets the old names.
    container.setParams(List({MakeValue(u"C")}));
    EXPECT_EQ(container.GetParamCount(), 1u);
    EXPECT_FALSE(container.GetParamByShortName(u"A"));
    EXPECT_TRUE(container.GetParamByShortName(u"C"));

    // Copies share the parameters and have an index of their own.
    ParamContainer copy;
    copy = container;
    // Emptying the original must not reach the copy: its list and its short-name index still hold
    // C.
    container.setParams(ParamContainer::ParamList());
    EXPECT_EQ(copy.GetParamCount(), 1u);
    EXPECT_TRUE(copy.GetParamByShortName(u"C"));
}

// Forty names over the eleven buckets in the test's name force collisions: 3 * 11 = 33, so some
// bucket holds at least four. Each name must still lead to its own parameter.
TEST(ParamContainer, ManyShortNamesShareTheElevenBuckets) {
    ParamContainer container;
    ParamContainer::ParamList list;
    // Plain pointers for comparison; the list and then the container own the parameters and keep
    // them alive.
    std::vector<CZovODXParam*> made;
    for (int i = 0; i < 40; ++i) {
        auto p = MakeValue(u"P" + Zov::Platform::Format(u"%d", i));
        made.push_back(p.Get());
        list.AddTail(p);
    }
    container.setParams(list);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(container.GetParamByShortName(u"P" + Zov::Platform::Format(u"%d", i)).Get(), made[size_t(i)]);
}

TEST(ParamContainer, GoldenBytesAndRoundTrip) {
    Strings s;
    ParamContainer container;
    container.setParams(List({MakeValue(u"A", 7), MakeValue(u"B")}));
    Chapter out(s.table);
    container.WriteObject(out.storage);

    ByteWriter w;
    w.U32(1);
    // The number of entries is 64 bits wide, while the other numbers in this stream have 32.
    w.U64(2);
    // Entries follow in list order, each with its own class id. Fields that were not set are
    // written too: unset texts as the index of the empty string, the DOP reference as 0.
    for (auto [name, number] : {std::pair{u"A", 7u}, std::pair{u"B", 0xFFFFFFFFu}}) {
        w.U32(0x5180d1);
        w.U32(1);
        w.U32(s(u""));
        w.U32(0);
        w.U32(s(u""));
        PositionLevel(w, false, 0, 0);
        ParamLevel(w, s, name, u"ID_" + std::u16string(name), number);
    }
    EXPECT_EQ(out.Bytes(), w.Data());

    Chapter in(s.table, out.Bytes());
    CZovODXParamContainer back;
    back.ReadObject(in.storage);
    EXPECT_TRUE(in.AtEnd());
    ASSERT_EQ(back.GetParamCount(), 2u);
    EXPECT_EQ(back.GetParamByIndex(0)->GetShortName(), u"A");
    // The short-name index is not in the stream, so this shows that reading builds it again from
    // the entries.
    EXPECT_EQ(back.GetParamByShortName(u"B").Get(), back.GetParamByIndex(1).Get());
    // Both read parameters are kept for the loader's post-processing.
    EXPECT_EQ(in.storage.GetReadObjects().GetCount(), 2);
}

TEST(ParamContainer, EmptyEntryKeepsItsPlaceWithoutName) {
    Strings s;
    ByteWriter w;
    w.U32(1);
    w.U64(1);
    // A class id of 0 stands for an empty pointer, and nothing else follows for that entry.
    w.U32(0);
    Chapter in(s.table, w.Data());
    CZovODXParamContainer back;
    back.ReadObject(in.storage);
    EXPECT_EQ(back.GetParamCount(), 1u);
    EXPECT_FALSE(back.GetParamByIndex(0));
    // The empty entry counts towards the size but is not filed under the empty name.
    EXPECT_FALSE(back.GetParamByShortName(u""));
}

TEST(ParamContainer, ParameterOfAnotherClassIsRejected) {
    Strings s;
    ByteWriter w;
    w.U32(1);
    w.U64(1);
    // This class id belongs to a DOP, which is no CZovODXParam. The entry must be refused rather
    // than stored under a type it does not have.
    w.U32(CZovODXDataObjectProp::CLASS_ID);
    w.U32(1);
    Chapter in(s.table, w.Data());
    CZovODXParamContainer back;
    EXPECT_THROW(back.ReadObject(in.storage), Zov::Storage::CArchiveException);
}

}  // namespace
