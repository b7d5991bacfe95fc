/*
 * Encodes a request parameter, decodes a response parameter or builds its part of an expected
 * response, one parameter per call. The three dispatchers at the end switch on the class id and
 * hand the work to a handler or to the DOP coders; constants are run through a packer, which also
 * fills in their node's text. A table struct without a fixed row picks it by the text in its key's
 * node, so the key has to be handled first. Decoding signals a mismatch when a constant differs,
 * while pattern building carries a stop flag from one parameter to the next.
 */
#include <Zov/KVTDataCollection/Coding/ZovKVTParamCoder.h>

#include "Coding/ZovKVTCodingNodes.h"
#include "Coding/ZovKVTDopCoders.h"
#include "Coding/ZovKVTHotPath.h"

#include <Zov/J2534/PassThruCodes.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTDopCoder.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTMismatchSignal.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTPackExtractPDU.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTParam.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTParamPlan.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTPdu.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/Platform/Text.h>
#include <ZovKVTOdxReader/ZovODXCodedConst.h>
#include <ZovKVTOdxReader/ZovODXCompuMethod.h>
#include <ZovKVTOdxReader/ZovODXDataObjectProp.h>
#include <ZovKVTOdxReader/ZovODXLengthKey.h>
#include <ZovKVTOdxReader/ZovODXMatchingRequestParam.h>
#include <ZovKVTOdxReader/ZovODXPhysConst.h>
#include <ZovKVTOdxReader/ZovODXReserved.h>
#include <ZovKVTOdxReader/ZovODXStructure.h>
#include <ZovKVTOdxReader/ZovODXTable.h>
#include <ZovKVTOdxReader/ZovODXTableKey.h>
#include <ZovKVTOdxReader/ZovODXTableRow.h>
#include <ZovKVTOdxReader/ZovODXTableStruct.h>
#include <ZovKVTOdxReader/ZovODXValue.h>

#include <algorithm>
#include <stdexcept>

using namespace KVTCodingNodes;

namespace {

// The largest request or pattern this engine builds, as in the packer.
constexpr uint64_t kLargestPduEnd = Zov::J2534::Pieces::kLargestRequest;

// Being noreturn, it lets the int-returning dispatchers end their default branch without a return
// value.
[[noreturn]] void Unsupported() { throw CZovKVTErrorODX(DATA_DATA_PARAMTYPE_NOT_SUPPORTED, u""); }

// Throws instead of returning null, so callers can use the reference without a test of their own.
CZovKVTDataStructure& Holder(CZovKVTDataBase* structure) {
    CZovKVTDataStructure* holder = AsStructure(structure);
    if (!holder) throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"DataStructure expected");
    return *holder;
}

// The first row of the table whose KEY is the text (exact, case-sensitive).
const CZovODXTableRow* RowByKey(const CZovODXTable& table, const std::u16string& key) {
    for (uint32_t i = 0; i < table.GetTableRowCount(); ++i) {
        const CZovODXTableRow* row = table.GetTableRowByIndex(i).Get();
        if (row && row->GetKey() == key) return row;
    }
    // The callers treat an unknown key differently: encoding and pattern building add nothing and
    // return 0, while decoding throws.
    return nullptr;
}

bool IsTextTable(const CZovODXCompuMethod* method) { return method && method->GetCategory() == COMPU_TEXTTABLE; }

// A missing node and a node without text give the same empty result, so callers cannot tell the
// two apart.
std::u16string NodeText(const CZovKVTDataStructure& structure, const std::u16string& name) {
    const CZovKVTDataBase* node = structure.fn_GetParameterBySName(name);
    return node ? node->fn_GetValueAsString() : std::u16string();
}

// Decodes a parameter that carries its own constant or default value; the text of the
// decoded value goes into the node (the physical one with mapping delivery).
struct Decoded {
    // The packer is kept beside the node because callers still need the decoded value in it, to
    // compare it with the expected one and to read the unit.
    CZovKVTPackExtractPDU packer;
    CZovKVTDataParameter* node = nullptr;
    int result = 0;
};

