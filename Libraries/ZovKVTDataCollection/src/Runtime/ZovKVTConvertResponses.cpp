// The plain conversion: a response entry of the service (by the decoded response's id) stands
// for the message, and each parameter at the top of the decoded structure becomes one unit with
// the id of the configured node of its name (0 when none is configured), its value text and its
// unit text. Nested structures, fields, options and new project nodes are not converted here.
#include "Runtime/ZovKVTConvertResponses.h"

#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTRequestData.h>

#include <ZovKVTConfig/CZovKVTConfigServiceEx.h>

namespace {

CZovKVTConfigResponseEx* EntryFor(const CZovKVTConfigServiceEx& service, const std::u16string& responseId) {
    for (int i = 0; i < service.GetResponseCount(); ++i) {
        CZovKVTConfigResponseEx* entry = service.GetResponseByIndex(i);
        if (entry && entry->GetODXId() == responseId) return entry;
    }
    return nullptr;
}

}  // namespace

void fn_ConvertResponses(const ZovKVTConversionInput& input, const KVTDataResponseList& responses,
                         std::vector<StdResponseMessage>& messages, std::vector<OdxStructureCountMessage>&) {
    if (!input.serviceEntry) return;
    const bool full = input.request.isEx;
    for (const CZovKVTDataResponse& response : responses) {
        CZovKVTConfigResponseEx* entry = EntryFor(*input.serviceEntry, response.fn_GetResponseId());
        if (!entry && !full) continue;
        StdResponseMessage message;
        message.hasChildren = full;
        message.isLast = true;
        message.responseId = entry ? entry->GetId() : 0;
        message.timestamp = int64_t(response.fn_GetTimestamp());
        const CZovKVTDataStructure* data = response.fn_GetDataCount() ? response.fn_GetDataByIndex(0) : nullptr;
        const CZovKVTConfigParamStruct* root = entry ? entry->GetParams() : nullptr;
        for (uint32_t i = 0; data && i < data->fn_GetParameterCount(); ++i) {
            const CZovKVTDataBase* child = data->fn_GetParameterByIndex(i);
            const CZovKVTDataParameter* parameter = child ? child->fn_AsParameter() : nullptr;
            if (!parameter) continue;
            const CZovKVTConfigParamBase* node = root ? root->GetParam(parameter->fn_GetShortname()) : nullptr;
            DataMessageUnit unit;
            unit.value = node ? node->GetId() : 0;
            CZovKVTRequestData::fn_CreateByteArrayFromCString(parameter->fn_GetValueAsString(), unit.bytes);
            CZovKVTRequestData::fn_CreateByteArrayFromCString(parameter->fn_GetUnit(), unit.bytes2);
            message.units.push_back(std::move(unit));
        }
        message.unitCount = int64_t(message.units.size());
        messages.push_back(std::move(message));
    }
}
