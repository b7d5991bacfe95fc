/*
 * Works out where one parameter lies in a PDU and how it is coded, and keeps the result in the
 * object. The other constructors delegate to the one that takes a plan: it finds the start, lets
 * the parameter's kind choose the text and the source of the length, steps over a length prefix
 * and records the place on the data node. A parameter without a byte position starts where the
 * previous node ends, so earlier siblings must have their place recorded first. Recording also
 * grows the enclosing structures, whose end is the start of an untracked node.
 */
#include <Zov/KVTDataCollection/Coding/ZovKVTParam.h>

#include "Coding/ZovKVTHotPath.h"
#include "Coding/ZovKVTPduArithmetic.h"

#include <Zov/KVTDataCollection/Coding/ZovKVTDiagCodedType.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTDopBase.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTParamPlan.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataBase.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <ZovKVTOdxReader/ZovODXPhysicalType.h>

using KVTPduArithmetic::Add;
using KVTPduArithmetic::ByteSpan;
using KVTPduArithmetic::Clamp32;

namespace {

// The layout's texts start empty; most stay so, and assigning an empty text is not free.
void SetText(std::u16string& target, const std::u16string& text) {
    if (!text.empty()) target = text;
}

// The sum is taken in 64 bits because it can pass the 32-bit range: position 0xFFFFFFF0 with size
// 0x20 ends at 0x100000010 instead of wrapping to 0x10.
uint64_t ParamEndOf(const CZovKVTDataBase& node) { return uint64_t(node.fn_GetCurrentPduPos()) + node.fn_GetCurrentSize(); }

// Grows every ancestor of node so that its parent covers the node's bytes, as far as the
// ancestors' ends stay countable in 32 bits.
ZOV_KVT_HOT_PATH
void CoverNodeInParents(CZovKVTDataBase& node) {
    const CZovKVTDataBase* parent = node.fn_GetParentData();
    if (!parent) return;
    const uint64_t nodeEnd = ParamEndOf(node);
    const uint64_t parentEnd = ParamEndOf(*parent);
    if (parentEnd >= nodeEnd) return;
    uint64_t growth = nodeEnd - parentEnd;
    // One growth serves all ancestors, so the fullest one limits it: with a parent ending at 4 and
    // a node ending at 6 it is 2, but an ancestor ending at UINT32_MAX - 1 cuts it to 1. The inner
    // minimum keeps the subtraction from going below zero.
    for (const CZovKVTDataBase* up = parent; up; up = up->fn_GetParentData())
        growth = std::min<uint64_t>(growth, UINT32_MAX - std::min<uint64_t>(ParamEndOf(*up), UINT32_MAX));
    if (growth) node.fn_AddSizeToParents(uint32_t(growth));
}

}  // namespace

CZovKVTParam::CZovKVTParam(const CZovKVTParamSource& param, const KVTByteArray& pdu, CZovKVTDataBase* node,
                           int mode)
    : CZovKVTParam(CZovKVTParamPlan(param), pdu, node, mode) {}

