// Fields: a structure repeated a fixed number of times, as often as a count in the PDU says,
// up to an end marker, or up to the end of the PDU. A field whose item fails removes that item
// again, so the data tree never holds a half-decoded trailing item.

#include "Coding/ZovKVTCodingNodes.h"
#include "Coding/ZovKVTDopCoders.h"

#include <Zov/KVTDataCollection/Coding/ZovKVTDopCoder.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTPackExtractPDU.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTParam.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataField.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <ZovKVTOdxReader/ZovODXBasicStructure.h>
#include <ZovKVTOdxReader/ZovODXDynamicEndmarkerField.h>
#include <ZovKVTOdxReader/ZovODXDynamicLengthField.h>
#include <ZovKVTOdxReader/ZovODXEndOfPduField.h>
#include <ZovKVTOdxReader/ZovODXStaticField.h>

#include <algorithm>

using namespace KVTCodingNodes;

namespace KVTDopCoders {

namespace {

CZovKVTDataField* FieldNode(CZovKVTDataStructure& node, const CZovODXParam* param) {
    CZovKVTDataField* field = node.fn_CreateNewFieldDc(param->GetShortName());
    if (!field) throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"DataField expected");
    return field;
}

// What one item is coded with: the basic structure. A field without one has none, which the
// DOP dispatchers refuse as a DOP they do not support.
CZovODXDopBase* ItemDop(const CZovODXField& field) { return field.GetBasicStructure().Get(); }

uint64_t FieldEndOf(const CZovKVTDataBase& node) { return uint64_t(node.fn_GetCurrentPduPos()) + node.fn_GetCurrentSize(); }

// Decodes the next item into the field; a failed item is removed again.
int DecodeItem(const Response& in, CZovODXParam* param, const CZovODXField& field, CZovKVTDataField& fieldNode) {
    const uint32_t before = fieldNode.fn_GetStructureCount();
    const int result = fn_DecodeResponseDop(in.diagLayer, param, ItemDop(field), in.response, in.request, &fieldNode,
                                            in.validityText, in.textTableMapping);
    if (result && fieldNode.fn_GetStructureCount() > before) fieldNode.fn_DeleteLastElement();
    return result;
}

}  // namespace

int EncodeEndOfPduField(const CZovODXDiagLayer* diagLayer, CZovODXParam* param, const CZovODXEndOfPduField& field,
                        CZovKVTDataStructure& node, CZovKVTPdu* pdu) {
    CZovKVTDataField* fieldNode = FieldNode(node, param);
    const uint32_t count = fieldNode->fn_GetStructureCount();
    if (field.GetMaxNumberOfItems() != 0 && count > field.GetMaxNumberOfItems())
        throw CZovKVTErrorRuntime(DATA_RUNTIME_REQUEST_FIELD, u"Too many Field elements for request");
    if (count < field.GetMinNumberOfItems())
        throw CZovKVTErrorRuntime(DATA_RUNTIME_REQUEST_FIELD, u"Not enough Field elements for request");

    fieldNode->fn_ResetFieldPos();
    for (uint32_t i = 0; i < count; ++i) {
        const int result = fn_EncodeRequestDop(diagLayer, param, ItemDop(field), fieldNode, pdu);
        fieldNode->fn_SetAnalyzePosParam(0);
        // An item that could not be encoded leaves the request incomplete.
        if (result) return result;
    }
    return 0;
}

int DecodeEndOfPduField(const Response& in, CZovODXParam* param, const CZovODXEndOfPduField& field,
                        CZovKVTDataStructure& node) {
    CZovKVTDataField* fieldNode = FieldNode(node, param);
    for (bool first = true;; first = false) {
        if (!first) fieldNode->fn_SetAnalyzePosParam(0);
        const uint64_t endBefore = FieldEndOf(*fieldNode);
        const int result = DecodeItem(in, param, field, *fieldNode);
        if (result) return result == int(DATA_RUNTIME_PDU_SMALL) ? 0 : result;
        // An item that takes no bytes would repeat for ever; the field ends there.
        if (FieldEndOf(*fieldNode) <= endBefore && !first) return 0;
    }
}

