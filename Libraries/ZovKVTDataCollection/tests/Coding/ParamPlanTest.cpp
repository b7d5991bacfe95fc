// The layout of a model parameter comes from a plan kept with the parameter; these cases are
// the ones where a kept plan could outlive what it describes.

#include "Coding/OdxCodingFixture.h"

#include <Zov/KVTDataCollection/Coding/ZovKVTPackExtractPDU.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTParam.h>
#include <ZovKVTOdxReader/ZovODXEngineCache.h>

#include <gtest/gtest.h>

namespace {

using namespace OdxCoding;

uint32_t BitLength(const CZovODXParam* param) {
    return CZovKVTParam(nullptr, param, {}, nullptr, KVT_CODING_DECODE).fn_GetBitLength();
}

// Reading an ECU variant chapter re-reads DOPs in place and frees what they held before.
TEST(ParamPlan, DopChangedInPlaceIsLaidOutAnewOnceTheGenerationAdvances) {
    Model m;
    auto* dop = m.Uint(u"Dop", 8);
    const P param = m.Value(u"V", dop, 0);
    EXPECT_EQ(BitLength(param.Get()), 8u);
    EXPECT_EQ(BitLength(param.Get()), 8u);
    ZovODXModelTestAccess::SetDiagCodedType(*dop, ParamModel::Std(DATATYPE_A_UINT32, 16));
    CZovODXEngineCache::AdvanceGeneration();
    EXPECT_EQ(BitLength(param.Get()), 16u);
}

// The plan also keeps a LINEAR method's coefficients; a variant read replaces the method.
TEST(ParamPlan, LinearMethodReplacedInPlaceConvertsAnewOnceTheGenerationAdvances) {
    Model m;
    auto* dop = m.Linear(u"Speed", 8, 0.5, 0, u"km/h");
    const P param = m.Value(u"V", dop, 0);
    const auto physical = [&] {
        CZovKVTPackExtractPDU packer;
        EXPECT_EQ(packer.fn_ExtractValue(nullptr, param.Get(), {0x10}, nullptr, false, nullptr, nullptr), 0);
        return packer.fn_GetPhysicalValue() ? packer.fn_GetPhysicalValue()->fn_GetValueText() : u"<none>";
    };
    EXPECT_EQ(physical(), u"8.000000");
    EXPECT_EQ(physical(), u"8.000000");  // from the kept plan
    ZovODXModelTestAccess::SetCompuMethod(*dop, CodingModel::MakeLinear({1, 2}));
    CZovODXEngineCache::AdvanceGeneration();
    EXPECT_EQ(physical(), u"33.000000");
}

// The engine re-points its temporary parameters (table rows, multiplexer cases) in place.
TEST(ParamPlan, ParameterPlacedAnewIsLaidOutAnew) {
    Model m;
    const P param = m.Value(u"V", m.Uint(u"Dop", 8), 2);
    CZovKVTDataStructure tree(u"Tree");
    CZovKVTDataParameter* node = tree.fn_CreateNewParameterDc(u"V");
    EXPECT_EQ(CZovKVTParam(nullptr, param.Get(), {}, node, KVT_CODING_DECODE).fn_GetBytePosition(), 2u);
    auto* value = static_cast<ZovODXTesting::Value*>(static_cast<CZovODXValue*>(param.Get()));
    value->setBytePosition(5);
    EXPECT_EQ(CZovKVTParam(nullptr, param.Get(), {}, node, KVT_CODING_DECODE).fn_GetBytePosition(), 5u);
}

}  // namespace