CZovKVTParam::CZovKVTParam(const CZovKVTParamPlan& plan, const KVTByteArray& pdu, CZovKVTDataBase* node, int mode) {
    const CZovKVTParamSource& param = plan.Source();
    const CZovKVTDataBase* parent = node ? node->fn_GetParentData() : nullptr;

    m_ulBitPosition = param.bitPosition;
    // The start must be known before the switch, since the coded type is resolved at this byte and
    // the number-of-items offset is added to it.
    m_ulBytePosition = fn_StartOf(param, node);

    // Texts are what encoding writes; decoding reads its lengths from the PDU instead.
    std::u16string nodeText;
    if (node && mode != KVT_CODING_DECODE) nodeText = node->fn_GetValueAsString();
    // Empty while decoding, as nodeText is.
    const std::u16string& fixedText = mode == KVT_CODING_DECODE ? nodeText : param.text;
    switch (param.kind) {
        case EZovKVTParamKind::Value:
            // Text held by the node goes before the parameter's own text, which is the fallback
            // when the node has none.
            SetText(m_strValueText, nodeText.empty() ? fixedText : nodeText);
            LayOutDopValue(plan, pdu, parent, mode, true);
            break;
        case EZovKVTParamKind::CodedConst:
            SetText(m_strCodedValueText, fixedText);
            SetPlannedCodedType(plan, pdu, m_ulBytePosition, m_strCodedValueText, mode, parent);
            m_ulByteLength = Clamp32(ByteSpan(m_ulBitLength, m_ulBitPosition));
            break;
        case EZovKVTParamKind::PhysConst:
            SetText(m_strValueText, fixedText);
            LayOutDopValue(plan, pdu, parent, mode, false);
            break;
        case EZovKVTParamKind::TableKey:
            // The text comes from the node when the key refers to a table, and from the parameter
            // when it refers to one row; another form leaves it empty.
            if (param.tableKeyForm == EZovKVTTableKeyForm::Table)
                SetText(m_strValueText, nodeText);
            else if (param.tableKeyForm == EZovKVTTableKeyForm::Row)
                SetText(m_strValueText, fixedText);
            LayOutDopValue(plan, pdu, parent, mode, true);
            break;
        case EZovKVTParamKind::TableStruct:
            SetText(m_strValueText, nodeText);
            m_ulByteLength = Clamp32(ByteSpan(0, m_ulBitPosition));
            break;
        case EZovKVTParamKind::LengthKey:
            SetText(m_strValueText, nodeText);
            LayOutDopValue(plan, pdu, parent, mode, true);
            break;
        case EZovKVTParamKind::Reserved:
            if (param.codedType) {
                SetText(m_strCodedValueText, fixedText);
                SetPlannedCodedType(plan, pdu, m_ulBytePosition, m_strCodedValueText, mode, parent);
            } else {
                // With no coded type to ask, -1 stands for the absent data type and the length is
                // the parameter's own bit count.
                m_nCodedDataType = -1;
                m_ulBitLength = param.bitLength;
            }
            m_ulByteLength = Clamp32(ByteSpan(m_ulBitLength, m_ulBitPosition));
            break;
        case EZovKVTParamKind::MatchingRequestParam:
            m_ulByteLength = param.byteLength;
            break;
        default:
            throw CZovKVTErrorODX(DATA_DATA_PARAMTYPE_NOT_SUPPORTED, u"");
    }

    // The coded type was resolved where the length prefix starts; the value follows it.
    m_ulBytePosition = Add(m_ulBytePosition, m_ulPrefixByteCount);

    // The node's size includes the terminator, which m_ulByteLength leaves out. A parameter
    // starting at 4 with a 1-byte prefix, a 3-byte value and a 1-byte terminator is recorded at 5
    // with size 4, so the next one starts at 9.
    fn_RecordPlace(node, m_ulBytePosition, Add(m_ulByteLength, m_ulTerminatorByteCount));
}

// Tries the sources of a start in order: the parent's end for an untracked node, the parameter's
// own byte position counted from the parent's start, the previous node's end, then the parent's
// start. With a parent at 10, byte position 3 gives 13; without one, a previous node at 13 with 2
// bytes gives 15.
ZOV_KVT_HOT_PATH
uint32_t CZovKVTParam::fn_StartOf(const CZovKVTParamSource& param, const CZovKVTDataBase* node) {
    const CZovKVTDataBase* parent = node ? node->fn_GetParentData() : nullptr;
    // A node whose place the coders do not track goes where its structure currently ends.
    if (node && node->fn_GetAnalyzePosParam() == 0) return parent ? Clamp32(ParamEndOf(*parent)) : 0;
    const uint32_t parentPos = parent ? parent->fn_GetCurrentPduPos() : 0;
    if (param.hasBytePosition) return Add(parentPos, param.bytePosition);
    if (const CZovKVTDataBase* previous = node ? node->fn_GetPreviousData() : nullptr)
        return Clamp32(ParamEndOf(*previous));
    return parentPos;
}

// Position and size must both be set before the parents are grown, because CoverNodeInParents
// reads the node's end from them.
void CZovKVTParam::fn_RecordPlace(CZovKVTDataBase* node, uint32_t bytePosition, uint32_t size) {
    if (!node || node->fn_GetAnalyzePosParam() != 1) return;
    node->fn_SetCurrentPduPos(bytePosition);
    node->fn_SetCurrentSize(size);
    CoverNodeInParents(*node);
}

