/*
 * Tests structures, environment data and the four kinds of fields: their defaults, their exact
 * bytes, and how stored numbers turn into pointers. The golden tests build the expected stream
 * level by level, from the most derived class down to the complex DOP, and pass it to a common
 * round trip that writes, reads and writes again. References are plain numbers until PostProcess
 * looks them up in an element table, so writing works without it, while access to a referenced
 * object needs it. A number that is not in the table and a number that names an object of the
 * wrong class raise different exceptions.
 */
#include "OdxParamTestSupport.h"

#include "ZovKVTOdxReader/ZovODXDataObjectProp.h"
#include "ZovKVTOdxReader/ZovODXDtcValue.h"
#include "ZovKVTOdxReader/ZovODXElementIdNotFoundException.h"
#include "ZovKVTOdxReader/ZovODXObjectNotFoundException.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace {

using namespace ParamTest;
namespace T = ZovODXTesting;
using Access = ZovODXModelTestAccess;

// The parameter gets NO_TABLE_ENTRY as its number, which ValueParams expects in the stream as
// 0xFFFFFFFF.
CPtrOwn<CZovODXParam> MakeStructureValue(const std::u16string& shortName) {
    auto* value = new T::Value();
    value->Identify(shortName, u"ID_" + shortName, CZovODXElementId::NO_TABLE_ENTRY);
    return CPtrOwn<CZovODXParam>(value);
}

// Keeps the order given and keeps duplicates, which the test with two parameters named "A" relies
// on.
CZovODXParamContainer::ParamList Params(std::initializer_list<std::u16string> names) {
    CZovODXParamContainer::ParamList list;
    for (const auto& n : names) list.AddTail(MakeStructureValue(n));
    return list;
}

// The parameter-container part holding value parameters without DOP, position or default.
void ValueParams(ByteWriter& w, Strings& s, std::initializer_list<std::u16string> names) {
    w.U32(1);
    // The count is a 64-bit number, and the parameters follow inline, each with its own class tag.
    w.U64(names.size());
    for (const auto& n : names) {
        w.U32(0x5180d1);
        w.U32(1);
        // The helper s gives a text's index in the same table the object is written with, so
        // expected and written numbers agree even though the expected bytes are built first.
        w.U32(s(u""));
        w.U32(0);
        w.U32(s(u""));
        PositionLevel(w, false, 0, 0);
        ParamLevel(w, s, n, u"ID_" + n, 0xFFFFFFFF);
    }
}

// The field level with the complex-DOP level under it.
void FieldLevel(ByteWriter& w, Strings& s, uint32_t structure, uint32_t envDataDesc, bool visible,
                const std::u16string& shortName, uint32_t numericId) {
    w.U32(1);
    // A reference that is not set is written as 0. The fields below set either the structure or
    // the description, so the other one is 0.
    w.U32(structure);
    w.U32(envDataDesc);
    w.U8(visible ? 1 : 0);
    ComplexDopLevel(w, s, shortName, u"ID_" + shortName, numericId);
}

// Checks the bytes of dop against the expected ones, reads them back and checks that the object
// read writes the same bytes again. The result points into holder, so it stays valid while holder
// keeps that object. It is null when another class was read, and callers must test it before use.
template <class Kind>
Kind* StructureRoundTrip(Strings& s, const CZovODXDopBase& dop, const std::vector<uint8_t>& expected, CPtrOwn<CZovODXDopBase>& holder) {
    const std::vector<uint8_t> bytes = WriteTagged(s.table, dop);
    EXPECT_EQ(bytes, expected);
    bool atEnd = false;
    // Read as the common DOP base, so that the class tag alone decides which object is made.
    holder = ReadTagged<CZovODXDopBase>(s.table, bytes, &atEnd);
    EXPECT_TRUE(atEnd);
    auto* read = dynamic_cast<Kind*>(holder.Get());
    // A wrong class must not be dereferenced here; the null result makes the caller's ASSERT_NE
    // report it.
    if (read) {
        EXPECT_EQ(WriteTagged(s.table, *read), bytes);
    }
    return read;
}

CPtrOwn<CZovODXDataObjectProp> StructureDop(uint32_t numericId) {
    auto* dop = new CZovODXDataObjectProp();
    Access::Identify(*dop, u"DOP", u"ID_DOP", numericId);
    return CPtrOwn<CZovODXDataObjectProp>(dop);
}

