/*
 * Turns the bytes of an ECU answer into parameter values, and also derives from the same response
 * description the byte pattern and mask an answer to a given request should show. Both paths walk
 * the response's parameters in index order and write into the last data structure of the result
 * object, creating one if there is none.
 */
#include <Zov/KVTDataCollection/Service/ZovKVTResponse.h>

#include <Zov/KVTDataCollection/Coding/ZovKVTParamCoder.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataResponse.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/Platform/Text.h>
#include <ZovKVTOdxReader/ZovODXResponse.h>

namespace {

// Answers of one service may be decoded into one result structure after another; a result
// without a structure gets its first one here.
CZovKVTDataStructure* TargetStructure(CZovKVTDataResponse* result) {
    if (!result) throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"Response: no result to decode into");
    const uint32_t count = result->fn_GetDataCount();
    return count > 0 ? result->fn_GetDataByIndex(count - 1) : result->fn_CreateNewDataStructure();
}

}  // namespace

CZovKVTResponse::~CZovKVTResponse() = default;

int CZovKVTResponse::fn_DecodeResponse(const CZovODXDiagLayer* diagLayer, CZovODXResponse* response,
                                       const KVTByteArray& answer, const KVTByteArray& request,
                                       CZovKVTDataResponse* result, bool addTimeStamp, bool validityText,
                                       bool textTableMapping) const {
    // Resolved before the response is looked at, so a missing result throws even when there is no
    // response to decode.
    CZovKVTDataStructure* target = TargetStructure(result);
    if (response) {
        // A value outside a short answer is a result code, not a mismatch: the response still
        // fits and that parameter stays without value.
        for (uint32_t i = 0; i < response->GetParamCount(); ++i)
            fn_DecodeResponseParam(diagLayer, response->GetParamByIndex(i).Get(), answer, request, target,
                                   validityText, textTableMapping);
    }
    // The stamp comes last: when a parameter signals a mismatch by throwing, no stamp is added.
    // Without a response it is the one parameter added here.
    if (addTimeStamp) {
        if (CZovKVTDataParameter* stamp = target->fn_CreateNewParameterDc(TIME_STAMP_PARAMETER))
            stamp->fn_SetValue(Zov::Platform::Format(u"%d", int32_t(result->fn_GetTimestamp())));
    }
    return 0;
}

// Pattern and mask are built up across the calls, one parameter after another, so both should be
// empty on entry. A null response leaves them as they came.
int CZovKVTResponse::fn_AnalyzeResponse(const CZovODXDiagLayer* diagLayer, CZovODXResponse* response,
                                        const KVTByteArray& request, KVTByteArray& pattern, KVTByteArray& mask,
                                        CZovKVTDataResponse* scratch) const {
    CZovKVTDataStructure* target = TargetStructure(scratch);
    if (!response) return 0;
    // One flag serves all parameters of the response, so what an earlier parameter sets is seen by
    // the later ones. The loop itself does not end on it.
    bool stop = false;
    for (uint32_t i = 0; i < response->GetParamCount(); ++i)
        fn_BuildResponsePattern(diagLayer, response->GetParamByIndex(i).Get(), request, pattern, mask, target, &stop,
                                true);
    return 0;
}
