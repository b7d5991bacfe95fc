/*
 * Checks how parameters of the ODX model are turned into a flat CZovKVTParamSource and how coding
 * works from that description. Two fixtures build small models by hand: they register elements
 * under numeric ids, then run PostProcess so that references by id become pointers.
 * fn_DescribeOdxParam reads the result, and CZovKVTParam, CZovKVTDopBase and CZovKVTPackExtractPDU
 * lay out, decode or encode from it. Registration has to precede PostProcess, because the lookup
 * goes through the shared element table. Further cases cover layouts kept between uses, fields
 * that borrow a count's coding, lengths taken from another parameter, and a null parameter.
 */
#include "Coding/ParamModel.h"

#include <Zov/KVTDataCollection/Coding/ZovKVTDopBase.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTOdxParamSource.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTPackExtractPDU.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTPdu.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTParam.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <ZovKVTOdxReader/ZovODXElementTable.h>

#include <Zov/Platform/Text.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using ZovODXTesting::Named;

// A VALUE parameter whose DOP-REF is resolved the way the loader resolves it.
struct ResolvedValue {
    // The DOP gets its coding parts and is entered in the table under id 9 before the value looks
    // that id up. If PostProcess ran first, the reference would find nothing to point at.
    ResolvedValue() : elements(ZOV_ODX_ELEMENT_TABLE_BUCKETS) {
        dop.Identify(u"Speed", u"DOP_Speed", 9);
        ZovODXModelTestAccess::SetDiagCodedType(dop, ParamModel::Std(DATATYPE_A_UINT32, 16));
        ZovODXModelTestAccess::SetPhysicalType(dop, ParamModel::Physical(DATATYPE_A_UINT32));
        ZovODXModelTestAccess::SetCompuMethod(dop, ParamModel::Identical());
        dop.ResolveNumericId(elements);
        value.setDopRef(9);
        value.PostProcess(elements, failure);
    }
    CZovODXElementTable elements;
    // PostProcess reports unresolved references here, so zero means that the references were
    // found.
    uint32_t failure = 0;
    Named<CZovODXDataObjectProp> dop;
    ZovODXTesting::Value value;
};

// Both positions and the default text are set to distinct values (2, 3 and 7), so a mix-up between
// the fields would show. The DOP is compared by address: the description must point at the model's
// own object.
TEST(OdxParamSource, ValueParameterIsDescribedWithItsPositionsDopAndDefault) {
    ResolvedValue p;
    p.value.setBytePosition(2);
    p.value.setBitPosition(3);
    p.value.setPhysicalDefaultValue(u"7");
    const CZovKVTParamSource source = fn_DescribeOdxParam(nullptr, &p.value);
    EXPECT_EQ(source.kind, EZovKVTParamKind::Value);
    EXPECT_TRUE(source.hasBytePosition);
    EXPECT_EQ(source.bytePosition, 2u);
    EXPECT_EQ(source.bitPosition, 3u);
    EXPECT_EQ(source.dop, &p.dop);
    EXPECT_EQ(source.text, u"7");

    // With no position set, the flag must be false. The byte position number alone could not tell
    // an unplaced parameter from one placed at byte 0.
    ZovODXTesting::Value unplaced;
    EXPECT_FALSE(fn_DescribeOdxParam(nullptr, &unplaced).hasBytePosition);
    EXPECT_EQ(fn_DescribeOdxParam(nullptr, &unplaced).dop, nullptr);
}

