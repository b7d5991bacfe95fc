/*
 * Exercises the parameter kinds of the ODX model through their defaults, stored bytes, reference
 * resolution and copying. The byte tests fill a setter-opening variant from ZovODXTesting, spell
 * out the expected stream by hand with ByteWriter and pass both to ParamKindsRoundTrip, which
 * writes, reads and writes again over one string table. The resolution tests put elements into an
 * Elements table by numeric id, give a parameter a reference number or a short name, and call
 * PostProcess before asking for the target or its data type. PostProcess has to come first there,
 * because setting a reference stores just the number.
 */
#include "OdxParamTestSupport.h"

#include "ZovKVTOdxReader/ZovODXComparamToValue.h"
#include "ZovKVTOdxReader/ZovODXDataObjectProp.h"
#include "ZovKVTOdxReader/ZovODXDiagLayer.h"
#include "ZovKVTOdxReader/ZovODXElementIdNotFoundException.h"
#include "ZovKVTOdxReader/ZovODXObjectNotFoundException.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace ParamTest;
namespace T = ZovODXTesting;
using Access = ZovODXModelTestAccess;

// Builds a DOP whose data type comes from an attached physical type; parameters that resolve to
// the DOP report that type from fn_GetDiagCodedType. The id is "ID_" plus the short name, so
// "TEMP" becomes "ID_TEMP". The returned CPtrOwn takes over the new object, and callers must keep
// it while a table or parameter refers to the DOP.
CPtrOwn<CZovODXDataObjectProp> ParamKindsDop(const std::u16string& shortName, uint32_t numericId, enumDataType type) {
    auto* dop = new CZovODXDataObjectProp();
    Access::Identify(*dop, shortName, u"ID_" + shortName, numericId);
    auto* physical = new PhysicalType();
    physical->setBaseDataType(type);
    Access::SetPhysicalType(*dop, CPtrOwn<CZovODXPhysicalType>(physical));
    return CPtrOwn<CZovODXDataObjectProp>(dop);
}

// Gives a coded type with just a data type and a bit length set; everything else keeps the
// defaults of StandardLengthType.
CPtrOwn<CZovODXDiagCodedType> CodedType(enumDataType type, uint32_t bitLength) {
    auto* coded = new StandardLengthType();
    coded->setBaseDataType(type);
    coded->setBitLength(bitLength);
    return CPtrOwn<CZovODXDiagCodedType>(coded);
}

// A concrete layer kind that knows DOPs by short name.
class CLayer : public CZovODXDiagLayer {
public:
    uint32_t GetClassId() const override { return ZovODXClassId::CZovODXBaseVariant; }
    // Registers the DOP twice: in the layer's list and in the table by short name, which is where
    // GetDop finds it for a parameter that has no reference number. The list handed to setDops
    // holds this one DOP, so a second call passes a list without the first.
    void AddDop(const CPtrOwn<CZovODXDopBase>& dop) {
        IZovODXDopContainer::DopList list;
        list.AddTail(dop);
        setDops(list);
        InsertOrReplace(getDopSNTable(), dop.Get());
    }
};

// Writes, checks the bytes, reads back as a parameter and checks that writing again gives them too.
template <class Kind>
Kind* ParamKindsRoundTrip(Strings& s, const CZovODXParam& param, const std::vector<uint8_t>& expected, CPtrOwn<CZovODXParam>& holder) {
    // Expected bytes must be built with the same Strings object, since texts are stored as indexes
    // into its table and another table could number them differently.
    const std::vector<uint8_t> bytes = WriteTagged(s.table, param);
    EXPECT_EQ(bytes, expected);
    bool atEnd = false;
    // The caller's holder owns the object read here, and the returned raw pointer points into it.
    // Passing the same holder to a later call replaces that object, so a pointer from the earlier
    // call must not be used afterwards.
    holder = ReadTagged<CZovODXParam>(s.table, bytes, &atEnd);
    EXPECT_TRUE(atEnd);
    // Gives null when nothing was read or when the stream produced another kind. Callers therefore
    // assert on the result before they look at its fields.
    auto* read = dynamic_cast<Kind*>(holder.Get());
    if (read) {
        // The second write catches a field that is read into the wrong place or dropped, even if
        // the caller checks no getter for it.
        EXPECT_EQ(WriteTagged(s.table, *read), bytes);
    }
    return read;
}

