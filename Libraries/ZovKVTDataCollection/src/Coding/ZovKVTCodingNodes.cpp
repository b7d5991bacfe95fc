/*
 * Gives the coders one way to take nodes of the data tree, to measure and place them in PDU bytes
 * and to fill in their text. Positions and sizes are kept in the nodes, so ends are summed in 64
 * bits and clamped to 32, and growth is passed on to the ancestors. ParameterNode and
 * StructureNode throw instead of returning null, so their callers use the result untested.
 * ExtractDelivering builds on these steps: the packer decodes into a node, and a text table value
 * gets a second node for its coded number.
 */
#include "Coding/ZovKVTCodingNodes.h"

#include "Coding/ZovKVTHotPath.h"

#include <Zov/KVT/CommLayer/ResponseReader.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTPackExtractPDU.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <ZovKVTOdxReader/ZovODXParam.h>
#include <ZovKVTOdxReader/ZovODXPositionableParam.h>

#include <algorithm>
#include <utility>

namespace KVTCodingNodes {

namespace {

const std::u16string kMappings = u"__Mappings__";

constexpr uint32_t kDeepestNesting = 100;
// A response nests up to two messages per level of decoded structures (a field and its item) and two
// more below the deepest (a trouble-code description and its DTC); clients read no deeper than
// the response limit.
static_assert(2 * kDeepestNesting + 2 <= uint32_t(Zov::KVT::CommLayer::kMaxResponseNesting));

// The sum is widened first: position 0xFFFFFFFF with size 1 ends at 0x100000000 instead of
// wrapping to 0.
uint64_t EndOf(const CZovKVTDataBase& node) { return uint64_t(node.fn_GetCurrentPduPos()) + node.fn_GetCurrentSize(); }

}  // namespace

CZovKVTDataStructure* AsStructure(CZovKVTDataBase* node) { return node ? node->fn_AsStructure() : nullptr; }

ZOV_KVT_HOT_PATH
CZovKVTDataParameter* ParameterNode(CZovKVTDataStructure& structure, const std::u16string& name) {
    CZovKVTDataParameter* node = structure.fn_CreateNewParameterDc(name);
    if (!node) throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"DataParameter expected");
    return node;
}

CZovKVTDataParameter* ParameterNode(CZovKVTDataBase* structure, const CZovODXParam* param) {
    CZovKVTDataStructure* holder = AsStructure(structure);
    if (!holder) throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"DataStructure expected");
    return ParameterNode(*holder, param->GetShortName());
}

CZovKVTDataStructure* StructureNode(CZovKVTDataStructure& structure, const std::u16string& name) {
    CZovKVTDataStructure* node = structure.fn_CreateNewStructureDc(name);
    if (!node) throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"DataStructure expected");
    return node;
}

void CheckNesting(const CZovKVTDataBase& node) {
    // Depth 100 still passes and 101 throws. The assertion above ties this limit to the response
    // limit, so raising one may require raising the other.
    if (node.fn_GetCurrentDepth() > kDeepestNesting)
        throw CZovKVTErrorODX(DATA_DATA_SIZE, u"Structures nested too deeply");
}

bool HasBytePosition(const CZovODXParam* param, uint32_t* bytePosition) {
    // A null parameter counts as having no position. The output is written only on success, so a
    // caller's preset value survives a false answer.
    const CZovODXPositionableParam* positionable = param ? param->GetPositionable() : nullptr;
    if (!positionable || !positionable->GetHasBytePosition()) return false;
    if (bytePosition) *bytePosition = positionable->GetBytePosition();
    return true;
}

void Grow(CZovKVTDataBase& node, uint64_t n) {
    // No end may pass what 32 bits count; positions beyond every PDU stay there.
    uint64_t room = UINT32_MAX - std::min<uint64_t>(EndOf(node), UINT32_MAX);
    // The same growth is added to each ancestor, so the one whose end lies nearest the 32-bit
    // limit decides how much fits. A node ending at 0xFFFFFFF0 leaves room for 15 bytes: a request
    // for 100 grows the whole chain by 15.
    for (const CZovKVTDataBase* up = node.fn_GetParentData(); up; up = up->fn_GetParentData())
        room = std::min<uint64_t>(room, UINT32_MAX - std::min<uint64_t>(EndOf(*up), UINT32_MAX));
    const uint32_t growth = uint32_t(std::min(n, room));
    if (!growth) return;
    node.fn_SetCurrentSize(node.fn_GetCurrentSize() + growth);
    node.fn_AddSizeToParents(growth);
}