TEST(Structures, NewObjectsHaveTheirDefaults) {
    CZovODXStorageResolver resolver;
    // Pairs a class id with whether the resolver makes an object for it. For two of the ids it
    // must give null.
    const std::vector<std::pair<uint32_t, bool>> ids = {
        {0x1160d1, false}, {0x21160d1, true}, {0x11160d1, true}, {0x2160d1, true}, {0x3160d1, false},
        {0x13160d1, true}, {0x23160d1, true}, {0x33160d1, true}, {0x43160d1, true}};
    for (auto [id, created] : ids) {
        // The caller owns what Create returns, so the smart pointer frees it at the end of each
        // round.
        std::unique_ptr<Zov::Storage::IStorable> made(resolver.Create(id));
        EXPECT_EQ(bool(made), created) << std::hex << id;
        if (!made) continue;
        EXPECT_EQ(made->GetClassId(), id);
        auto* dop = dynamic_cast<CZovODXComplexDop*>(made.get());
        ASSERT_NE(dop, nullptr);
        EXPECT_EQ(dop->fn_GetDiagCodedType(), DATATYPE_NONE);
        EXPECT_EQ(dop->getNumericId(), 0u);
    }
    CZovODXEndOfPduField endOfPdu;
    // A new end-of-PDU field starts with a minimum of 1 and a maximum of 0. The copy test at the
    // end relies on that 1.
    EXPECT_EQ(endOfPdu.GetMinNumberOfItems(), 1u);
    EXPECT_EQ(endOfPdu.GetMaxNumberOfItems(), 0u);
    CZovODXStaticField staticField;
    EXPECT_EQ(staticField.GetFixedNumberOfItems(), 0u);
    EXPECT_EQ(staticField.GetItemByteSize(), 0u);
    CZovODXStructure structure;
    EXPECT_FALSE(structure.HasByteSize());
    EXPECT_FALSE(structure.GetIsVisible());
    EXPECT_EQ(structure.GetParamCount(), 0u);
    CZovODXEnvData envData;
    EXPECT_EQ(envData.GetAllValue(), 0u);
    // With an empty list even index 0 is out of range and gives an empty pointer.
    EXPECT_FALSE(envData.GetDtcValueByIndex(0));
}

TEST(Structures, StructureGoldenBytesKeepParametersAndIndex) {
    Strings s;
    T::Structure structure;
    structure.Identify(u"S", u"ID_S", 30);
    structure.setByteSize(6);
    structure.setIsVisible(true);
    // The name "A" is used twice on purpose, at index 0 and index 2.
    structure.setParams(Params({u"A", u"B", u"A"}));
    ByteWriter w;
    w.U32(0x21160d1);
    w.U32(1);
    // The visible flag belongs to the structure's own level. The next level, which environment
    // data has too, holds its version, the byte size 6 and the flag that a size is set.
    w.U8(1);
    w.U32(1);
    w.U32(6);
    w.U8(1);
    ComplexDopLevel(w, s, u"S", u"ID_S", 30);
    ValueParams(w, s, {u"A", u"B", u"A"});
    CPtrOwn<CZovODXDopBase> holder;
    auto* read = StructureRoundTrip<CZovODXStructure>(s, structure, w.Data(), holder);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->GetIsVisible());
    EXPECT_TRUE(read->HasByteSize());
    EXPECT_EQ(read->GetByteSize(), 6u);
    ASSERT_EQ(read->GetParamCount(), 3u);
    EXPECT_EQ(read->GetParamByIndex(1)->GetShortName(), u"B");
    // For a repeated short name the later parameter wins: "A" gives the one at index 2, not the
    // one at index 0.
    EXPECT_EQ(read->GetParamByShortName(u"A").Get(), read->GetParamByIndex(2).Get());
    // Reached through its parameter-container base, the structure still writes itself whole.
    const CZovODXParamContainer& asContainer = *read;
    Chapter out(s.table);
    asContainer.WriteObject(out.storage);
    // WriteObject does not put the class tag in front as WriteTagged does, so the first four
    // expected bytes are left out of the comparison.
    EXPECT_EQ(out.Bytes(), std::vector<uint8_t>(w.Data().begin() + 4, w.Data().end()));
}

TEST(Structures, ByteSizeSurvivesWithoutItsFlag) {
    Strings s;
    ByteWriter w;
    w.U32(0x21160d1);
    w.U32(1);
    w.U8(0);
    w.U32(1);
    // A size of 9 is stored while its flag below is 0. Reading must keep both as they are, or
    // writing the object again would lose the 9 and change the stream.
    w.U32(9);
    w.U8(0);
    ComplexDopLevel(w, s, u"S", u"ID_S", 31);
    ValueParams(w, s, {});
    auto back = ReadTagged<CZovODXStructure>(s.table, w.Data());
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->HasByteSize());
    EXPECT_EQ(back->GetByteSize(), 9u);
    EXPECT_EQ(WriteTagged(s.table, *back), w.Data());
}