// Runs the same model parameter through decoding, encoding and the expected pattern. It sits at
// byte 1 with 16 bits high-low, so it covers bytes 1 and 2 and leaves byte 0 to others.
TEST(OdxParamSource, ModelParametersAreCodedThroughTheirDescription) {
    ResolvedValue p;
    p.value.setBytePosition(1);
    CZovKVTDataStructure answer;
    CZovKVTPackExtractPDU packer;
    // Byte 0 is skipped, and bytes 01 02 give 1 * 256 + 2 = 258. The result 0 stands for success.
    ASSERT_EQ(packer.fn_ExtractValue(nullptr, &p.value, {0x62, 0x01, 0x02}, answer.fn_CreateNewParameterDc(u"Speed"),
                                     false, nullptr, nullptr),
              0);
    EXPECT_TRUE(packer.fn_CompareInternalValue(u"258"));
    // Two bytes cannot hold a value that ends after byte 2, so the short-PDU result comes back as
    // a return code and not as an exception. No node is needed for this call.
    EXPECT_EQ(packer.fn_ExtractValue(nullptr, &p.value, {0x62, 0x01}, nullptr, false, nullptr, nullptr),
              int(DATA_RUNTIME_PDU_SMALL));

    CZovKVTDataStructure request;
    CZovKVTDataBase* node = request.fn_CreateNewParameterDc(u"Speed");
    // 772 is 0x0304. The empty request grows to three bytes, and the untouched byte 0 is filled
    // with zero.
    node->fn_SetValue(u"772");
    CZovKVTPdu pdu;
    CZovKVTPackExtractPDU encoder;
    encoder.fn_PackValue(nullptr, &p.value, pdu, node);
    EXPECT_EQ(pdu.fn_GetBytes(), (KVTByteArray{0x00, 0x03, 0x04}));

    // The default text makes the value predictable, so it enters the pattern: 258 becomes 01 02
    // under a full mask. Byte 0 belongs to no parameter here and keeps mask 00, meaning that its
    // content is not checked.
    p.value.setPhysicalDefaultValue(u"258");
    KVTByteArray pattern, mask;
    bool stop = false;
    CZovKVTPackExtractPDU expected;
    expected.fn_PackExpectedValue(nullptr, &p.value, pattern, mask, nullptr, &stop);
    EXPECT_FALSE(stop);
    EXPECT_EQ(pattern, (KVTByteArray{0x00, 0x01, 0x02}));
    EXPECT_EQ(mask, (KVTByteArray{0x00, 0xFF, 0xFF}));
}

// Every parameter kind of the model, with its references resolved as after a load.
struct ModelParams {
    // Builds bottom up: first the key DOP (id 9), then the row (id 21) and the table (id 20) that
    // refers to the DOP, and last the parameters that refer to these. References are resolved by
    // PostProcess only after their targets have been entered in the table.
    ModelParams() : elements(ZOV_ODX_ELEMENT_TABLE_BUCKETS) {
        dop.Identify(u"Key", u"DOP_Key", 9);
        ZovODXModelTestAccess::SetDiagCodedType(dop, ParamModel::Std(DATATYPE_A_UINT32, 8));
        ZovODXModelTestAccess::SetPhysicalType(dop, ParamModel::Physical(DATATYPE_A_UINT32));
        ZovODXModelTestAccess::SetCompuMethod(dop, ParamModel::Identical());
        dop.ResolveNumericId(elements);

        // Kept as a plain pointer so that tests can change the row later. Ownership passes to the
        // CPtrOwn put into the row list, so the fixture must not delete it.
        row = new ZovODXTesting::TableRow();
        row->Identify(u"Row3", u"ROW_3", 21);
        row->setKey(u"3");
        table.Identify(u"Table", u"TABLE", 20);
        table.setKeyDopRef(9);
        CZovODXTable::RowList rows;
        rows.AddTail(Zov::Pointer::CPtrOwn<CZovODXTableRow>(row));
        table.setTableRows(rows);
        // Table and row are both registered before either is post-processed, so the order of the
        // two PostProcess calls does not depend on who refers to whom.
        table.ResolveNumericId(elements);
        row->ResolveNumericId(elements);
        table.PostProcess(elements, failure);
        row->PostProcess(elements, failure);

        coded.setDiagCodedType(ParamModel::Std(DATATYPE_A_UINT32, 8));
        coded.setCodedValue(u"98");
        physConst.setDopRef(9);
        physConst.setPhysConstantValue(u"12");
        byTable.setTableRef(20);
        byRow.setTableRowRef(21);
        lengthKey.setDopRef(9);
        // Four bits from bit 4 up, which is the upper half of one byte.
        reserved.setBitLength(4);
        reserved.setBitPosition(4);
        matching.setByteLength(2);
        // These four hold references by id and need resolving; the other parameters were given
        // none. The list type is spelled out because the elements have different classes, and a
        // bare braced list could not deduce a common one.
        for (CZovODXParam* p : std::initializer_list<CZovODXParam*>{&physConst, &byTable, &byRow, &lengthKey})
            p->PostProcess(elements, failure);
    }
    CZovODXElementTable elements;
    uint32_t failure = 0;
    Named<CZovODXDataObjectProp> dop;
    ZovODXTesting::Table table;
    ZovODXTesting::TableRow* row = nullptr;  // the table's only row
    ZovODXTesting::CodedConst coded;
    ZovODXTesting::PhysConst physConst;
    ZovODXTesting::TableKey byTable, byRow;
    ZovODXTesting::TableStruct tableStruct;
    ZovODXTesting::LengthKey lengthKey;
    ZovODXTesting::Reserved reserved;
    ZovODXTesting::MatchingRequestParam matching;
};