CZovKVTParam::CZovKVTParam(const CZovODXDiagLayer* diagLayer, const CZovODXParam* param, const KVTByteArray& pdu,
                           CZovKVTDataBase* node, int mode)
    : CZovKVTParam(CZovKVTOdxParamPlan(diagLayer, param).Get(), pdu, node, mode) {}

void CZovKVTParam::LayOutDopValue(const CZovKVTParamPlan& plan, const KVTByteArray& pdu,
                                  const CZovKVTDataBase* parent, int mode, bool withNumberOfItems) {
    const CZovKVTDopBase& collected = plan.Dop();
    m_pCompuMethod = collected.m_pCompuMethod;
    m_pInternalConstr = collected.m_pInternalConstr;
    fn_SetPhysicalType(collected.m_pPhysicalType);
    // The offsets move the start before the coded type is resolved, so that resolving works at the
    // shifted byte. Physical constants are laid out without them.
    if (withNumberOfItems) {
        m_ulBytePosition = Add(m_ulBytePosition, collected.m_ulNumberOfItemsBytePosition);
        m_ulBitPosition = Add(m_ulBitPosition, collected.m_ulNumberOfItemsBitPosition);
    }
    SetPlannedCodedType(plan, pdu, m_ulBytePosition, m_strValueText, mode, parent);
    m_ulByteLength = Clamp32(ByteSpan(m_ulBitLength, m_ulBitPosition));
    m_pUnit = collected.m_pUnit;
}

void CZovKVTParam::SetPlannedCodedType(const CZovKVTParamPlan& plan, const KVTByteArray& pdu, uint32_t bytePosition,
                                       const std::u16string& valueText, int mode,
                                       const CZovKVTDataBase* structureNode) {
    // A coded type the plan has already resolved is taken over without looking at the PDU or the
    // text; otherwise it is resolved for this position and text.
    if (const CZovKVTDiagCodedType* fixed = plan.FixedCodedType())
        TakeCodedType(plan.CodedType(), *fixed);
    else
        fn_SetCodedType(plan.CodedType(), pdu, bytePosition, valueText, mode, structureNode);
}

void CZovKVTParam::fn_SetCodedType(const CZovODXDiagCodedType* codedType, const KVTByteArray& pdu,
                                   uint32_t bytePosition, const std::u16string& valueText, int mode,
                                   const CZovKVTDataBase* structureNode) {
    if (!codedType) return;
    TakeCodedType(codedType, CZovKVTDiagCodedType(codedType, pdu, bytePosition, valueText, mode, structureNode));
}

void CZovKVTParam::TakeCodedType(const CZovODXDiagCodedType* codedType, const CZovKVTDiagCodedType& resolved) {
    m_pDiagCodedType = codedType;
    m_ulBitLength = resolved.fn_GetBitLength();
    m_nCodedDataType = resolved.fn_GetDataType();
    // Masks and extra bytes are rare: an empty one costs no copy.
    if (!resolved.fn_GetBitMask().empty() || !m_bitMask.empty()) m_bitMask = resolved.fn_GetBitMask();
    m_nEncoding = resolved.fn_GetEncoding();
    m_bHighLowByteOrder = resolved.fn_IsHighLowByteOrder();
    m_ulPrefixByteCount = resolved.fn_GetPrefixByteCount();
    m_ulTerminatorByteCount = resolved.fn_GetTerminatorByteCount();
    m_bDynamicLength = resolved.fn_IsDynamicLength();
    // The second test matters when one type is taken after another: an empty result must still
    // clear the old bytes. The bit mask follows the same rule.
    if (!resolved.fn_GetExtraBytes().empty() || !m_extraBytes.empty()) m_extraBytes = resolved.fn_GetExtraBytes();
}

void CZovKVTParam::fn_SetPhysicalType(const CZovODXPhysicalType* type) {
    if (type) m_nPhysicalDataType = type->GetBaseDataType();
}
