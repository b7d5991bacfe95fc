/*
 * Codes a parameter by the class of its DOP in three directions: into a request PDU, out of a
 * response, and into the pattern and mask of an expected response. Each direction has a dispatcher
 * that switches on the class id and calls a coder. The structure and environment data coders
 * obtain a node in the data tree, place it if a BYTE-POSITION applies, run the contained
 * parameters in order and finish with the declared byte size. A nonzero result ends the work and
 * is handed up. A node of the wrong type throws when encoding or decoding, but yields 0 when
 * building a pattern.
 */
#include <Zov/KVTDataCollection/Coding/ZovKVTDopCoder.h>

#include "Coding/ZovKVTCodingNodes.h"
#include "Coding/ZovKVTDopCoders.h"
#include "Coding/ZovKVTHotPath.h"
#include "Coding/ZovKVTPlainNumber.h"

#include <Zov/KVTDataCollection/Coding/ZovKVTPackExtractPDU.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTParamCoder.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTParamPlan.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTPdu.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataField.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <ZovKVTOdxReader/ZovODXDataObjectProp.h>
#include <ZovKVTOdxReader/ZovODXDtcDop.h>
#include <ZovKVTOdxReader/ZovODXDynamicEndmarkerField.h>
#include <ZovKVTOdxReader/ZovODXDynamicLengthField.h>
#include <ZovKVTOdxReader/ZovODXEndOfPduField.h>
#include <ZovKVTOdxReader/ZovODXEnvData.h>
#include <ZovKVTOdxReader/ZovODXEnvDataDesc.h>
#include <ZovKVTOdxReader/ZovODXMux.h>
#include <ZovKVTOdxReader/ZovODXStaticField.h>
#include <ZovKVTOdxReader/ZovODXStructure.h>

using namespace KVTCodingNodes;

namespace {

// Callers get a reference, so they need no check of their own. The text only tells in the error
// which coder was given the wrong node.
ZOV_KVT_HOT_PATH
CZovKVTDataStructure& RequireStructure(CZovKVTDataBase* node, const char16_t* text) {
    CZovKVTDataStructure* structure = AsStructure(node);
    if (!structure) throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, text);
    return *structure;
}

int DecodeSimple(const KVTDopCoders::Response& in, CZovODXParam* param, CZovKVTDataStructure& node) {
    CZovKVTPackExtractPDU packer;
    CZovKVTDataParameter* parameter = ParameterNode(node, param->GetShortName());
    int result = 0;
    // ExtractDelivering hands back the node to go on with, so the value and unit below must go to
    // its return value and not to the node passed in.
    parameter = ExtractDelivering(packer, in.diagLayer, param, in.response, node, parameter, in.textTableMapping,
                                  &result);
    // The result is not tested first: whenever the packer holds a physical value it is written,
    // and without one the node's value and unit stay as they are.
    if (const CZovKVTDataValue* physical = packer.fn_GetPhysicalValue()) {
        SetValueText(*parameter, *physical, in.validityText);
        const std::u16string& unit = packer.fn_GetUnitDisplayName();
        // An empty unit is still written if the node has one, so a unit left from earlier does not
        // stay beside the new value. Only empty over empty is skipped.
        if (!unit.empty() || !parameter->fn_GetUnit().empty()) parameter->fn_SetUnit(unit);
    }
    return result;
}

}  // namespace

namespace KVTDopCoders {

int PatternSimple(const CZovODXDiagLayer* diagLayer, CZovODXParam* param, KVTByteArray& pattern, KVTByteArray& mask,
                  CZovKVTDataBase* node, bool* stop) {
    CZovKVTDataStructure* structure = AsStructure(node);
    // Without a structure there is nowhere to put the node, so pattern, mask and the stop flag
    // stay untouched.
    if (!structure) return 0;
    CZovKVTPackExtractPDU packer;
    CZovKVTDataParameter* parameter = ParameterNode(*structure, param->GetShortName());
    const int result = packer.fn_PackExpectedValue(diagLayer, param, pattern, mask, parameter, stop);
    // The node had to exist for the packer to work on. Once the pattern stops at this parameter it
    // is taken out again, under the same short name. A caller may pass no stop flag, and then the
    // node stays.
    if (stop && *stop) structure->fn_Remove(param->GetShortName());
    return result;
}

}  // namespace KVTDopCoders