// Walks one table of expectations over the parameter kinds and afterwards checks the attributes
// that belong to single kinds.
TEST(OdxParamSource, EveryParameterKindIsDescribed) {
    ModelParams m;
    // An unresolved reference would leave null DOPs and make the comparisons below misleading, so
    // the test ends here if the model did not link up.
    ASSERT_EQ(m.failure, 0u);
    struct Case {
        const char* what;
        const CZovODXParam* param;
        EZovKVTParamKind kind;
        const CZovODXDopBase* dop;
        std::u16string text;
    };
    // Both TABLE-KEY forms yield the key DOP, which they reach through the table. Only the form
    // that names a row has a text, the row's key 3, because a reference to the table alone leaves
    // the key open.
    const Case cases[] = {
        {"CODED-CONST", &m.coded, EZovKVTParamKind::CodedConst, nullptr, u"98"},
        {"PHYS-CONST", &m.physConst, EZovKVTParamKind::PhysConst, &m.dop, u"12"},
        {"TABLE-KEY by table", &m.byTable, EZovKVTParamKind::TableKey, &m.dop, u""},
        {"TABLE-KEY by row", &m.byRow, EZovKVTParamKind::TableKey, &m.dop, u"3"},
        {"TABLE-STRUCT", &m.tableStruct, EZovKVTParamKind::TableStruct, nullptr, u""},
        {"LENGTH-KEY", &m.lengthKey, EZovKVTParamKind::LengthKey, &m.dop, u""},
        {"RESERVED", &m.reserved, EZovKVTParamKind::Reserved, nullptr, u""},
        {"MATCHING-REQUEST-PARAM", &m.matching, EZovKVTParamKind::MatchingRequestParam, nullptr, u""},
    };
    for (const Case& c : cases) {
        const CZovKVTParamSource source = fn_DescribeOdxParam(nullptr, c.param);
        EXPECT_EQ(source.kind, c.kind) << c.what;
        EXPECT_EQ(source.dop, c.dop) << c.what;
        EXPECT_EQ(source.text, c.text) << c.what;
    }
    // Compared by address: the description refers to the parameter's coded type and holds no copy
    // of it.
    EXPECT_EQ(fn_DescribeOdxParam(nullptr, &m.coded).codedType, m.coded.GetDiagCodedType().Get());
    EXPECT_EQ(fn_DescribeOdxParam(nullptr, &m.byTable).tableKeyForm, EZovKVTTableKeyForm::Table);
    EXPECT_EQ(fn_DescribeOdxParam(nullptr, &m.byRow).tableKeyForm, EZovKVTTableKeyForm::Row);
    EXPECT_EQ(fn_DescribeOdxParam(nullptr, &m.reserved).bitLength, 4u);
    EXPECT_EQ(fn_DescribeOdxParam(nullptr, &m.matching).byteLength, 2u);

    // The fixed row's key is what the layout codes with the table's key DOP.
    KVTByteArray pattern, mask;
    // The two packers share pattern and mask. The first writes 98 = 0x62 into byte 0, and the
    // second extends the same arrays.
    CZovKVTPackExtractPDU packer;
    packer.fn_PackExpectedValue(nullptr, &m.coded, pattern, mask, nullptr, nullptr);
    CZovKVTPackExtractPDU rowKey;
    const CZovKVTParamSource byRow = fn_DescribeOdxParam(nullptr, &m.byRow);
    // The row parameter has no position of its own, so a copy of its description is placed at byte
    // 1. Key 3 coded in 8 bits then gives 03 behind the 62.
    CZovKVTParamSource next = byRow;
    next.hasBytePosition = true;
    next.bytePosition = 1;
    rowKey.fn_PackExpectedValue(next, pattern, mask, nullptr, nullptr);
    EXPECT_EQ(pattern, (KVTByteArray{0x62, 0x03}));
}

