// Trouble codes and the environment data recorded with them.

#include "Coding/ZovKVTCodingNodes.h"
#include "Coding/ZovKVTDopCoders.h"

#include <Zov/KVTDataCollection/Coding/ZovKVTPackExtractPDU.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataField.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataUInt32.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/Platform/Text.h>
#include <ZovKVTOdxReader/ZovODXDtc.h>
#include <ZovKVTOdxReader/ZovODXDtcDop.h>
#include <ZovKVTOdxReader/ZovODXDtcValue.h>
#include <ZovKVTOdxReader/ZovODXEnvData.h>
#include <ZovKVTOdxReader/ZovODXEnvDataDesc.h>

using namespace KVTCodingNodes;

namespace KVTDopCoders {

namespace {

void AddParameter(CZovKVTDataStructure& structure, const std::u16string& name, const std::u16string& text) {
    ParameterNode(structure, name)->fn_SetValue(text);
}

// Decodes one ENV-DATA of the description into a structure named by param, as the first
// child of which it lands.
int DecodeSelected(const Response& in, CZovODXParam* param, const CZovODXEnvData& envData, CZovKVTDataBase* node,
                   CZovKVTDataStructure*& recordNode) {
    // Cleared first, so that it stays null in the field case and the caller can tell that there is
    // no record node.
    recordNode = nullptr;
    if (CZovKVTDataStructure* selecting = AsStructure(node)) {
        // Clears the flag that the coders test before using a BYTE-POSITION, for whatever is
        // decoded into this structure later.
        selecting->fn_SetAnalyzePosParam(0);
        recordNode = StructureNode(*selecting, param->GetShortName());
        // The block lands one level deeper, as structure, then param's short name, then the
        // block's short name, but its position still counts from the outer structure.
        return DecodeEnvData(in, param, envData, recordNode, selecting);
    }
    // In a field the block becomes a new item directly, and positions count from the field's
    // parent.
    return DecodeEnvData(in, param, envData, node, node->fn_GetParentData());
}

}  // namespace

// Extracts the coded value first, then searches the DOP's trouble codes for it and adds the
// details of the match as child parameters.
int DecodeDtc(const Response& in, CZovODXParam* param, const CZovODXDtcDop& dop, CZovKVTDataStructure& node) {
    CZovKVTDataStructure* dtcNode = StructureNode(node, param->GetShortName());
    CZovKVTPackExtractPDU packer;
    if (const int result = packer.fn_ExtractValue(in.diagLayer, param, in.response, dtcNode, false, nullptr, nullptr))
        return result;

    for (uint32_t i = 0; i < dop.GetDtcCount(); ++i) {
        const CZovODXDtc* dtc = dop.GetDtcByIndex(i).Get();
        if (!dtc) continue;
        CZovKVTDataUInt32 code;
        code.fn_SetUnsigned(dtc->GetTroubleCode());
        std::u16string text;
        code.fn_FormatValue(text);
        // Both sides are compared as text, so the code is first formatted the way
        // CZovKVTDataUInt32 writes it. The first match wins.
        if (!packer.fn_ComparePhysicalValue(text)) continue;
        dtcNode->fn_SetValue(text);
        AddParameter(*dtcNode, u"$Trouble code", text);
        AddParameter(*dtcNode, u"$Display trouble code", dtc->GetDisplayTroubleCode());
        AddParameter(*dtcNode, u"$Text", dtc->GetText());
        AddParameter(*dtcNode, u"$Level", dtc->GetLevel());
        break;
    }
    // A code that is not in the list is no error: the node then has no "$" children from here.
    return 0;
}

int DecodeEnvDataDesc(const Response& in, CZovODXParam* param, const CZovODXEnvDataDesc& desc, CZovKVTDataBase* node) {
    CZovKVTDataStructure* selecting = AsStructure(node);
    // A field has no named parameters to search, so the structure around it is used.
    if (!selecting && node && node->fn_AsField()) selecting = AsStructure(node->fn_GetParentData());
    if (!selecting)
        throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"Response:EnvDataDesc - DataStructure as Parent expected");

    // The trouble code must have been decoded into this structure before; if it is not found,
    // decoding throws.
    const CZovKVTDataBase* dtcNode = selecting->fn_GetParameterBySName(desc.GetParamSnref());
    if (!dtcNode) throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"Response:EnvDataDesc - Switchkey not found");
    CZovKVTDataUInt32 number;
    number.fn_SetValueFromString(dtcNode->fn_GetValueAsString());
    uint32_t dtcNumber = 0;
    number.fn_GetUnsigned(&dtcNumber);

    int result = 0;
    CZovKVTDataStructure* recordNode = nullptr;
    // The first block that holds for all trouble codes is decoded ahead of a specific one, and its
    // failure ends the work.
    for (uint32_t i = 0; i < desc.GetEnvDataCount(); ++i) {
        const CZovODXEnvData* envData = desc.GetEnvDataByIndex(i).Get();
        if (!envData || !envData->GetAllValue()) continue;
        if ((result = DecodeSelected(in, param, *envData, node, recordNode))) return result;
        break;
    }
    for (uint32_t i = 0; i < desc.GetEnvDataCount(); ++i) {
        const CZovODXEnvData* envData = desc.GetEnvDataByIndex(i).Get();
        if (!envData || envData->GetAllValue()) continue;
        bool matches = false;
        for (uint32_t k = 0; k < envData->GetDtcValueCount() && !matches; ++k) {
            const CZovODXDtcValue* value = envData->GetDtcValueByIndex(k).Get();
            // With number 5 and a block listing 3 and 5, the second value matches and the search
            // ends.
            matches = value && value->GetValue() == dtcNumber;
        }
        if (!matches) continue;
        result = DecodeSelected(in, param, *envData, node, recordNode);
        // The level is added even when the block failed, provided the record has a structure as
        // its first child.
        if (recordNode)
            if (auto* record = AsStructure(recordNode->fn_GetParameterByIndex(0)))
                AddParameter(*record, u"$DTC Level", Zov::Platform::Format(u"%u", dtcNumber));
        return result;
    }
    // Having no block for this trouble code is not an error; the result is 0 here.
    return result;
}

}  // namespace KVTDopCoders