TEST(ParamKinds, NewParametersHaveTheirDefaults) {
    // One row per concrete kind: the object, the class id it must report and the data type it must
    // answer before anything is set.
    struct Case {
        std::unique_ptr<CZovODXPositionableParam> param;
        uint32_t classId;
        enumDataType dataType;
    };
    std::vector<Case> cases;
    cases.push_back({std::make_unique<CZovODXCodedConst>(), 0x1180d1, DATATYPE_NONE});
    // The one kind in this list with a data type of its own from the start; the others answer
    // DATATYPE_NONE until a coded type or a DOP supplies one.
    cases.push_back({std::make_unique<CZovODXMatchingRequestParam>(), 0x2180d1, DATATYPE_A_INT32});
    cases.push_back({std::make_unique<CZovODXPhysConst>(), 0x3180d1, DATATYPE_NONE});
    cases.push_back({std::make_unique<CZovODXReserved>(), 0x4180d1, DATATYPE_NONE});
    cases.push_back({std::make_unique<CZovODXValue>(), 0x5180d1, DATATYPE_NONE});
    cases.push_back({std::make_unique<CZovODXTableKey>(), 0x6180d1, DATATYPE_NONE});
    cases.push_back({std::make_unique<CZovODXTableStruct>(), 0x7180d1, DATATYPE_NONE});
    cases.push_back({std::make_unique<CZovODXLengthKey>(), 0x8180d1, DATATYPE_NONE});
    CZovODXStorageResolver resolver;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classId);
        EXPECT_EQ(c.param->GetClassId(), c.classId);
        // 0xFFFFFFFF is the value of NO_TABLE_ENTRY: a new parameter has no number and is left out
        // of the element table.
        EXPECT_EQ(c.param->getNumericId(), 0xFFFFFFFFu);
        EXPECT_FALSE(c.param->GetHasBytePosition());
        EXPECT_EQ(c.param->GetBytePosition(), 0u);
        EXPECT_EQ(c.param->GetBitPosition(), 0u);
        EXPECT_EQ(c.param->fn_GetDiagCodedType(), c.dataType);
        // The call goes through the CZovODXParam base to prove that code holding just the base can
        // reach the placed parameter without a cast.
        EXPECT_EQ(static_cast<const CZovODXParam&>(*c.param).GetPositionable(), c.param.get());
        // Create returns a raw pointer that the caller must delete, hence the unique_ptr. The id
        // stored in front of an object in a stream has to lead back to the same class, or reading
        // would build the wrong kind.
        std::unique_ptr<Zov::Storage::IStorable> made(resolver.Create(c.classId));
        ASSERT_TRUE(made);
        EXPECT_EQ(made->GetClassId(), c.classId);
    }
    // The abstract levels are never created.
    EXPECT_EQ(resolver.Create(0x80d1), nullptr);
    EXPECT_EQ(resolver.Create(0x180d1), nullptr);
    // 0x4 is the CLASS_ID of CZovODXParamContainer. The resolver makes no object for it; a
    // container is read by calling ReadObject on an existing one.
    EXPECT_EQ(resolver.Create(0x4), nullptr);
    EXPECT_EQ(CZovODXMatchingRequestParam().GetByteLength(), 0u);
    EXPECT_EQ(CZovODXMatchingRequestParam().GetRequestBytePos(), 0);
    EXPECT_FALSE(CZovODXCodedConst().GetDiagCodedType());
    EXPECT_EQ(CZovODXReserved().GetBitLength(), 0u);
    // With no reference set, a new parameter already counts as one that goes by short name, even
    // though no short name has been given yet.
    EXPECT_TRUE(CZovODXPhysConst().IsDopSnRef());
}

// A parameter kind without a place in the PDU is not taken for a positionable one.
TEST(ParamKinds, OnlyPositionableParametersAnswerAsPositionable) {
    // Overrides what a concrete kind needs and leaves GetPositionable alone, so the answer tested
    // is the one inherited from CZovODXParam.
    struct Unplaced : CZovODXParam {
        uint32_t GetClassId() const override { return 0x7777; }
        enumDataType fn_GetDiagCodedType() const override { return DATATYPE_NONE; }
    };
    const Unplaced unplaced;
    EXPECT_EQ(unplaced.GetPositionable(), nullptr);
    // A kind derived further answers as positionable through every base.
    const CZovODXComparamToValue derived;
    EXPECT_EQ(static_cast<const CZovODXParam&>(derived).GetPositionable(), &derived);
}

