#include <Zov/KVTDataCollection/Service/ZovKVTRequest.h>

#include <Zov/KVTDataCollection/Coding/ZovKVTParamCoder.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTPdu.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <ZovKVTOdxReader/ZovODXRequest.h>

#include <algorithm>

CZovKVTRequest::~CZovKVTRequest() = default;

int CZovKVTRequest::fn_EncodeRequest(const CZovODXDiagLayer* diagLayer, CZovODXRequest* request,
                                     CZovKVTDataStructure* structure, CZovKVTPdu* pdu) const {
    if (!request) return 0;
    if (!pdu) throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"Request: no PDU to encode into");
    // Coding failures are thrown; the parameter coders' results carry nothing to act on here.
    for (uint32_t i = 0; i < request->GetParamCount(); ++i)
        fn_EncodeRequestParam(diagLayer, request->GetParamByIndex(i).Get(), structure, pdu);
    // Parameters write where their positions say, so the bytes may run short of the furthest
    // end (filled with zeros) or past it (a parameter that shrank the PDU's use).
    pdu->fn_GetBytes().resize(size_t(std::max<int32_t>(pdu->fn_GetMax(), 0)), 0);
    return 0;
}
