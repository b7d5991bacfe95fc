/*
 * Chooses between two conversions of decoded responses, the full one for requests flagged isEx and
 * the legacy one for the rest, and appends the outcome to the caller's messages. One project lock
 * object lives through the whole conversion and is handed to it.
 */
#include "Runtime/ZovKVTConvertResponses.h"

#include <Zov/KVTDataCollection/Runtime/ZovKVTResponseConversion.h>

#include <ZovKVTOdxReader/ZovODXDiagLayerContainer.h>

void fn_ConvertResponses(const ZovKVTConversionInput& input, const KVTDataResponseList& responses,
                         std::vector<StdResponseMessage>& messages,
                         std::vector<OdxStructureCountMessage>& announcements) {
    if (!input.serviceEntry || !input.control) return;
    CZovKVTControlChannelProjectLock lock(*input.control);
    std::vector<StdResponseMessage> converted;
    if (input.request.isEx) {
        // The full conversion dereferences both, so without either of them nothing is appended;
        // the legacy one needs neither.
        if (!input.odxService || !input.project) return;
        converted = CZovKVTResponseConversion::fn_ConvertResponsesFull(
            *input.odxService, *input.serviceEntry, responses, fn_CreateResponseOptions(input.request.options),
            *input.project, lock, announcements, input.container ? &input.container->GetLock() : nullptr);
    } else {
        converted = CZovKVTResponseConversion::fn_ConvertResponsesLegacy(*input.serviceEntry, responses, lock);
    }
    for (StdResponseMessage& message : converted) messages.push_back(std::move(message));
}