// Checks both forms of the optional coded type. The stream runs from the most derived level to the
// base: class id, the kind's own fields, the position level, then the parameter level with name,
// id and number.
TEST(ParamKinds, CodedConstGoldenBytesWithAndWithoutCodedType) {
    Strings s;
    T::CodedConst param;
    param.Identify(u"SID", u"ID_SID", 0xFFFFFFFF);
    // Setting position 0 is not the same as leaving it out: it turns on the has-position flag,
    // which is the true passed to PositionLevel below.
    param.setBytePosition(0);
    param.setCodedValue(u"34");
    ByteWriter w;
    w.U32(0x1180d1);
    w.U32(1);
    // The text itself is not in the stream; s gives the index under which the string table holds
    // it.
    w.U32(s(u"34"));
    w.U32(0);  // no coded type
    PositionLevel(w, true, 0, 0);
    ParamLevel(w, s, u"SID", u"ID_SID", 0xFFFFFFFF);
    CPtrOwn<CZovODXParam> holder;
    auto* read = ParamKindsRoundTrip<CZovODXCodedConst>(s, param, w.Data(), holder);
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->GetDiagCodedType());
    EXPECT_EQ(read->fn_GetDiagCodedType(), DATATYPE_NONE);

    // The same parameter is written again, now with a coded type, so the two streams differ just
    // in that one field.
    auto coded = CodedType(DATATYPE_A_UINT32, 8);
    param.setDiagCodedType(coded);
    ByteWriter with;
    with.U32(0x1180d1);
    with.U32(1);
    with.U32(s(u"34"));
    // The coded type is embedded as a complete tagged object, class id included, in the place
    // where the first stream has a single 0.
    with.Bytes(WriteTagged(s.table, *coded));
    PositionLevel(with, true, 0, 0);
    ParamLevel(with, s, u"SID", u"ID_SID", 0xFFFFFFFF);
    // Reuses holder, which drops the parameter from the first round trip; read is reassigned in
    // the same statement, so no stale pointer is left.
    read = ParamKindsRoundTrip<CZovODXCodedConst>(s, param, with.Data(), holder);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetCodedValue(), u"34");
    ASSERT_TRUE(read->GetDiagCodedType());
    EXPECT_EQ(read->fn_GetDiagCodedType(), DATATYPE_A_UINT32);
    EXPECT_TRUE(read->GetHasBytePosition());
}

TEST(ParamKinds, MatchingRequestParamGoldenBytes) {
    Strings s;
    T::MatchingRequestParam param;
    param.Identify(u"ECHO", u"ID_ECHO", 12);
    param.setBytePosition(1);
    param.setByteLength(2);
    // The request position is signed, unlike the byte length. A negative value has to come back as
    // -1 and not as 4294967295.
    param.setRequestBytePos(-1);
    ByteWriter w;
    w.U32(0x2180d1);
    w.U32(1);
    w.U32(2);
    w.I32(-1);
    PositionLevel(w, true, 1, 0);
    ParamLevel(w, s, u"ECHO", u"ID_ECHO", 12);
    CPtrOwn<CZovODXParam> holder;
    auto* read = ParamKindsRoundTrip<CZovODXMatchingRequestParam>(s, param, w.Data(), holder);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetByteLength(), 2u);
    EXPECT_EQ(read->GetRequestBytePos(), -1);
}

TEST(ParamKinds, PhysConstGoldenBytes) {
    Strings s;
    T::PhysConst param;
    param.Identify(u"PC", u"ID_PC", 13);
    // Just the bit position is given. The flag for the byte position stays false, yet bit 2 is
    // still written, which gives PositionLevel(w, false, 0, 2).
    param.setBitPosition(2);
    // Reference number and short name are independent fields and both are stored. No PostProcess
    // runs here, so 40 need not belong to an existing DOP.
    param.setDopRef(40);
    param.setDopSnref(u"SN");
    param.setPhysConstantValue(u"1.5");
    ByteWriter w;
    w.U32(0x3180d1);
    w.U32(1);
    w.U32(40);
    w.U32(s(u"SN"));
    w.U32(s(u"1.5"));
    PositionLevel(w, false, 0, 2);
    ParamLevel(w, s, u"PC", u"ID_PC", 13);
    CPtrOwn<CZovODXParam> holder;
    auto* read = ParamKindsRoundTrip<CZovODXPhysConst>(s, param, w.Data(), holder);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetPhysConstantValue(), u"1.5");
    EXPECT_EQ(read->GetDopId(), 40u);
}