// The layout of a model parameter is kept with the parameter; tools and tests may still set the
// parameter's own fields afterwards, and the next layout must follow them.
TEST(OdxParamSource, KeptLayoutFollowsFieldsSetAfterIt) {
    ModelParams m;
    ASSERT_EQ(m.failure, 0u);
    using Read = std::function<std::u16string(const CZovKVTParam&)>;
    // The readers return text even for numbers, so that one case table can hold checks of both
    // sorts.
    const Read codedText = [](const CZovKVTParam& p) {
        std::u16string text;
        p.fn_GetCodedValueText(text);
        return text;
    };
    const Read valueText = [](const CZovKVTParam& p) {
        std::u16string text;
        p.fn_GetValueText(text);
        return text;
    };
    const Read bitLength = [](const CZovKVTParam& p) { return Zov::Platform::Widen(std::to_string(p.fn_GetBitLength())); };
    const Read bitPosition = [](const CZovKVTParam& p) {
        return Zov::Platform::Widen(std::to_string(p.fn_GetBitPosition()));
    };
    const Read byteLength = [](const CZovKVTParam& p) {
        return Zov::Platform::Widen(std::to_string(p.fn_GetByteLength()));
    };
    struct Case {
        const char* what;
        const CZovODXParam* param;
        Read read;
        std::u16string before;
        std::function<void()> change;
        std::u16string after;
    };
    // The cases run in order on the same model, and changes stay in force. The RESERVED coded type
    // case therefore starts at 6, the length set two cases earlier, and ends at 12 because a coded
    // type, once set, decides the length.
    const Case cases[] = {
        {"CODED-CONST value", &m.coded, codedText, u"98", [&] { m.coded.setCodedValue(u"99"); }, u"99"},
        // The kept layout pointed at the coded type that goes.
        {"CODED-CONST coded type", &m.coded, bitLength, u"8",
         [&] { m.coded.setDiagCodedType(ParamModel::Std(DATATYPE_A_UINT32, 16)); }, u"16"},
        {"PHYS-CONST value", &m.physConst, valueText, u"12", [&] { m.physConst.setPhysConstantValue(u"13"); }, u"13"},
        {"RESERVED length", &m.reserved, bitLength, u"4", [&] { m.reserved.setBitLength(6); }, u"6"},
        {"RESERVED place", &m.reserved, bitPosition, u"4", [&] { m.reserved.setBitPosition(2); }, u"2"},
        {"RESERVED coded type", &m.reserved, bitLength, u"6",
         [&] { m.reserved.setDiagCodedType(ParamModel::Std(DATATYPE_A_UINT32, 12)); }, u"12"},
        {"MATCHING-REQUEST-PARAM length", &m.matching, byteLength, u"2", [&] { m.matching.setByteLength(3); }, u"3"},
        // The row's key is set without the parameter that names the row.
        {"TABLE-KEY row key", &m.byRow, valueText, u"3", [&] { m.row->setKey(u"4"); }, u"4"},
    };
    for (const Case& c : cases) {
        // Builds a new layout object from the same model parameter on each call, so whatever is
        // reused between calls must come from the parameter.
        const auto layout = [&] { return c.read(CZovKVTParam(nullptr, c.param, {}, nullptr, KVT_CODING_ENCODE)); };
        EXPECT_EQ(layout(), c.before) << c.what;
        EXPECT_EQ(layout(), c.before) << c.what;  // now from the kept plan
        c.change();
        EXPECT_EQ(layout(), c.after) << c.what;
    }
}