void DecodeWithMapping(Decoded& d, const CZovODXDiagLayer* diagLayer, CZovODXParam* param,
                       const KVTByteArray& response, CZovKVTDataStructure& structure, bool textTableMapping) {
    d.node = ParameterNode(structure, param->GetShortName());
    // ExtractDelivering may hand back another node than the one passed in, so the returned one
    // replaces it and receives the texts set later.
    d.node = ExtractDelivering(d.packer, diagLayer, param, response, structure, d.node, textTableMapping, &d.result);
}

// ---- request encoding ----

int EncodeConstant(const CZovODXDiagLayer* diagLayer, CZovODXParam* param, CZovKVTDataBase* structure,
                   CZovKVTPdu* pdu, bool physicalText) {
    CZovKVTDataParameter* node = ParameterNode(structure, param);
    if (!pdu) throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"");
    CZovKVTPackExtractPDU packer;
    const CZovKVTOdxParamPlan kept(diagLayer, param);
    // A coded constant whose bits the plan keeps is done once this call succeeds, and the general
    // packing below is skipped. Physical constants always take the general way.
    if (!physicalText && packer.fn_PackKeptCodedConst(kept.Get(), *pdu, node)) return 0;
    const int result = packer.fn_PackValue(kept.Get(), *pdu, node);
    // The node shows the constant in the form the database states it: physical text for a physical
    // constant, internal text for a coded one.
    if (physicalText)
        packer.fn_SetPhysicalText(node);
    else
        packer.fn_SetInternalText(node);
    return result;
}

int EncodeReserved(const CZovODXDiagLayer* diagLayer, CZovODXReserved* reserved, CZovKVTDataBase* structure,
                   CZovKVTPdu* pdu) {
    CZovKVTDataParameter* node = ParameterNode(structure, reserved);
    if (!pdu) throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"");
    // Without a coded type nothing is written, and the request's end does not move: the node
    // only keeps the place of the reserved bits for the parameters after it.
    CZovKVTPackExtractPDU packer;
    packer.fn_PackValue(diagLayer, reserved, *pdu, node);
    packer.fn_SetInternalText(node);
    return 0;
}

int EncodeTableStruct(const CZovODXDiagLayer* diagLayer, CZovODXTableStruct* param, CZovKVTDataBase* structure,
                      CZovKVTPdu* pdu) {
    CZovKVTDataStructure& holder = Holder(structure);
    CZovKVTDataStructure* node = StructureNode(holder, param->GetShortName());
    const CZovODXTableKey* key = param->GetTableKey().Get();
    const CZovODXTableRow* row = nullptr;
    // A row the key names directly wins. Otherwise the key's node must already hold its text: with
    // "3" there, the first row whose KEY is "3" is taken.
    if (key && key->GetTableRow().Get())
        row = key->GetTableRow().Get();
    else if (const CZovODXTable* table = key ? key->GetTable().Get() : nullptr)
        row = RowByKey(*table, NodeText(holder, key->GetShortName()));
    const CZovODXStructure* rowStructure = row ? row->GetStructure().Get() : nullptr;
    // No key, no matching row and a row without a structure all end here, with nothing written and
    // 0 as the result.
    if (!rowStructure) return 0;
    // The structure coder wants a parameter, but a row is none, so a temporary value filled from
    // the row takes that role for the length of the call.
    CZovODXValue rowParam;
    rowParam.SetFromTableRow(row);
    return KVTDopCoders::EncodeStructure(diagLayer, &rowParam, *rowStructure, node, pdu);
}

// ---- response decoding ----