// The dispatchers pick the coder by the DOP's class id: cheaper than a chain of casts, which
// the coders run for every parameter of every response.
namespace {
// A null DOP becomes 0, so the switches need no null check and end in their default branch. This
// relies on no CLASS_ID being 0, since the cases use the DOP without testing it.
uint32_t ClassOf(const CZovODXDopBase* dop) { return dop ? dop->GetClassId() : 0; }
}  // namespace

// The id must match exactly, which is what makes the static casts valid; a class with an id of its
// own ends in the default branch. Requests take fewer kinds than responses: trouble codes,
// multiplexers and the other field kinds throw here.
int fn_EncodeRequestDop(const CZovODXDiagLayer* diagLayer, CZovODXParam* param, CZovODXDopBase* dop,
                        CZovKVTDataBase* node, CZovKVTPdu* pdu) {
    switch (ClassOf(dop)) {
        case CZovODXDataObjectProp::CLASS_ID: {
            CZovKVTDataStructure& structure =
                RequireStructure(node, u"Request:DopBase:DOP - DataStructure expected  ");
            // The packer takes the PDU by reference, so a null pointer has to be caught before it
            // is dereferenced. The complex coders receive the pointer as it is.
            if (!pdu) throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"");
            CZovKVTPackExtractPDU packer;
            return packer.fn_PackValue(diagLayer, param, *pdu, ParameterNode(structure, param->GetShortName()));
        }
        // The node goes on unchecked because it may also be a field, whose items are structures;
        // EncodeStructure sorts out the two cases itself.
        case CZovODXStructure::CLASS_ID:
            return KVTDopCoders::EncodeStructure(diagLayer, param, *static_cast<CZovODXStructure*>(dop), node, pdu);
        case CZovODXEnvData::CLASS_ID:
            return KVTDopCoders::EncodeEnvData(diagLayer, param, *static_cast<CZovODXEnvData*>(dop), node, pdu);
        case CZovODXEndOfPduField::CLASS_ID:
            return KVTDopCoders::EncodeEndOfPduField(
                diagLayer, param, *static_cast<CZovODXEndOfPduField*>(dop),
                RequireStructure(node, u"Request:DopBase:EndOfPDUField - DataStructure expected"), pdu);
        default:
            throw CZovKVTErrorODX(DATA_DATA_COMPLEXDOP_NOT_SUPPORTED, u"Request:DopBase: DopBase not supported");
    }
}

int fn_DecodeResponseDop(const CZovODXDiagLayer* diagLayer, CZovODXParam* param, CZovODXDopBase* dop,
                         const KVTByteArray& response, const KVTByteArray& request, CZovKVTDataBase* node,
                         bool validityText, bool textTableMapping) {
    using namespace KVTDopCoders;
    // This bundle keeps references to the caller's byte arrays, so it must not outlive this call.
    const Response in{diagLayer, response, request, validityText, textTableMapping};
    switch (ClassOf(dop)) {
        case CZovODXDataObjectProp::CLASS_ID:
            return DecodeSimple(in, param, RequireStructure(node, u"Response:DopBase:DOP - DataStructure expected  "));
        case CZovODXDtcDop::CLASS_ID:
            return DecodeDtc(in, param, *static_cast<CZovODXDtcDop*>(dop),
                             RequireStructure(node, u"Response:DopBase:DTCDop - DataStructure expected  "));
        case CZovODXStructure::CLASS_ID:
            return DecodeStructure(in, param, *static_cast<CZovODXStructure*>(dop), node);
        case CZovODXEnvDataDesc::CLASS_ID:
            return DecodeEnvDataDesc(in, param, *static_cast<CZovODXEnvDataDesc*>(dop), node);
        case CZovODXEnvData::CLASS_ID:
            // The node is passed twice: it receives the environment data and is also the base its
            // BYTE-POSITION counts from. The trouble code coder passes two different nodes
            // instead.
            return DecodeEnvData(in, param, *static_cast<CZovODXEnvData*>(dop), node, node);
        case CZovODXEndOfPduField::CLASS_ID:
            return DecodeEndOfPduField(
                in, param, *static_cast<CZovODXEndOfPduField*>(dop),
                RequireStructure(node, u"Response:DopBase:EndOfPduField - DataStructure expected"));
        case CZovODXDynamicEndmarkerField::CLASS_ID:
            return DecodeEndmarkerField(
                in, param, *static_cast<CZovODXDynamicEndmarkerField*>(dop),
                RequireStructure(node, u"Response:DopBase:DynamicEndmarkerField - DataStructure expected"));
        case CZovODXDynamicLengthField::CLASS_ID:
            return DecodeDynamicLengthField(
                in, param, *static_cast<CZovODXDynamicLengthField*>(dop),
                RequireStructure(node, u"Response:DopBase:DynamicLengthField - DataStructure expected"));
        case CZovODXMux::CLASS_ID:
            return DecodeMux(in, param, *static_cast<CZovODXMux*>(dop),
                             RequireStructure(node, u"Response:DopBase:Mux - DataStructure expected"));
        case CZovODXStaticField::CLASS_ID:
            return DecodeStaticField(in, param, *static_cast<CZovODXStaticField*>(dop),
                                     RequireStructure(node, u"Response:DopBase:StaticField - DataStructure expected"));
        default:
            throw CZovKVTErrorODX(DATA_DATA_COMPLEXDOP_NOT_SUPPORTED, u"Response:DopBase: DopBase not supported");
    }
}

