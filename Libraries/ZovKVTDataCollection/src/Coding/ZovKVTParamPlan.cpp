#include <Zov/KVTDataCollection/Coding/ZovKVTParamPlan.h>

#include "Coding/ZovKVTHotPath.h"
#include "Coding/ZovKVTPduArithmetic.h"

#include <Zov/KVTDataCollection/Coding/ZovKVTOdxParamSource.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataValue.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <ZovKVTOdxReader/ZovODXCodedConst.h>
#include <ZovKVTOdxReader/ZovODXCompuMethod.h>
#include <ZovKVTOdxReader/ZovODXEngineCache.h>
#include <ZovKVTOdxReader/ZovODXEnums.h>
#include <ZovKVTOdxReader/ZovODXLengthKey.h>
#include <ZovKVTOdxReader/ZovODXMatchingRequestParam.h>
#include <ZovKVTOdxReader/ZovODXPhysConst.h>
#include <ZovKVTOdxReader/ZovODXPhysicalType.h>
#include <ZovKVTOdxReader/ZovODXReserved.h>
#include <ZovKVTOdxReader/ZovODXStandardLengthType.h>
#include <ZovKVTOdxReader/ZovODXTableKey.h>
#include <ZovKVTOdxReader/ZovODXTableStruct.h>
#include <ZovKVTOdxReader/ZovODXValue.h>