void GrowTo(CZovKVTDataBase& node, uint32_t byteSize) {
    // Never shrinks a node; the test also keeps the unsigned subtraction from wrapping.
    if (node.fn_GetCurrentSize() < byteSize) Grow(node, byteSize - node.fn_GetCurrentSize());
}

void PlaceAt(CZovKVTDataBase& target, const CZovKVTDataBase* base, uint32_t bytePosition,
             const CZovKVTDataBase* coverToEndOf) {
    // A null base counts as position 0. The sum is clamped, so a huge BYTE-POSITION ends up at the
    // 32-bit maximum and does not wrap round to the start of the PDU.
    const uint64_t position =
        std::min<uint64_t>(uint64_t(base ? base->fn_GetCurrentPduPos() : 0) + bytePosition, UINT32_MAX);
    target.fn_SetCurrentPduPos(uint32_t(position));
    if (!coverToEndOf) return;
    const uint64_t end = EndOf(*coverToEndOf);
    // With the base at 10 and byte position 4, the target stands at 14; if the covered node ends
    // at 16, its size becomes 2. Ancestors are not grown here, unlike in Grow.
    target.fn_SetCurrentSize(end > position ? uint32_t(end - position) : 0);
}

std::u16string ValueText(const CZovKVTDataValue& value, bool validityText) {
    if (validityText) {
        switch (value.fn_GetValidity()) {
            // A valid value leaves the switch and gets its ordinary text below.
            case 0: break;
            case 1: return u"NOT-VALID";
            case 2: return u"NOT-DEFINED";
            case 3: return u"NOT-AVAILABLE";
            default: return u"";
        }
    }
    return value.fn_GetValueText();
}

void SetValueText(CZovKVTDataBase& node, const CZovKVTDataValue& value, bool validityText) {
    // Only a value shown by its own text may take the short way; an invalid one needs the wording
    // of ValueText. When fn_WriteValueText declines, the general way below is used as well.
    if (!validityText || value.fn_GetValidity() == 0) {
        char16_t units[CZovKVTDataValue::kNumberTextUnits];
        std::u16string_view text;
        if (value.fn_WriteValueText(units, text)) {
            // The text may point into the local buffer, so it has to be handed over before this
            // block ends.
            node.fn_SetValueText(text);
            return;
        }
    }
    node.fn_SetValue(ValueText(value, validityText));
}

CZovKVTDataParameter* ExtractDelivering(CZovKVTPackExtractPDU& packer, const CZovODXDiagLayer* diagLayer,
                                        const CZovODXParam* param, const KVTByteArray& response,
                                        CZovKVTDataStructure& structure, CZovKVTDataParameter* node,
                                        bool textTableMapping, int* result) {
    bool mappingMade = false;
    std::u16string codedText;
    *result = packer.fn_ExtractValue(diagLayer, param, response, node, textTableMapping, &mappingMade, &codedText);
    if (!textTableMapping || !mappingMade) return node;
    const std::u16string& name = param->GetShortName();
    // A short name that already contains the suffix is left alone, so the suffix is not added
    // twice.
    if (name.find(kMappings) != std::u16string::npos) return node;

    const std::u16string mappedName = name + kMappings;
    // The rename comes before the new node is requested, since that node takes the short name
    // freed here. The structure's entry and the node's own name are changed separately and must
    // stay the same.
    structure.Rename(name, mappedName);
    node->fn_SetSName(mappedName);
    node->SetIsMapping(true);
    CZovKVTDataParameter* numberNode = ParameterNode(structure, name);
    // The number stands where its text was decoded from; it covers no further bytes.
    numberNode->fn_SetCurrentPduPos(node->fn_GetCurrentPduPos());
    numberNode->fn_SetCurrentSize(node->fn_GetCurrentSize());
    numberNode->fn_SetValue(std::move(codedText));
    numberNode->fn_SetUnit(packer.fn_GetUnitDisplayName());
    return node;
}

}  // namespace KVTCodingNodes