// Unlike the other two dispatchers this one does not throw for a DOP it cannot handle, and it
// reports the end of the pattern through the stop flag, not through the result.
int fn_BuildResponsePatternDop(const CZovODXDiagLayer* diagLayer, CZovODXParam* param, CZovODXDopBase* dop,
                               const KVTByteArray& request, KVTByteArray& pattern, KVTByteArray& mask,
                               CZovKVTDataBase* node, bool* stop, bool resumeAtBytePosition) {
    switch (ClassOf(dop)) {
        case CZovODXDataObjectProp::CLASS_ID:
        // Trouble codes need no table lookup here, because only the coded bytes count for the
        // pattern.
        case CZovODXDtcDop::CLASS_ID:
            return KVTDopCoders::PatternSimple(diagLayer, param, pattern, mask, node, stop);
        case CZovODXStructure::CLASS_ID: {
            CZovKVTDataStructure* holder = AsStructure(node);
            if (!holder) return 0;
            return KVTDopCoders::PatternStructure(diagLayer, param, *static_cast<CZovODXStructure*>(dop), request,
                                                  pattern, mask, *holder, stop, resumeAtBytePosition);
        }
        // The length of these is not known before the response is there.
        case CZovODXEnvData::CLASS_ID:
        case CZovODXEnvDataDesc::CLASS_ID:
        case CZovODXMux::CLASS_ID:
        case CZovODXEndOfPduField::CLASS_ID:
        case CZovODXDynamicEndmarkerField::CLASS_ID:
        case CZovODXDynamicLengthField::CLASS_ID:
        case CZovODXStaticField::CLASS_ID:
            // The result stays 0 because this is no error. A caller that has to know where the
            // pattern ends must look at the flag.
            if (stop) *stop = true;
            return 0;
        default:
            // An unknown or null DOP adds nothing to the pattern and does not set the stop flag
            // either.
            return 0;
    }
}