int DecodeValue(const KVTDopCoders::Response& in, CZovODXValue* value, CZovKVTDataBase* structure) {
    // Without a default value the DOP coders do the work and whatever they decode is accepted.
    // With one, the parameter is treated like a constant: it is decoded here and has to match the
    // default.
    CZovODXDopBase* dop = value->GetDop(in.diagLayer).Get();
    // Told by its class id: the model's own class, whose text needs no copy.
    const std::u16string& defaultValue = value->GetOwnPhysicalDefaultValue();
    if (defaultValue.empty()) {
        // A plain number of a simple DOP, the bulk of most responses, is decoded with the plan
        // looked up once here.
        const CZovKVTOdxParamPlan kept(in.diagLayer, value);
        const CZovKVTParamPlan& plan = kept.Get();
        // The short way needs a plain plan made for this very DOP, and the DOP must be a simple
        // data object property. A text table takes it only when no mapping delivery is asked for,
        // as that needs the general decoder.
        if (plan.Plain() && dop && dop == plan.Source().dop && dop->GetClassId() == CZovODXDataObjectProp::CLASS_ID &&
            !(in.textTableMapping && IsTextTable(plan.Dop().m_pCompuMethod)))
            return KVTDopCoders::DecodePlainValue(in, value, plan, structure);
        return fn_DecodeResponseDop(in.diagLayer, value, dop, in.response, in.request, structure, in.validityText,
                                    in.textTableMapping);
    }
    Decoded d;
    DecodeWithMapping(d, in.diagLayer, value, in.response, Holder(structure), in.textTableMapping);
    // The comparison comes before the final text and unit are set, so these are given only to a
    // value that matched.
    if (!d.packer.fn_ComparePhysicalValue(defaultValue)) fn_ThrowMismatchSignal();
    // Without a physical value the node keeps what decoding left in it, and no unit is set.
    if (const CZovKVTDataValue* physical = d.packer.fn_GetPhysicalValue()) {
        SetValueText(*d.node, *physical, in.validityText);
        d.node->fn_SetUnit(d.packer.fn_GetUnitDisplayName());
    }
    return d.result;
}

int DecodeMatchingRequest(const KVTDopCoders::Response& in, CZovODXMatchingRequestParam* param,
                          CZovKVTDataBase* structure) {
    CZovKVTDataParameter* node = ParameterNode(structure, param);
    // Building the layout does more than measure: it also records the place on a tracked node,
    // from which the parameters after it take their start. It therefore has to happen before any
    // mismatch check and even if no byte is compared.
    const CZovKVTParam layout(in.diagLayer, param, in.response, node, KVT_CODING_DECODE);
    const uint64_t count = uint64_t(layout.fn_GetByteLength()) + layout.fn_GetTerminatorByteCount();
    const uint64_t responseStart = layout.fn_GetBytePosition();
    // Bytes the response or the request does not hold cannot repeat the request.
    if (param->GetRequestBytePos() < 0) fn_ThrowMismatchSignal();
    // The negative case must be gone before this conversion: -1 would become the largest 64-bit
    // number, and adding a count of 1 would wrap to 0 and pass the size check below.
    const uint64_t requestStart = uint64_t(param->GetRequestBytePos());
    // Both ranges are checked before the loop indexes them. With 2 bytes expected at position 3, a
    // response of 4 bytes is too short, since 3 + 2 is 5.
    if (responseStart + count > in.response.size() || requestStart + count > in.request.size())
        fn_ThrowMismatchSignal();
    // A count of 0 compares nothing and so counts as a match.
    for (uint64_t k = 0; k < count; ++k)
        if (in.response[size_t(responseStart + k)] != in.request[size_t(requestStart + k)]) fn_ThrowMismatchSignal();
    return 0;
}

int DecodeTableKey(const KVTDopCoders::Response& in, CZovODXTableKey* key, CZovKVTDataBase* structure) {
    // With a table the key is open, so its KEY-DOP decodes it and no value is demanded here; the
    // row is looked up later by the table struct. With a single row the key acts as a constant and
    // must equal that row's KEY.
    if (const CZovODXTable* table = key->GetTable().Get())
        return fn_DecodeResponseDop(in.diagLayer, key, table->GetKeyDop().Get(), in.response, in.request, structure,
                                    in.validityText, in.textTableMapping);
    const CZovODXTableRow* row = key->GetTableRow().Get();
    // A key with neither table nor row reads nothing from the response and leaves the structure as
    // it is.
    if (!row) return 0;
    Decoded d;
    DecodeWithMapping(d, in.diagLayer, key, in.response, Holder(structure), in.textTableMapping);
    d.packer.fn_SetPhysicalText(d.node);
    if (!d.packer.fn_ComparePhysicalValue(row->GetKey())) fn_ThrowMismatchSignal();
    return d.result;
}