int DecodeEndmarkerField(const Response& in, CZovODXParam* param, const CZovODXDynamicEndmarkerField& field,
                         CZovKVTDataStructure& node) {
    CZovKVTDataField* fieldNode = FieldNode(node, param);
    for (;;) {
        fieldNode->fn_SetAnalyzePosParam(0);
        const uint64_t endBefore = FieldEndOf(*fieldNode);
        CZovKVTPackExtractPDU marker;
        const int found = marker.fn_ExtractValue(in.diagLayer, param, in.response, fieldNode, false, nullptr, nullptr);
        const CZovKVTParam layout(in.diagLayer, param, in.response, fieldNode, KVT_CODING_DECODE);
        const uint64_t markerBytes = uint64_t(layout.fn_GetByteLength()) + layout.fn_GetTerminatorByteCount();
        if (found) {
            fieldNode->fn_AddSizeToParents(uint32_t(std::min<uint64_t>(markerBytes, UINT32_MAX)));
            return found;
        }
        if (marker.fn_ComparePhysicalValue(field.GetTerminationValue())) {
            Grow(*fieldNode, markerBytes);
            return 0;
        }
        if (const int result = DecodeItem(in, param, field, *fieldNode)) return result;
        // An item that takes no bytes never reaches the marker.
        if (FieldEndOf(*fieldNode) <= endBefore) return int(DATA_RUNTIME_PDU_SMALL);
    }
}

int DecodeDynamicLengthField(const Response& in, CZovODXParam* param, const CZovODXDynamicLengthField& field,
                             CZovKVTDataStructure& node) {
    CZovKVTDataField* fieldNode = FieldNode(node, param);
    CZovKVTPackExtractPDU counter;
    int result = counter.fn_ExtractValue(in.diagLayer, param, in.response, fieldNode, false, nullptr, nullptr);
    GrowTo(*fieldNode, field.GetOffset());
    uint32_t count = 0;
    if (const CZovKVTDataValue* physical = counter.fn_GetPhysicalValue()) physical->fn_GetUnsigned(&count);

    for (uint32_t i = 0; i < count; ++i) {
        fieldNode->fn_SetAnalyzePosParam(0);
        const uint64_t endBefore = FieldEndOf(*fieldNode);
        result = DecodeItem(in, param, field, *fieldNode);
        if (result) break;
        // A count the response cannot hold, of items that take no bytes, is not repeated
        // for ever.
        if (FieldEndOf(*fieldNode) <= endBefore && count > in.response.size()) return int(DATA_RUNTIME_PDU_SMALL);
    }
    return result;
}

int DecodeStaticField(const Response& in, CZovODXParam* param, const CZovODXStaticField& field,
                      CZovKVTDataStructure& node) {
    CZovKVTDataField* fieldNode = FieldNode(node, param);
    const uint32_t count = field.GetFixedNumberOfItems();
    uint32_t padding = 0;
    for (uint32_t i = 0; i < count; ++i) {
        fieldNode->fn_SetAnalyzePosParam(0);
        if (const int result = DecodeItem(in, param, field, *fieldNode)) return result;
        if (i == 0) {
            if (field.GetItemByteSize() < fieldNode->fn_GetCurrentSize())
                throw CZovKVTErrorODX(DATA_DATA_SIZE,
                                      u"Item-Byte-Size in Static-Field is small than size of used struct");
            padding = field.GetItemByteSize() - fieldNode->fn_GetCurrentSize();
        }
        // The padding belongs to the item, so the next item starts behind it.
        if (CZovKVTDataStructure* item = fieldNode->fn_GetStructureByIndex(fieldNode->fn_GetStructureCount() - 1))
            Grow(*item, padding);
    }
    return 0;
}

}  // namespace KVTDopCoders