namespace KVTDopCoders {

ZOV_KVT_HOT_PATH
int DecodePlainValue(const Response& in, const CZovODXParam* param, const CZovKVTParamPlan& plan,
                     CZovKVTDataBase* node) {
    CZovKVTDataStructure& structure = RequireStructure(node, u"Response:DopBase:DOP - DataStructure expected  ");
    CZovKVTDataParameter* parameter = ParameterNode(structure, param->GetShortName());
    // The plan must have a Plain() part, which is dereferenced without a check. The direct path
    // reads the number without a packer; Direct::None takes the general path below.
    if (plan.Plain()->direct != CZovKVTParamPlan::PlainNumber::Direct::None) {
        uint64_t number = 0;
        const int read = KVTPlainNumber::Read(plan, in.response, parameter, number);
        // The number is only valid after a read result of 0; otherwise WritePhysical is skipped
        // and the error goes to the caller.
        if (read == 0) KVTPlainNumber::WritePhysical(plan, number, *parameter, in.validityText);
        return read;
    }
    CZovKVTPackExtractPDU packer;
    const int result = packer.fn_ExtractValue(plan, in.response, parameter, false, nullptr, nullptr);
    if (const CZovKVTDataValue* physical = packer.fn_GetPhysicalValue()) {
        SetValueText(*parameter, *physical, in.validityText);
        const std::u16string& unit = packer.fn_GetUnitDisplayName();
        if (!unit.empty() || !parameter->fn_GetUnit().empty()) parameter->fn_SetUnit(unit);
    }
    return result;
}

// Inside a structure the target is the node named after the parameter. Inside a field it is the
// next existing item, so the field's position must be reset before the first item, as
// EncodeEndOfPduField does, and each call then moves on by one.
int EncodeStructure(const CZovODXDiagLayer* diagLayer, CZovODXParam* param, const CZovODXBasicStructure& structure,
                    CZovKVTDataBase* node, CZovKVTPdu* pdu) {
    CZovKVTDataStructure* target = nullptr;
    if (CZovKVTDataStructure* holder = AsStructure(node))
        target = StructureNode(*holder, param->GetShortName());
    else if (auto* field = node ? node->fn_AsField() : nullptr)
        target = field->fn_GetNextStructure();
    // A null node ends here as well, which is why the lines below may use node without a check.
    if (!target) throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"Request:Structure - - DataStructure expected  ");
    CheckNesting(*target);

    // The BYTE-POSITION counts from the start of the structure that holds the parameter.
    uint32_t bytePosition = 0;
    // A field is not the structure that holds the parameter, so for a field item the base is the
    // field's parent. EncodeEndOfPduField clears the flag after each item, so later items do not
    // go back to the same position.
    if (node->fn_GetAnalyzePosParam() && HasBytePosition(param, &bytePosition))
        PlaceAt(*target, AsStructure(node) ? node : node->fn_GetParentData(), bytePosition, nullptr);

    for (uint32_t i = 0; i < structure.GetParamCount(); ++i)
        if (const int result = fn_EncodeRequestParam(diagLayer, structure.GetParamByIndex(i).Get(), target, pdu))
            return result;
    // This has to follow the loop, since the contained parameters settle how much is already
    // covered. It is not reached when one of them fails.
    GrowTo(*target, structure.GetByteSize());
    return 0;
}

// A field gets a new item on each call, where encoding walks through existing ones. If a contained
// parameter fails, the item is left in place here, and the field coder that asked for it removes
// it.
ZOV_KVT_HOT_PATH
int DecodeStructure(const Response& in, CZovODXParam* param, const CZovODXBasicStructure& structure,
                    CZovKVTDataBase* node) {
    CZovKVTDataStructure* target = nullptr;
    uint32_t bytePosition = 0;
    // The node may still be null here, as the check comes only after the target is sought. The
    // byte position has a meaning only where this is true.
    const bool positioned = node && node->fn_GetAnalyzePosParam() && HasBytePosition(param, &bytePosition);
    if (CZovKVTDataStructure* holder = AsStructure(node)) {
        target = StructureNode(*holder, param->GetShortName());
        if (positioned) PlaceAt(*target, holder, bytePosition, holder);
    } else if (auto* field = node ? node->fn_AsField() : nullptr) {
        target = field->fn_CreateNewStructure(param->GetShortName());
        if (positioned) PlaceAt(*target, field->fn_GetParentData(), bytePosition, nullptr);
    }
    if (!target) throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"Response:Structure - DataStructure expected");
    CheckNesting(*target);

    // Children already present are counted in: with 2 present and 5 parameters to come, room for 7
    // is reserved.
    target->fn_ReserveChildren(target->fn_GetParameterCount() + structure.GetParamCount());
    // The order matters beyond the byte layout: DecodeEnvDataDesc looks up its trouble code by
    // short name among the nodes already decoded.
    for (uint32_t i = 0; i < structure.GetParamCount(); ++i)
        if (const int result = fn_DecodeResponseParam(in.diagLayer, structure.GetParamByIndex(i).Get(), in.response,
                                                      in.request, target, in.validityText, in.textTableMapping))
            return result;
    GrowTo(*target, structure.GetByteSize());
    return 0;
}