TEST(ParamKinds, ReservedGoldenBytes) {
    Strings s;
    T::Reserved param;
    param.Identify(u"RES", u"ID_RES", 14);
    param.setBytePosition(3);
    // This length belongs to the parameter and is stored apart from the one inside the coded type
    // below; both happen to be 4 here.
    param.setBitLength(4);
    param.setCodedValue(u"0");
    auto coded = CodedType(DATATYPE_A_UINT32, 4);
    param.setDiagCodedType(coded);
    ByteWriter w;
    w.U32(0x4180d1);
    w.U32(1);
    w.U32(s(u"0"));
    w.U32(4);
    w.Bytes(WriteTagged(s.table, *coded));
    PositionLevel(w, true, 3, 0);
    ParamLevel(w, s, u"RES", u"ID_RES", 14);
    CPtrOwn<CZovODXParam> holder;
    auto* read = ParamKindsRoundTrip<CZovODXReserved>(s, param, w.Data(), holder);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetBitLength(), 4u);
    EXPECT_EQ(read->GetCodedValue(), u"0");
    EXPECT_EQ(read->fn_GetDiagCodedType(), DATATYPE_A_UINT32);
}

// Each block uses its own writer but shares the string table and holder, so every read pointer is
// used within its block, before the next round trip replaces the object.
TEST(ParamKinds, TableKeyTableStructAndLengthKeyGoldenBytes) {
    Strings s;
    CPtrOwn<CZovODXParam> holder;
    {
        T::TableKey key;
        key.Identify(u"TK", u"ID_TK", 15);
        key.setTableRef(50);
        key.setTableRowRef(51);
        ByteWriter w;
        w.U32(0x6180d1);
        w.U32(1);
        w.U32(50);
        w.U32(51);
        PositionLevel(w, false, 0, 0);
        ParamLevel(w, s, u"TK", u"ID_TK", 15);
        auto* read = ParamKindsRoundTrip<CZovODXTableKey>(s, key, w.Data(), holder);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetTableId(), 50u);
        EXPECT_EQ(read->GetTableRowId(), 51u);
    }
    {
        T::TableStruct tableStruct;
        // A table struct may go without a number of its own; 0xFFFFFFFF is written like any other
        // number.
        tableStruct.Identify(u"TS", u"ID_TS", 0xFFFFFFFF);
        tableStruct.setTableKeyRef(15);
        ByteWriter w;
        w.U32(0x7180d1);
        w.U32(1);
        w.U32(15);
        PositionLevel(w, false, 0, 0);
        ParamLevel(w, s, u"TS", u"ID_TS", 0xFFFFFFFF);
        auto* read = ParamKindsRoundTrip<CZovODXTableStruct>(s, tableStruct, w.Data(), holder);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetTableKeyId(), 15u);
    }
    {
        T::LengthKey lengthKey;
        lengthKey.Identify(u"LK", u"ID_LK", 16);
        lengthKey.setBytePosition(5);
        // 0 means no reference, so the DOP is named by the short name alone. Both fields are
        // written all the same.
        lengthKey.setDopRef(0);
        lengthKey.setDopSnref(u"LEN_DOP");
        ByteWriter w;
        w.U32(0x8180d1);
        w.U32(1);
        w.U32(0);
        w.U32(s(u"LEN_DOP"));
        PositionLevel(w, true, 5, 0);
        ParamLevel(w, s, u"LK", u"ID_LK", 16);
        auto* read = ParamKindsRoundTrip<CZovODXLengthKey>(s, lengthKey, w.Data(), holder);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetDopId(), 0u);
    }
}