int DecodeTableStruct(const KVTDopCoders::Response& in, CZovODXTableStruct* param, CZovKVTDataBase* structure) {
    CZovKVTDataStructure& holder = Holder(structure);
    CZovKVTDataStructure* node = StructureNode(holder, param->GetShortName());
    uint32_t bytePosition = 0;
    // An explicit byte position has to be put on the node before its contents are decoded, because
    // the parameters inside count their own positions from their parent's start.
    if (holder.fn_GetAnalyzePosParam() && HasBytePosition(param, &bytePosition))
        PlaceAt(*node, &holder, bytePosition, &holder);

    const CZovODXTableKey* key = param->GetTableKey().Get();
    const CZovODXTableRow* row = key ? key->GetTableRow().Get() : nullptr;
    const CZovODXTable* table = key ? key->GetTable().Get() : nullptr;
    if (!row) {
        // With neither a row nor a table there is nothing to choose from, which is reported as 1;
        // a row that merely has no structure gives 0.
        if (!table) return 1;
        std::u16string keyText = NodeText(holder, key->GetShortName());
        if (in.textTableMapping) {
            // With mapping delivery the text to match against the row keys may sit in a sibling
            // node: for a key named Sel that is Sel__Mappings__. It replaces the key's own text
            // only if it is a parameter flagged as a mapping.
            const CZovKVTDataBase* mappedNode = holder.fn_GetParameterBySName(key->GetShortName() + u"__Mappings__");
            const CZovKVTDataParameter* mapped = mappedNode ? mappedNode->fn_AsParameter() : nullptr;
            if (mapped && mapped->GetIsMapping()) keyText = mapped->fn_GetValueAsString();
        }
        row = RowByKey(*table, keyText);
        if (!row)
            throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, Zov::Platform::Format(u"Response:TableStruct - Invalid Key %s in %s",
                                                                            keyText, table->GetShortName()));
    }
    // The row is set from here on, either named by the key or found by its text.
    const CZovODXStructure* rowStructure = row->GetStructure().Get();
    if (!rowStructure) return 0;
    CZovODXValue rowParam;
    rowParam.SetFromTableRow(row);
    return KVTDopCoders::DecodeStructure(in, &rowParam, *rowStructure, node);
}

// ---- expected-response pattern ----

int PatternConstant(const CZovODXDiagLayer* diagLayer, CZovODXParam* param, KVTByteArray& pattern,
                    KVTByteArray& mask, CZovKVTDataBase* structure, bool* stop) {
    CZovKVTDataStructure& holder = Holder(structure);
    CZovKVTDataParameter* node = ParameterNode(holder, param->GetShortName());
    CZovKVTPackExtractPDU packer;
    // A local flag shows whether this very parameter stopped the pattern, and it works even when
    // the caller passes no flag.
    bool stopped = false;
    const int result = packer.fn_PackExpectedValue(diagLayer, param, pattern, mask, node, &stopped);
    if (stopped) {
        if (stop) *stop = true;
        // A constant that could not be placed in the pattern leaves no node behind. The node
        // pointer is not used after this removal.
        holder.fn_Remove(param->GetShortName());
    } else {
        packer.fn_SetInternalText(node);
    }
    return result;
}