namespace {

const CZovODXDopBase* LaidOutDop(const CZovKVTParamSource& source) {
    if (source.kind == EZovKVTParamKind::TableKey && source.tableKeyForm == EZovKVTTableKeyForm::None) return nullptr;
    return source.dop;
}

bool HasOwnCodedType(EZovKVTParamKind kind) {
    return kind == EZovKVTParamKind::CodedConst || kind == EZovKVTParamKind::Reserved;
}

enum class Keeping { No, ForAnyLayer, ForThisLayer };

// Whether a parameter's plan may be kept, and for which diag layers it holds: a DOP given by
// short name is the one the layer names. Classes derived outside the model may describe
// themselves differently each time; their plans are not kept.
template <class WithDop>
Keeping ByDopReference(const CZovODXPositionableParam& param, const CZovODXDiagLayer* diagLayer) {
    if (!diagLayer || static_cast<const WithDop&>(param).GetDop(nullptr).Get()) return Keeping::ForAnyLayer;
    return Keeping::ForThisLayer;
}

Keeping HowToKeep(const CZovODXParam* param, const CZovODXDiagLayer* diagLayer) {
    const CZovODXPositionableParam* positionable = param ? param->GetPositionable() : nullptr;
    if (!positionable) return Keeping::No;
    switch (positionable->GetClassId()) {
        case CZovODXValue::CLASS_ID: return ByDopReference<CZovODXValue>(*positionable, diagLayer);
        case CZovODXPhysConst::CLASS_ID: return ByDopReference<CZovODXPhysConst>(*positionable, diagLayer);
        case CZovODXLengthKey::CLASS_ID: return ByDopReference<CZovODXLengthKey>(*positionable, diagLayer);
        case CZovODXCodedConst::CLASS_ID:
        case CZovODXTableKey::CLASS_ID:
        case CZovODXTableStruct::CLASS_ID:
        case CZovODXReserved::CLASS_ID:
        case CZovODXMatchingRequestParam::CLASS_ID: return Keeping::ForAnyLayer;
        default: return Keeping::No;
    }
}

// What the packer needs to decode a VALUE's plain number without a layout object (see
// PlainNumber); nothing for every other parameter, which the layout object handles.
std::optional<CZovKVTParamPlan::PlainNumber> PlainNumberOf(const CZovKVTParamSource& source, const CZovKVTDopBase& dop,
                                                           const CZovKVTDiagCodedType* fixed) {
    // A CODED-CONST is laid out as a VALUE without a DOP (no number-of-items place, nothing
    // to convert).
    if ((source.kind != EZovKVTParamKind::Value && source.kind != EZovKVTParamKind::CodedConst) || !fixed)
        return std::nullopt;
    const int dataType = fixed->fn_GetDataType();
    const int encoding = fixed->fn_GetEncoding();
    if (!(dataType == DATATYPE_A_UINT32 && encoding == ENCODING_NONE) &&
        !(dataType == DATATYPE_A_INT32 && encoding == ENCODING_2C))
        return std::nullopt;
    if (fixed->fn_GetPrefixByteCount() || fixed->fn_GetTerminatorByteCount() || fixed->fn_IsDynamicLength() ||
        !fixed->fn_GetExtraBytes().empty())
        return std::nullopt;
    CZovKVTParamPlan::PlainNumber plain;
    plain.bitLength = fixed->fn_GetBitLength();
    plain.bitPosition = KVTPduArithmetic::Add(source.bitPosition, dop.m_ulNumberOfItemsBitPosition);
    if (plain.bitLength == 0 || plain.bitLength > 32 || plain.bitPosition >= 8) return std::nullopt;
    plain.itemsBytePosition = dop.m_ulNumberOfItemsBytePosition;
    plain.byteLength = uint32_t(KVTPduArithmetic::ByteSpan(plain.bitLength, plain.bitPosition));
    plain.dataType = dataType;
    plain.highLow = fixed->fn_IsHighLowByteOrder();
    return plain;
}

CZovKVTParamPlan::PlainNumber::Direct DirectConversionOf(const CZovKVTParamPlan::PlainNumber& plain,
                                                       const CZovKVTDopBase& dop, bool linear, bool textTable) {
    using Direct = CZovKVTParamPlan::PlainNumber::Direct;
    if (!dop.m_pCompuMethod || dop.m_pInternalConstr || !dop.m_pPhysicalType) return Direct::None;
    const int physicalType = int(dop.m_pPhysicalType->GetBaseDataType());
    switch (dop.m_pCompuMethod->GetCategory()) {
        case COMPU_IDENTICAL: return physicalType == plain.dataType ? Direct::Identical : Direct::None;
        case COMPU_LINEAR: return linear && physicalType == DATATYPE_A_FLOAT64 ? Direct::Linear : Direct::None;
        case COMPU_TEXTTABLE:
            return textTable && physicalType == DATATYPE_A_UNICODE2STRING ? Direct::TextTable : Direct::None;
        default: return Direct::None;
    }
}

// What the packer makes of a CODED-CONST's coded value: the same value class, text, encoding
// and mask. None where any step fails: the packer reports that on each use.
std::optional<CZovKVTParamPlan::CodedConstBits> CodedConstBitsOf(const std::u16string& codedText,
                                                                const CZovKVTParamPlan::PlainNumber& plain,
                                                                const CZovKVTDiagCodedType& fixed) {
    if (codedText.empty()) return std::nullopt;
    CZovKVTParamPlan::CodedConstBits kept;
    try {
        std::shared_ptr<CZovKVTDataValue> value = fn_CreateDataValue(plain.dataType);
        value->fn_SetValueFromString(codedText);
        value->fn_Encode(kept.bits, fixed.fn_GetEncoding(), plain.bitLength);
        value->fn_FormatValue(kept.text);
        kept.value = std::move(value);
    } catch (const CZovKVTError&) {
        return std::nullopt;
    }
    const KVTByteArray& mask = fixed.fn_GetBitMask();
    for (size_t k = 0; k < kept.bits.size() && k < mask.size(); ++k)
        if (!mask[k]) kept.bits[k] = 0;
    return kept;
}

}  // namespace