TEST(Structures, EnvDataGoldenBytes) {
    Strings s;
    T::EnvData envData;
    envData.Identify(u"ENV", u"ID_ENV", 32);
    CZovODXEnvData::DtcValueList values;
    values.AddTail(CPtrOwn<CZovODXDtcValue>(new CZovODXDtcValue(0x123456)));
    values.AddTail(CPtrOwn<CZovODXDtcValue>(new CZovODXDtcValue(7)));
    envData.setDtcValues(values);
    envData.setParams(Params({u"P"}));
    ByteWriter w;
    w.U32(0x11160d1);
    w.U32(1);
    // The values are stored as whole tagged objects after a 64-bit count, so their expected bytes
    // come from writing each one alone.
    w.U64(2);
    w.Bytes(WriteTagged(s.table, CZovODXDtcValue(0x123456)));
    w.Bytes(WriteTagged(s.table, CZovODXDtcValue(7)));
    // The all-value is still 0 here. After it comes the level shared with structures, with size 0
    // and no size flag.
    w.U32(0);
    w.U32(1);
    w.U32(0);
    w.U8(0);
    ComplexDopLevel(w, s, u"ENV", u"ID_ENV", 32);
    ValueParams(w, s, {u"P"});
    CPtrOwn<CZovODXDopBase> holder;
    auto* read = StructureRoundTrip<CZovODXEnvData>(s, envData, w.Data(), holder);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetDtcValueCount(), 2u);
    EXPECT_EQ(read->GetDtcValueByIndex(0)->GetValue(), 0x123456u);
    EXPECT_FALSE(read->GetDtcValueByIndex(2));
    EXPECT_EQ(read->GetParamCount(), 1u);

    // The value is changed after the golden check so that those bytes stay valid. The read below
    // then replaces the object in holder, so the earlier read pointer must not be used any more.
    envData.setAllValue(1);
    holder = ReadTagged<CZovODXDopBase>(s.table, WriteTagged(s.table, envData));
    EXPECT_EQ(dynamic_cast<CZovODXEnvData&>(*holder).GetAllValue(), 1u);
}

TEST(Structures, EnvDataDescListsReferencesFirst) {
    Strings s;
    Elements table;
    // Owns the two referenced objects for the whole test, because the element table and the
    // descriptions point to them.
    std::vector<CPtrOwn<CZovODXEnvData>> referenced;
    for (uint32_t id : {40u, 41u}) {
        auto* env = new T::EnvData();
        // Gives the names R40 and R41. The text id may be the same for both, since the lookup goes
        // by number.
        env->Identify(u"R" + Zov::Platform::Format(u"%d", int(id)), u"ID_R", id);
        referenced.emplace_back(env);
        table.Add(*env);
    }
    T::EnvDataDesc desc;
    desc.Identify(u"EDD", u"ID_EDD", 33);
    desc.setParamSnref(u"DTC_PARAM");
    CZovODXEnvDataDesc::EnvDataList owned;
    for (const char16_t* name : {u"O1", u"O2", u"O3"}) {
        auto* env = new T::EnvData();
        // Number 0 is enough for these, as the description holds them directly and does not look
        // them up.
        env->Identify(name, std::u16string(u"ID_") + name, 0);
        owned.AddTail(CPtrOwn<CZovODXEnvData>(env));
    }
    desc.setEnvDatas(owned);
    CZovODXEnvDataDesc::EnvDataRefList refs;
    refs.AddTail(40);
    refs.AddTail(41);
    desc.setEnvDataRefs(refs);

    ByteWriter w;
    w.U32(0x2160d1);
    w.U32(1);
    w.U32(s(u"DTC_PARAM"));
    // The stream has the three owned objects first and the two references after them. Access by
    // index is the other way round: references at 0 and 1, owned ones at 2 to 4.
    w.U64(3);
    for (const auto& env : owned) w.Bytes(WriteTagged(s.table, *env));
    w.U64(2);
    w.U32(40);
    w.U32(41);
    ComplexDopLevel(w, s, u"EDD", u"ID_EDD", 33);
    CPtrOwn<CZovODXDopBase> holder;
    auto* read = StructureRoundTrip<CZovODXEnvDataDesc>(s, desc, w.Data(), holder);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetParamSnref(), u"DTC_PARAM");

    // The same checks run on the description built by hand and on the one read back. The cast
    // gives both entries of the list one type.
    for (CZovODXEnvDataDesc* d : {static_cast<CZovODXEnvDataDesc*>(&desc), read}) {
        d->PostProcess(table.elements, table.failure);
        EXPECT_EQ(d->GetEnvDataCount(), 5u);
        EXPECT_EQ(d->GetEnvDataByIndex(1).Get(), referenced[1].Get());
        EXPECT_EQ(d->GetEnvDataByIndex(2)->GetShortName(), u"O1");
        EXPECT_EQ(d->GetEnvDataByIndex(4)->GetShortName(), u"O3");
        EXPECT_FALSE(d->GetEnvDataByIndex(5));
    }
    // Written from the resolved references, the numbers are the same.
    EXPECT_EQ(WriteTagged(s.table, desc), w.Data());

    // Number 99 is in no table, so PostProcess throws. The failure counter stays 0, because the
    // exception carries the error.
    T::EnvDataDesc dangling;
    dangling.Identify(u"BAD", u"ID_BAD", 34);
    CZovODXEnvDataDesc::EnvDataRefList bad;
    bad.AddTail(99);
    dangling.setEnvDataRefs(bad);
    EXPECT_THROW(dangling.PostProcess(table.elements, table.failure), CZovODXElementIdNotFoundException);
    EXPECT_EQ(table.failure, 0u);
}