int PatternMatchingRequest(const CZovODXDiagLayer* diagLayer, CZovODXMatchingRequestParam* param,
                           const KVTByteArray& request, KVTByteArray& pattern, KVTByteArray& mask,
                           CZovKVTDataBase* structure, bool* stop) {
    CZovKVTDataParameter* node = ParameterNode(structure, param);
    CZovKVTPackExtractPDU packer;
    packer.fn_PackExpectedValue(diagLayer, param, pattern, mask, node, stop);
    // The node gets its text from the packer first; the pattern and mask bytes are then written
    // below straight from the request.
    packer.fn_SetPhysicalText(node);

    // The layout is made in pattern mode to learn position and length, and it also records the
    // node's place for the parameters that follow.
    const CZovKVTParam layout(diagLayer, param, pattern, node, KVT_CODING_PATTERN);
    const uint64_t count = layout.fn_GetByteLength();
    const uint64_t position = layout.fn_GetBytePosition();
    // Bytes the request does not hold (a database fault): no answer can repeat them, which
    // decoding tells; the pattern ends before the parameter instead of the service failing.
    if (param->GetRequestBytePos() < 0 || uint64_t(param->GetRequestBytePos()) + count > request.size()) {
        // With the flag set, fn_BuildResponsePattern skips the following parameters until one with
        // its own byte position may resume.
        if (stop) *stop = true;
        return 0;
    }
    // The limit is tested before the arrays grow, so a far-off position ends in an error instead
    // of a huge allocation. The 64-bit sum cannot wrap here.
    if (position + count > kLargestPduEnd)
        throw CZovKVTErrorRuntime(DATA_DATA_SIZE, u"Data size above maximum length.");
    const size_t end = size_t(position + count);
    // The arrays only grow, and a gap is filled with zeros in both. With 2 bytes present and 2
    // more due at position 4, the size becomes 6: bytes 2 and 3 have mask 0, bytes 4 and 5 take
    // the request's bytes and mask 0xFF.
    if (pattern.size() < end) pattern.resize(end, 0);
    if (mask.size() < end) mask.resize(end, 0);
    const size_t requestStart = size_t(param->GetRequestBytePos());
    for (size_t k = 0; k < count; ++k) {
        pattern[size_t(position) + k] = request[requestStart + k];
        mask[size_t(position) + k] = 0xFF;
    }
    return 0;
}

int PatternTableStruct(const CZovODXDiagLayer* diagLayer, CZovODXTableStruct* param, const KVTByteArray& request,
                       KVTByteArray& pattern, KVTByteArray& mask, CZovKVTDataBase* structure, bool* stop,
                       bool resumeAtBytePosition) {
    CZovKVTDataStructure& holder = Holder(structure);
    const CZovODXTableKey* key = param->GetTableKey().Get();
    const CZovODXTableRow* row = key ? key->GetTableRow().Get() : nullptr;
    // Only a key without a fixed row needs the search, which relies on the text the key's node
    // already holds.
    if (!row)
        if (const CZovODXTable* table = key ? key->GetTable().Get() : nullptr)
            row = RowByKey(*table, NodeText(holder, key->GetShortName()));
    const CZovODXStructure* rowStructure = row ? row->GetStructure().Get() : nullptr;
    if (!rowStructure) return 0;
    CZovODXValue rowParam;
    rowParam.SetFromTableRow(row);
    // The surrounding structure is passed on here, whereas encoding and decoding pass the node
    // that bears the parameter's name.
    return KVTDopCoders::PatternStructure(diagLayer, &rowParam, *rowStructure, request, pattern, mask, holder, stop,
                                          resumeAtBytePosition);
}

}  // namespace

// The dispatchers pick the handler by the parameter's class id (no chain of casts per
// parameter); a class they do not know is refused.