// A field has no coding of its own, so CZovKVTDopBase must take the coded type and computation
// method from the DOP the field refers to, together with the place of the count.
TEST(OdxParamSource, FieldsLendTheCodingOfTheirCountOrEndMarker) {
    CZovODXElementTable elements(ZOV_ODX_ELEMENT_TABLE_BUCKETS);
    uint32_t failure = 0;
    Named<CZovODXDataObjectProp> count;
    count.Identify(u"Count", u"DOP_Count", 9);
    ZovODXModelTestAccess::SetDiagCodedType(count, ParamModel::Std(DATATYPE_A_UINT32, 8));
    ZovODXModelTestAccess::SetPhysicalType(count, ParamModel::Physical(DATATYPE_A_UINT32));
    ZovODXModelTestAccess::SetCompuMethod(count, ParamModel::Identical());
    count.ResolveNumericId(elements);

    ZovODXTesting::DynamicLengthField counted;
    counted.setDataObjectPropRef(9);
    counted.setBytePosition(2);
    counted.setBitPosition(1);
    counted.setOffset(3);
    counted.PostProcess(elements, failure);
    const CZovKVTDopBase fromCounted(&counted);
    EXPECT_EQ(fromCounted.m_pDiagCodedType, count.GetDiagCodedType().Get());
    EXPECT_EQ(fromCounted.m_pCompuMethod, count.GetCompuMethod().Get());
    EXPECT_EQ(fromCounted.m_ulNumberOfItemsBytePosition, 2u);
    EXPECT_EQ(fromCounted.m_ulNumberOfItemsBitPosition, 1u);
    EXPECT_EQ(fromCounted.m_ulOffset, 3u);

    // An end marker has no item count to place, so the offset is expected to be zero.
    ZovODXTesting::DynamicEndmarkerField endmarked;
    endmarked.setDataObjectPropRef(9);
    endmarked.PostProcess(elements, failure);
    const CZovKVTDopBase fromEndmarked(&endmarked);
    EXPECT_EQ(fromEndmarked.m_pDiagCodedType, count.GetDiagCodedType().Get());
    EXPECT_EQ(fromEndmarked.m_ulOffset, 0u);
    EXPECT_EQ(failure, 0u);

    // A VALUE of a dynamic-length field is laid out at its item count.
    CZovKVTParamSource value;
    // The field starts at byte 1 and its count lies 2 bytes further on, so the layout is at byte
    // 3, bit 1, with the count's 8 bits. The offset of 3 does not enter here; adding it would give
    // byte 4.
    value.kind = EZovKVTParamKind::Value;
    value.hasBytePosition = true;
    value.bytePosition = 1;
    value.dop = &counted;
    CZovKVTDataStructure answer;
    const CZovKVTParam layout(value, KVTByteArray{0x00, 0x00, 0x00, 0x04}, answer.fn_CreateNewParameterDc(u"N"),
                              KVT_CODING_DECODE);
    EXPECT_EQ(layout.fn_GetBytePosition(), 3u);
    EXPECT_EQ(layout.fn_GetBitPosition(), 1u);
    EXPECT_EQ(layout.fn_GetBitLength(), 8u);
}