// The node is a reference to a structure, so there is no field case: the dispatcher returns 0 for
// other nodes before coming here.
int PatternStructure(const CZovODXDiagLayer* diagLayer, CZovODXParam* param, const CZovODXBasicStructure& structure,
                     const KVTByteArray& request, KVTByteArray& pattern, KVTByteArray& mask,
                     CZovKVTDataStructure& node, bool* stop, bool resumeAtBytePosition) {
    CZovKVTDataStructure* target = StructureNode(node, param->GetShortName());
    CheckNesting(*target);
    uint32_t bytePosition = 0;
    if (node.fn_GetAnalyzePosParam() && HasBytePosition(param, &bytePosition))
        PlaceAt(*target, &node, bytePosition, nullptr);
    // The same stop flag is handed to each contained parameter, and this loop itself ends early
    // only on a nonzero result.
    for (uint32_t i = 0; i < structure.GetParamCount(); ++i)
        if (const int result = fn_BuildResponsePattern(diagLayer, structure.GetParamByIndex(i).Get(), request,
                                                       pattern, mask, target, stop, resumeAtBytePosition))
            return result;
    GrowTo(*target, structure.GetByteSize());
    return 0;
}

// This differs from EncodeStructure in a field: a new item is created instead of taking the next
// existing one.
int EncodeEnvData(const CZovODXDiagLayer* diagLayer, CZovODXParam* param, const CZovODXEnvData& envData,
                  CZovKVTDataBase* node, CZovKVTPdu* pdu) {
    CZovKVTDataStructure* target = nullptr;
    if (CZovKVTDataStructure* holder = AsStructure(node))
        target = StructureNode(*holder, param->GetShortName());
    else if (auto* field = node ? node->fn_AsField() : nullptr)
        target = field->fn_CreateNewStructure(param->GetShortName());
    if (!target) throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"Request:EnvData - DataStructure expected  ");
    CheckNesting(*target);
    // The environment data is placed at its BYTE-POSITION; the structure that holds it stays
    // where it is, so its other parameters keep their places.
    uint32_t bytePosition = 0;
    if (node->fn_GetAnalyzePosParam() && HasBytePosition(param, &bytePosition))
        PlaceAt(*target, AsStructure(node) ? node : node->fn_GetParentData(), bytePosition, nullptr);

    for (uint32_t i = 0; i < envData.GetParamCount(); ++i)
        if (const int result = fn_EncodeRequestParam(diagLayer, envData.GetParamByIndex(i).Get(), target, pdu))
            return result;
    GrowTo(*target, envData.GetByteSize());
    return 0;
}

// The node is named after the environment data and not after the parameter, so the tree shows
// which block was decoded. The position base is separate because the node may be a record nested
// inside the structure that holds the parameter.
int DecodeEnvData(const Response& in, CZovODXParam* param, const CZovODXEnvData& envData, CZovKVTDataBase* node,
                  const CZovKVTDataBase* positionBase) {
    CZovKVTDataStructure* target = nullptr;
    if (CZovKVTDataStructure* holder = AsStructure(node))
        target = StructureNode(*holder, envData.GetShortName());
    else if (auto* field = node ? node->fn_AsField() : nullptr)
        target = field->fn_CreateNewStructure(envData.GetShortName());
    if (!target) throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"Responde:EnvData - DataStructure expected  ");
    CheckNesting(*target);
    uint32_t bytePosition = 0;
    // Whether a position applies is asked of the node that receives the data, while the position
    // itself counts from positionBase.
    if (node->fn_GetAnalyzePosParam() && HasBytePosition(param, &bytePosition))
        PlaceAt(*target, positionBase, bytePosition, nullptr);

    for (uint32_t i = 0; i < envData.GetParamCount(); ++i)
        if (const int result = fn_DecodeResponseParam(in.diagLayer, envData.GetParamByIndex(i).Get(), in.response,
                                                      in.request, target, in.validityText, in.textTableMapping))
            return result;
    GrowTo(*target, envData.GetByteSize());
    return 0;
}

}  // namespace KVTDopCoders