int fn_EncodeRequestParam(const CZovODXDiagLayer* diagLayer, CZovODXParam* param, CZovKVTDataBase* structure,
                          CZovKVTPdu* pdu) {
    // A null parameter is switched on as id 0, so it is not dereferenced to find its class.
    switch (param ? param->GetClassId() : 0) {
        case CZovODXValue::CLASS_ID: {
            auto* value = static_cast<CZovODXValue*>(param);
            return fn_EncodeRequestDop(diagLayer, value, value->GetDop(diagLayer).Get(), structure, pdu);
        }
        case CZovODXCodedConst::CLASS_ID: return EncodeConstant(diagLayer, param, structure, pdu, false);
        case CZovODXPhysConst::CLASS_ID: return EncodeConstant(diagLayer, param, structure, pdu, true);
        case CZovODXTableKey::CLASS_ID: {
            // The key is coded by its table's KEY-DOP, whatever class that is.
            CZovKVTDataStructure* holder = AsStructure(structure);
            if (!holder) throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"Request:DopBase:DOP - DataStructure expected  ");
            if (!pdu) throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"");
            CZovKVTPackExtractPDU packer;
            // No text is set afterwards, because the node's text is the input here: the layout
            // takes a table key's value from it, and that of a key tied to one row from the
            // parameter.
            return packer.fn_PackValue(diagLayer, param, *pdu, ParameterNode(*holder, param->GetShortName()));
        }
        case CZovODXTableStruct::CLASS_ID:
            return EncodeTableStruct(diagLayer, static_cast<CZovODXTableStruct*>(param), structure, pdu);
        case CZovODXLengthKey::CLASS_ID: {
            auto* lengthKey = static_cast<CZovODXLengthKey*>(param);
            return fn_EncodeRequestDop(diagLayer, lengthKey, lengthKey->GetDop(diagLayer).Get(), structure, pdu);
        }
        case CZovODXReserved::CLASS_ID:
            return EncodeReserved(diagLayer, static_cast<CZovODXReserved*>(param), structure, pdu);
        // Matching-request parameters end here too: they repeat request bytes in a response and
        // have no way to be encoded into a request.
        default: Unsupported();
    }
}

ZOV_KVT_HOT_PATH
int fn_DecodeResponseParam(const CZovODXDiagLayer* diagLayer, CZovODXParam* param, const KVTByteArray& response,
                           const KVTByteArray& request, CZovKVTDataBase* structure, bool validityText,
                           bool textTableMapping) {
    const KVTDopCoders::Response in{diagLayer, response, request, validityText, textTableMapping};
    switch (param ? param->GetClassId() : 0) {
        case CZovODXValue::CLASS_ID: return DecodeValue(in, static_cast<CZovODXValue*>(param), structure);
        case CZovODXCodedConst::CLASS_ID: {
            CZovKVTDataParameter* node = ParameterNode(structure, param);
            CZovKVTPackExtractPDU packer;
            const CZovKVTOdxParamPlan kept(diagLayer, param);
            const int result = packer.fn_ExtractValue(kept.Get(), response, node, false, nullptr, nullptr);
            // The text is set before the comparison, so the node already holds the received value
            // when a mismatch is signalled.
            packer.fn_SetInternalText(node);
            // The coded value as the plan parsed it, where it keeps one.
            const CZovKVTParamPlan::CodedConstBits* constant = kept.Get().KeptCodedConst();
            // A constant already parsed by the plan is compared as a value, which spares parsing
            // its text for each response; otherwise the text from the database is used.
            if (constant ? !packer.fn_InternalValueEquals(*constant->value)
                         : !packer.fn_CompareInternalValue(static_cast<CZovODXCodedConst*>(param)->GetCodedValue()))
                fn_ThrowMismatchSignal();
            return result;
        }
        case CZovODXPhysConst::CLASS_ID: {
            Decoded d;
            DecodeWithMapping(d, diagLayer, param, response, Holder(structure), textTableMapping);
            // As with coded constants, the node gets the received text first and is compared
            // second, here in physical form.
            d.packer.fn_SetPhysicalText(d.node);
            if (!d.packer.fn_ComparePhysicalValue(static_cast<CZovODXPhysConst*>(param)->GetPhysConstantValue()))
                fn_ThrowMismatchSignal();
            return d.result;
        }
        case CZovODXMatchingRequestParam::CLASS_ID:
            return DecodeMatchingRequest(in, static_cast<CZovODXMatchingRequestParam*>(param), structure);
        case CZovODXTableKey::CLASS_ID: return DecodeTableKey(in, static_cast<CZovODXTableKey*>(param), structure);
        case CZovODXTableStruct::CLASS_ID:
            return DecodeTableStruct(in, static_cast<CZovODXTableStruct*>(param), structure);
        case CZovODXLengthKey::CLASS_ID: {
            auto* lengthKey = static_cast<CZovODXLengthKey*>(param);
            return fn_DecodeResponseDop(diagLayer, lengthKey, lengthKey->GetDop(diagLayer).Get(), response, request,
                                        structure, validityText, textTableMapping);
        }
        case CZovODXReserved::CLASS_ID: {
            auto* reserved = static_cast<CZovODXReserved*>(param);
            CZovKVTDataParameter* node = ParameterNode(structure, param);
            CZovKVTPackExtractPDU packer;
            // Extraction runs even when there is nothing to compare. The value is checked only if
            // the database gives both a coded value and a coded type; otherwise any bits are
            // accepted.
            packer.fn_ExtractValue(diagLayer, param, response, node, false, nullptr, nullptr);
            const std::u16string codedValue = reserved->GetCodedValue();
            if (!codedValue.empty() && reserved->GetDiagCodedType().Get()) {
                packer.fn_SetInternalText(node);
                if (!packer.fn_CompareInternalValue(codedValue)) fn_ThrowMismatchSignal();
            }
            return 0;
        }
        default: Unsupported();
    }
}