// The number of bits is not stored in the coded type but is read from another parameter that was
// handled earlier in the same structure.
TEST(OdxParamSource, ParamLengthInfoTakesItsBitLengthFromTheLengthKeysValue) {
    CZovODXElementTable elements(ZOV_ODX_ELEMENT_TABLE_BUCKETS);
    uint32_t failure = 0;
    ZovODXTesting::LengthKey key;
    // The key is registered under id 30 before the type's PostProcess turns that id into a link.
    key.Identify(u"Len", u"PARAM_Len", 30);
    key.ResolveNumericId(elements);
    ZovODXTesting::ParamLengthInfoType type;
    type.setBaseDataType(DATATYPE_A_BYTEFIELD);
    type.setLengthKey(30);
    type.PostProcess(elements, failure);
    ASSERT_EQ(failure, 0u);

    // The length counts bits; the value follows the length key in the answer.
    Named<CZovODXDataObjectProp> data;
    // The DOP takes ownership of a copy made after PostProcess, so the copy already carries the
    // resolved link to the length key.
    ZovODXModelTestAccess::SetDiagCodedType(data, Zov::Pointer::CPtrOwn<CZovODXDiagCodedType>(
                                                      new ZovODXTesting::ParamLengthInfoType(type)));
    ZovODXModelTestAccess::SetPhysicalType(data, ParamModel::Physical(DATATYPE_A_BYTEFIELD));
    ZovODXModelTestAccess::SetCompuMethod(data, ParamModel::Identical());
    CZovKVTDataStructure answer;
    // Stands in for decoding the length key: the node holds the value 16 and is given a size of
    // one byte. That size lets the next parameter, which has no position, start at byte 1.
    answer.fn_CreateNewParameterDc(u"Len")->fn_SetValue(u"16");
    answer.fn_GetParameterBySName(u"Len")->fn_SetCurrentSize(1);
    answer.fn_GetParameterBySName(u"Len")->fn_AddSizeToParents(1);
    CZovKVTPackExtractPDU packer;
    // Sixteen bits from byte 1 cover CA FE; the last byte stays unread. The length comes from the
    // text 16 in the structure and not from the 0x02 in the answer.
    ASSERT_EQ(packer.fn_ExtractValue(ParamModel::Value(&data), {0x02, 0xCA, 0xFE, 0x00},
                                     answer.fn_CreateNewParameterDc(u"Data"), false, nullptr, nullptr),
              0);
    EXPECT_TRUE(packer.fn_CompareInternalValue(u"feca"));

    // Without the length key in the structure the length is unknown.
    CZovKVTDataStructure other;
    // The constructor itself must throw, since a layout without a length cannot be built. Reaching
    // ADD_FAILURE means that it accepted the missing key.
    try {
        CZovKVTParam(ParamModel::Value(&data), KVTByteArray{0x02}, other.fn_CreateNewParameterDc(u"Data"),
                     KVT_CODING_DECODE);
        ADD_FAILURE() << "no error";
    } catch (const CZovKVTErrorODX& e) {
        EXPECT_EQ(e.fn_GetErrorCode(), DATA_DATA_MISSING_ODX_COMPONENT);
    }
}

TEST(OdxParamSource, ParameterTheLayoutCannotPlaceIsRefused) {
    // Describing a null parameter is allowed and reports Unsupported. The refusal comes one step
    // later, when a layout is requested for it.
    EXPECT_EQ(fn_DescribeOdxParam(nullptr, nullptr).kind, EZovKVTParamKind::Unsupported);
    try {
        CZovKVTParam(nullptr, static_cast<const CZovODXParam*>(nullptr), KVTByteArray{}, nullptr, KVT_CODING_DECODE);
        ADD_FAILURE() << "no error";
    } catch (const CZovKVTErrorODX& e) {
        EXPECT_EQ(e.fn_GetErrorCode(), DATA_DATA_PARAMTYPE_NOT_SUPPORTED);
    }
}

}  // namespace