TEST(Fields, GoldenBytesOfEveryFieldKind) {
    Strings s;
    // One holder serves all four blocks, and each round trip replaces the object in it. The read
    // pointers therefore stay local to their block.
    CPtrOwn<CZovODXDopBase> holder;
    {
        T::DynamicEndmarkerField field;
        field.Identify(u"F1", u"ID_F1", 50);
        // Neither 30 nor 20 exists as an object in this test. Writing needs just the numbers, so
        // no PostProcess is called.
        field.setBasicStructureRef(30);
        field.setIsVisible(true);
        field.setTerminationValue(u"255");
        field.setDataObjectPropRef(20);
        ByteWriter w;
        w.U32(0x13160d1);
        w.U32(1);
        w.U32(s(u"255"));
        w.U32(20);
        FieldLevel(w, s, 30, 0, true, u"F1", 50);
        auto* read = StructureRoundTrip<CZovODXDynamicEndmarkerField>(s, field, w.Data(), holder);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetTerminationValue(), u"255");
        EXPECT_EQ(read->GetTerminationDopId(), 20u);
        EXPECT_EQ(read->GetBasicStructureId(), 30u);
        EXPECT_TRUE(read->GetIsVisible());
    }
    {
        T::DynamicLengthField field;
        field.Identify(u"F2", u"ID_F2", 51);
        // This field refers to a description instead of a structure, so the field level must show
        // 0 and then 33.
        field.setEnvDataDescRef(33);
        // Offset, byte position and bit position get different values, so that two swapped fields
        // would show up in the bytes and in the getters.
        field.setOffset(1);
        field.setBytePosition(2);
        field.setBitPosition(3);
        field.setDataObjectPropRef(21);
        ByteWriter w;
        w.U32(0x23160d1);
        w.U32(1);
        w.U32(1);
        w.U32(2);
        w.U32(3);
        w.U32(21);
        FieldLevel(w, s, 0, 33, false, u"F2", 51);
        auto* read = StructureRoundTrip<CZovODXDynamicLengthField>(s, field, w.Data(), holder);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetOffset(), 1u);
        EXPECT_EQ(read->GetDetermineNumOfItemsBytePosition(), 2u);
        EXPECT_EQ(read->GetDetermineNumOfItemsBitPosition(), 3u);
        EXPECT_EQ(read->GetDetermineNumOfItemsDopId(), 21u);
        EXPECT_EQ(read->GetEnvDataDescId(), 33u);
    }
    {
        T::EndOfPduField field;
        field.Identify(u"F3", u"ID_F3", 52);
        field.setBasicStructureRef(30);
        // Minimum before maximum in the stream; both differ from the defaults 1 and 0.
        field.setMinNumberOfItems(2);
        field.setMaxNumberOfItems(8);
        ByteWriter w;
        w.U32(0x33160d1);
        w.U32(1);
        w.U32(2);
        w.U32(8);
        FieldLevel(w, s, 30, 0, false, u"F3", 52);
        auto* read = StructureRoundTrip<CZovODXEndOfPduField>(s, field, w.Data(), holder);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetMinNumberOfItems(), 2u);
        EXPECT_EQ(read->GetMaxNumberOfItems(), 8u);
    }
    {
        T::StaticField field;
        field.Identify(u"F4", u"ID_F4", 53);
        field.setBasicStructureRef(30);
        // The number of items, 4, is stored before the size of one item, 3.
        field.setFixedNumberOfItems(4);
        field.setItemByteSize(3);
        ByteWriter w;
        w.U32(0x43160d1);
        w.U32(1);
        w.U32(4);
        w.U32(3);
        FieldLevel(w, s, 30, 0, false, u"F4", 53);
        auto* read = StructureRoundTrip<CZovODXStaticField>(s, field, w.Data(), holder);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetFixedNumberOfItems(), 4u);
        EXPECT_EQ(read->GetItemByteSize(), 3u);
    }
}