// Callers go through a structure's parameters with one stop flag, which a parameter sets when the
// pattern cannot continue past it.
int fn_BuildResponsePattern(const CZovODXDiagLayer* diagLayer, CZovODXParam* param, const KVTByteArray& request,
                            KVTByteArray& pattern, KVTByteArray& mask, CZovKVTDataBase* structure, bool* stop,
                            bool resumeAtBytePosition) {
    if (stop && *stop) {
        // After a stop the end of the previous parameter is no longer a usable start, so only a
        // parameter with its own byte position can go on, and only if resuming is allowed. One at
        // byte position 6 clears the flag and is built; one without a position is skipped with 0.
        if (!resumeAtBytePosition || !HasBytePosition(param, nullptr)) return 0;
        *stop = false;
    }
    switch (param ? param->GetClassId() : 0) {
        case CZovODXValue::CLASS_ID: {
            auto* value = static_cast<CZovODXValue*>(param);
            return fn_BuildResponsePatternDop(diagLayer, value, value->GetDop(diagLayer).Get(), request, pattern, mask,
                                              structure, stop, resumeAtBytePosition);
        }
        // These three need nothing from the request, so one handler serves them all and drops the
        // node if the pattern stops there.
        case CZovODXCodedConst::CLASS_ID:
        case CZovODXPhysConst::CLASS_ID:
        case CZovODXReserved::CLASS_ID: return PatternConstant(diagLayer, param, pattern, mask, structure, stop);
        case CZovODXMatchingRequestParam::CLASS_ID:
            return PatternMatchingRequest(diagLayer, static_cast<CZovODXMatchingRequestParam*>(param), request,
                                          pattern, mask, structure, stop);
        case CZovODXTableKey::CLASS_ID:
            // The key is coded by its table's KEY-DOP, whatever class that is.
            return KVTDopCoders::PatternSimple(diagLayer, param, pattern, mask, structure, stop);
        case CZovODXTableStruct::CLASS_ID:
            return PatternTableStruct(diagLayer, static_cast<CZovODXTableStruct*>(param), request, pattern, mask,
                                      structure, stop, resumeAtBytePosition);
        case CZovODXLengthKey::CLASS_ID: {
            auto* lengthKey = static_cast<CZovODXLengthKey*>(param);
            return fn_BuildResponsePatternDop(diagLayer, lengthKey, lengthKey->GetDop(diagLayer).Get(), request,
                                              pattern, mask, structure, stop, resumeAtBytePosition);
        }
        // The same eight classes are known here as in decoding, so whatever can be decoded can
        // also be asked for in a pattern.
        default: Unsupported();
    }
}