// Covers the two ways to a DOP. A short name is looked up at the time of the GetDop call in the
// layer passed in, while a reference number is resolved once by PostProcess and needs no layer.
TEST(ParamKinds, DopByShortNameIsLookedUpInTheGivenLayerOnly) {
    CLayer layer;
    auto dop = ParamKindsDop(u"TEMP", 60, DATATYPE_A_FLOAT64);
    layer.AddDop(dop);
    Elements table;
    // The DOP is in the element table too, so a PostProcess that resolved short names would have a
    // target to find; the checks below show that it does not.
    table.Add(*dop);

    T::Value value;
    value.setDopSnref(u"TEMP");
    T::PhysConst physConst;
    physConst.setDopSnref(u"TEMP");
    T::LengthKey lengthKey;
    lengthKey.setDopSnref(u"TEMP");
    value.PostProcess(table.elements, table.failure);
    physConst.PostProcess(table.elements, table.failure);
    lengthKey.PostProcess(table.elements, table.failure);

    // Never resolved into the reference: the data type stays unknown.
    EXPECT_TRUE(value.IsDopSnRef());
    EXPECT_TRUE(physConst.IsDopSnRef());
    EXPECT_EQ(value.fn_GetDiagCodedType(), DATATYPE_NONE);
    EXPECT_EQ(lengthKey.fn_GetDiagCodedType(), DATATYPE_NONE);
    // Without a layer there is nowhere to look up a short name, and the answer is an empty
    // pointer, not an exception.
    EXPECT_FALSE(value.GetDop(nullptr));
    EXPECT_EQ(value.GetDop(&layer).Get(), dop.Get());
    EXPECT_EQ(physConst.GetDop(&layer).Get(), dop.Get());
    EXPECT_EQ(lengthKey.GetDop(&layer).Get(), dop.Get());

    T::Value unknown;
    // Short names are compared case-sensitively: "temp" does not find "TEMP".
    unknown.setDopSnref(u"temp");
    EXPECT_FALSE(unknown.GetDop(&layer));

    // A reference wins over the short name.
    auto other = ParamKindsDop(u"OTHER", 61, DATATYPE_A_INT32);
    table.Add(*other);
    // The short name "TEMP" stays set beside the new reference, so both could be followed. After
    // PostProcess, 61 leads to OTHER even though the layer still knows TEMP.
    physConst.setDopRef(61);
    lengthKey.setDopRef(61);
    physConst.PostProcess(table.elements, table.failure);
    lengthKey.PostProcess(table.elements, table.failure);
    EXPECT_EQ(physConst.GetDop(&layer).Get(), other.Get());
    // A null layer is enough here because the reference is already resolved.
    EXPECT_EQ(lengthKey.GetDop(nullptr).Get(), other.Get());
    EXPECT_EQ(physConst.fn_GetDiagCodedType(), DATATYPE_A_INT32);
    EXPECT_EQ(lengthKey.fn_GetDiagCodedType(), DATATYPE_A_INT32);
    EXPECT_EQ(table.failure, 0u);
}

// Brings the two loading steps of the collection container into public reach, so that a test can
// fill a parameter the way loading does.
struct CodedConstWithInfos : T::CodedConst {
    using CZovODXAddParaInfoCollectionContainer::addCollection;
    using CZovODXAddParaInfoCollectionContainer::finalizeLoading;
};

TEST(ParamKinds, PostProcessTypesTheAdditionalParameterInfos) {
    CodedConstWithInfos param;
    param.setDiagCodedType(CodedType(DATATYPE_A_UINT32, 8));
    // Two infos under one collection: the first has no data type and must take that of the
    // parameter, the second has its own and must keep it.
    param.addCollection(MakeCollection(u"C", {MakeInfo(u"untyped", u"1"), MakeInfo(u"typed", u"x", DATATYPE_A_ASCIISTRING)}));
    param.finalizeLoading();
    Elements table;
    // The parameter's coded type has to be set by now, because its data type, DATATYPE_A_UINT32,
    // is what the untyped info receives.
    param.PostProcess(table.elements, table.failure);
    auto collection = param.GetParaInfoCollectionByName(u"C");
    ASSERT_TRUE(collection);
    EXPECT_EQ(collection->GetAddParaInfoByName(u"untyped")->GetDataType(), DATATYPE_A_UINT32);
    EXPECT_EQ(collection->GetAddParaInfoByName(u"typed")->GetDataType(), DATATYPE_A_ASCIISTRING);
}

