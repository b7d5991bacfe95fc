#include "Coding/ParamModel.h"

#include <Zov/KVTDataCollection/Coding/ZovKVTOdxParamSource.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTPackExtractPDU.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTPdu.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTParam.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <ZovKVTOdxReader/ZovODXElementTable.h>

#include <gtest/gtest.h>

namespace {

using ZovODXTesting::Named;

// A VALUE parameter whose DOP-REF is resolved the way the loader resolves it.
struct ResolvedValue {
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
    uint32_t failure = 0;
    Named<CZovODXDataObjectProp> dop;
    ZovODXTesting::Value value;
};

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

    ZovODXTesting::Value unplaced;
    EXPECT_FALSE(fn_DescribeOdxParam(nullptr, &unplaced).hasBytePosition);
    EXPECT_EQ(fn_DescribeOdxParam(nullptr, &unplaced).dop, nullptr);
}

TEST(OdxParamSource, ModelParametersAreCodedThroughTheirDescription) {
    ResolvedValue p;
    p.value.setBytePosition(1);
    CZovKVTDataStructure answer;
    CZovKVTPackExtractPDU packer;
    ASSERT_EQ(packer.fn_ExtractValue(nullptr, &p.value, {0x62, 0x01, 0x02}, answer.fn_CreateNewParameterDc(u"Speed"),
                                     false, nullptr, nullptr),
              0);
    EXPECT_TRUE(packer.fn_CompareInternalValue(u"258"));
    EXPECT_EQ(packer.fn_ExtractValue(nullptr, &p.value, {0x62, 0x01}, nullptr, false, nullptr, nullptr),
              int(DATA_RUNTIME_PDU_SMALL));

    CZovKVTDataStructure request;
    CZovKVTDataBase* node = request.fn_CreateNewParameterDc(u"Speed");
    node->fn_SetValue(u"772");
    CZovKVTPdu pdu;
    CZovKVTPackExtractPDU encoder;
    encoder.fn_PackValue(nullptr, &p.value, pdu, node);
    EXPECT_EQ(pdu.fn_GetBytes(), (KVTByteArray{0x00, 0x03, 0x04}));

    p.value.setPhysicalDefaultValue(u"258");
    KVTByteArray pattern, mask;
    bool stop = false;
    CZovKVTPackExtractPDU expected;
    expected.fn_PackExpectedValue(nullptr, &p.value, pattern, mask, nullptr, &stop);
    EXPECT_FALSE(stop);
    EXPECT_EQ(pattern, (KVTByteArray{0x00, 0x01, 0x02}));
    EXPECT_EQ(mask, (KVTByteArray{0x00, 0xFF, 0xFF}));
}

TEST(OdxParamSource, ParameterTheLayoutCannotPlaceIsRefused) {
    EXPECT_EQ(fn_DescribeOdxParam(nullptr, nullptr).kind, EZovKVTParamKind::Unsupported);
    try {
        CZovKVTParam(nullptr, static_cast<const CZovODXParam*>(nullptr), KVTByteArray{}, nullptr, KVT_CODING_DECODE);
        ADD_FAILURE() << "no error";
    } catch (const CZovKVTErrorODX& e) {
        EXPECT_EQ(e.fn_GetErrorCode(), DATA_DATA_PARAMTYPE_NOT_SUPPORTED);
    }
}

}  // namespace