TEST(Fields, ReferencesResolveByKind) {
    Elements table;
    T::Structure structure;
    structure.Identify(u"S", u"ID_S", 30);
    table.Add(structure);
    auto dop = StructureDop(20);
    table.Add(*dop);

    // Both references empty: nothing to resolve, no error.
    T::EndOfPduField empty;
    empty.PostProcess(table.elements, table.failure);
    EXPECT_FALSE(empty.GetBasicStructure());
    EXPECT_FALSE(empty.GetEnvDataDesc());

    T::DynamicEndmarkerField endmarker;
    endmarker.setBasicStructureRef(30);
    endmarker.setDataObjectPropRef(20);
    endmarker.PostProcess(table.elements, table.failure);
    // The very object from the element table is expected, not an equal one, so addresses are
    // compared.
    EXPECT_EQ(endmarker.GetBasicStructure().Get(), &structure);
    EXPECT_EQ(endmarker.GetTerminationDop().Get(), dop.Get());

    T::DynamicLengthField length;
    length.setDataObjectPropRef(20);
    length.PostProcess(table.elements, table.failure);
    EXPECT_EQ(length.GetDetermineNumOfItemsDop().Get(), dop.Get());

    // The structure is not an environment data description, nor a DOP of the simple kind.
    T::StaticField wrongDesc;
    // Number 30 is in the table but names a structure, so the lookup succeeds and the check of the
    // class fails. That gives CZovODXObjectNotFoundException, while the unknown number 31 further
    // down gives CZovODXElementIdNotFoundException.
    wrongDesc.setEnvDataDescRef(30);
    EXPECT_THROW(wrongDesc.PostProcess(table.elements, table.failure), CZovODXObjectNotFoundException);
    T::DynamicLengthField wrongDop;
    wrongDop.setDataObjectPropRef(30);
    EXPECT_THROW(wrongDop.PostProcess(table.elements, table.failure), CZovODXObjectNotFoundException);
    T::EndOfPduField missing;
    missing.Identify(u"F", u"ID_F", 55);
    missing.setBasicStructureRef(31);
    EXPECT_THROW(missing.PostProcess(table.elements, table.failure), CZovODXElementIdNotFoundException);
    EXPECT_EQ(table.failure, 0u);
}

TEST(Fields, BytePositionOfADynamicLengthFieldIsTheNumbersOnly) {
    T::DynamicLengthField field;
    // Sets the byte position alone; the bit position and the offset must stay at their default 0.
    field.setBytePosition(7);
    EXPECT_EQ(field.GetDetermineNumOfItemsBytePosition(), 7u);
    EXPECT_EQ(field.GetDetermineNumOfItemsBitPosition(), 0u);
    EXPECT_EQ(field.GetOffset(), 0u);
}

TEST(Fields, CopiesTakeNamesNumbersAndReferences) {
    Elements table;
    T::Structure structure;
    structure.Identify(u"S", u"ID_S", 30);
    table.Add(structure);
    T::EndOfPduField source;
    source.Identify(u"F", u"ID_F", 56);
    source.setBasicStructureRef(30);
    source.setMaxNumberOfItems(5);
    // Resolved before copying, because the copy is never post-processed itself and can get its
    // structure pointer just from the source.
    source.PostProcess(table.elements, table.failure);
    CZovODXEndOfPduField copy;
    // Assigned to an existing object, so this covers the assignment operator, not the copy
    // constructor.
    copy = source;
    EXPECT_EQ(copy.GetShortName(), u"F");
    EXPECT_EQ(copy.getNumericId(), 56u);
    EXPECT_EQ(copy.GetBasicStructure().Get(), &structure);
    EXPECT_EQ(copy.GetMaxNumberOfItems(), 5u);
    EXPECT_EQ(copy.GetMinNumberOfItems(), 1u);
}

}  // namespace