TEST(ParamKinds, LengthKeyIsWhatAParamLengthInfoTypeResolvesTo) {
    Elements table;
    T::LengthKey key;
    key.Identify(u"LK", u"ID_LK", 70);
    table.Add(key);
    // A numbered element of another kind: 71 is found in the table, but it is not a length key.
    // This tests the class check, not the lookup.
    T::Value notAKey;
    notAKey.Identify(u"V", u"ID_V", 71);
    table.Add(notAKey);

    ParamLengthInfoType type;
    type.setLengthKey(70);
    type.PostProcess(table.elements, table.failure);
    EXPECT_EQ(type.GetLengthKey().Get(), &key);

    ParamLengthInfoType wrong;
    wrong.setLengthKey(71);
    EXPECT_THROW(wrong.PostProcess(table.elements, table.failure), CZovODXObjectNotFoundException);
    // An unnumbered length key stays out of the table, so a reference cannot reach it.
    T::LengthKey unnumbered;
    table.Add(unnumbered);
    // Keys 70 and 71 are counted; the unnumbered one is not, because Add left it out.
    EXPECT_EQ(table.elements.GetCount(), 2);
}

TEST(ParamKinds, TableStructNeedsANumberedTableKey) {
    Elements table;
    T::TableKey key;
    key.Identify(u"TK", u"ID_TK", 80);
    table.Add(key);
    T::TableStruct tableStruct;
    tableStruct.Identify(u"TS", u"ID_TS", 0xFFFFFFFF);
    tableStruct.setTableKeyRef(80);
    // Turns number 80 into a pointer to the key itself, not to a copy, so key must outlive the
    // uses of tableStruct.
    tableStruct.PostProcess(table.elements, table.failure);
    EXPECT_EQ(tableStruct.GetTableKey().Get(), &key);
    EXPECT_EQ(tableStruct.fn_GetDiagCodedType(), DATATYPE_NONE);

    T::TableStruct dangling;
    dangling.Identify(u"TS2", u"ID_TS2", 0xFFFFFFFF);
    // Number 81 is not in the table. The exception must carry the number sought together with the
    // id and name of the parameter that refers to it, so that a message can name both ends.
    dangling.setTableKeyRef(81);
    try {
        dangling.PostProcess(table.elements, table.failure);
        // Reached just when PostProcess returns normally; without this line a missing exception
        // would let the test pass.
        ADD_FAILURE() << "resolved an unknown table key";
    } catch (const CZovODXElementIdNotFoundException& e) {
        EXPECT_EQ(e.GetNumericId(), 81u);
        EXPECT_EQ(e.GetID(), u"ID_TS2");
        EXPECT_EQ(e.GetName(), u"TS2");
    }
    // The data type of a parameter that is not a DOP holder is never handed to its infos.
    T::TableKey noTable;
    // With no table reference set, post-processing leaves the table empty and raises nothing,
    // unlike the dangling number above.
    noTable.PostProcess(table.elements, table.failure);
    EXPECT_FALSE(noTable.GetTable());
    EXPECT_EQ(noTable.fn_GetDiagCodedType(), DATATYPE_NONE);
}

TEST(ParamKinds, CopiesShareTheCodedTypeAndKeepReferences) {
    T::CodedConst source;
    source.Identify(u"A", u"ID_A", 3);
    source.setBytePosition(4);
    source.setCodedValue(u"7");
    auto coded = CodedType(DATATYPE_A_UINT32, 8);
    source.setDiagCodedType(coded);
    CZovODXCodedConst copy;
    // Assigns from the setter-opening variant to the plain class, which copies the
    // CZovODXCodedConst part.
    copy = source;
    EXPECT_EQ(copy.GetShortName(), u"A");
    EXPECT_EQ(copy.getNumericId(), 3u);
    EXPECT_EQ(copy.GetBytePosition(), 4u);
    // Both parameters point to one coded type, so a change made to it through one is seen through
    // the other.
    EXPECT_EQ(copy.GetDiagCodedType().Get(), coded.Get());

    T::TableKey key;
    key.setTableRef(5);
    CZovODXTableKey keyCopy;
    keyCopy = key;
    // The reference number is copied as it is, before any PostProcess has resolved it.
    EXPECT_EQ(keyCopy.GetTableId(), 5u);
}

}  // namespace