CZovKVTParamPlan::CZovKVTParamPlan(CZovKVTParamSource source) : m_source(std::move(source)), m_dop(LaidOutDop(m_source)) {
    m_codedType = HasOwnCodedType(m_source.kind) ? m_source.codedType : m_dop.m_pDiagCodedType;
    // Only the model's own STANDARD-LENGTH class is known to read nothing of the PDU, the place
    // or the value text.
    if (m_codedType && m_codedType->GetClassId() == CZovODXStandardLengthType::CLASS_ID)
        m_fixed.emplace(m_codedType, KVTByteArray{}, 0, std::u16string{}, KVT_CODING_DECODE, nullptr);
    CZovKVTConversion::LinearCoefficients linear;
    if (CZovKVTConversion::fn_GetLinearCoefficients(m_dop.m_pCompuMethod, linear)) m_linear = linear;
    m_plain = PlainNumberOf(m_source, m_dop, m_fixed ? &*m_fixed : nullptr);
    if (m_plain) {
        // Only a plain number converts with the kept scales.
        CZovKVTConversion::TextTable table;
        if (CZovKVTConversion::fn_GetTextTable(m_dop.m_pCompuMethod, table)) m_textTable = std::move(table);
        m_plain->direct = DirectConversionOf(*m_plain, m_dop, m_linear.has_value(), m_textTable.has_value());
        if (m_source.kind == EZovKVTParamKind::CodedConst) m_codedConst = CodedConstBitsOf(m_source.text, *m_plain, *m_fixed);
    }
}

struct CZovKVTOdxParamPlan::Kept : CZovODXEngineCache::Entry {
    Kept(const CZovODXDiagLayer* diagLayer, const CZovODXParam* param, bool anyLayer)
        : layer(diagLayer), forAnyLayer(anyLayer), plan(fn_DescribeOdxParam(diagLayer, param)) {}

    bool HoldsFor(const CZovODXDiagLayer* diagLayer) const { return forAnyLayer || layer == diagLayer; }

    const CZovODXDiagLayer* layer;
    bool forAnyLayer;
    CZovKVTParamPlan plan;
};

ZOV_KVT_HOT_PATH
CZovKVTOdxParamPlan::CZovKVTOdxParamPlan(const CZovODXDiagLayer* diagLayer, const CZovODXParam* param) {
    if (!param) {
        m_own = std::make_unique<Kept>(diagLayer, param, false);
        m_plan = &m_own->plan;
        return;
    }
    const CZovODXEngineCache& cache = param->GetEngineCache();
    const uint64_t generation = CZovODXEngineCache::CurrentGeneration();
    const CZovODXEngineCache::Entry* newest = cache.Newest();
    // Only this class installs entries in a parameter's cache.
    const Kept* kept = static_cast<const Kept*>(newest);
    const bool current = kept && kept->generation == generation;
    // Setting a parameter's own fields after loading (tools and tests do) drops its plans. A
    // TABLE-KEY's plan also holds its table's key DOP and its row's key, objects that may be set
    // without the key knowing: it holds while they still describe the key as they did.
    if (current && kept->HoldsFor(diagLayer) &&
        (kept->plan.Source().kind != EZovKVTParamKind::TableKey ||
         fn_IsOdxParamDescribedAs(diagLayer, param, kept->plan.Source()))) {
        m_plan = &kept->plan;
        return;
    }
    // A current plan of another layer stays: this one serves this use only, so that layers
    // taking turns do not pile up plans.
    const Keeping keeping = current ? Keeping::No : HowToKeep(param, diagLayer);
    auto fresh = std::make_unique<Kept>(diagLayer, param, keeping == Keeping::ForAnyLayer);
    m_plan = &fresh->plan;
    if (keeping == Keeping::No) {
        m_own = std::move(fresh);
        return;
    }
    fresh->generation = generation;
    std::unique_ptr<CZovODXEngineCache::Entry> entry = std::move(fresh);
    // When another thread kept its plan first, this one serves this use and goes with it.
    if (!cache.Install(newest, entry)) m_own.reset(static_cast<Kept*>(entry.release()));
}

CZovKVTOdxParamPlan::~CZovKVTOdxParamPlan() = default;
