#pragma once
// Decodes an answer against one ODX response of a service, and builds the expected-byte
// pattern of a response for the receive filters of a protocol.
//
// An answer that does not fit the response (a constant that differs, or lies outside the
// answer) throws the mismatch signal (KVTMismatchSignal); the executor catches it and tries the next
// response. Parameters whose value lies outside a short answer stay without value and do not
// keep the response from matching.

#include <Zov/KVTDataCollection/Coding/ZovKVTMismatchSignal.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataValue.h>

#include <cstdint>

class CZovKVTDataResponse;
class CZovODXDiagLayer;
class CZovODXResponse;

class CZovKVTResponse {
public:
    // Name of the parameter that carries the answer's time stamp when the caller asks for it.
    static constexpr const char16_t* TIME_STAMP_PARAMETER = u"$Time Stamp";

    CZovKVTResponse() = default;
    virtual ~CZovKVTResponse();

    // Decodes into the result's last data structure (a new one when it has none); with
    // addTimeStamp a "$Time Stamp" parameter carries the result's time stamp as a signed
    // decimal. 0; throws the mismatch signal or engine errors.
    int fn_DecodeResponse(const CZovODXDiagLayer* diagLayer, CZovODXResponse* response, const KVTByteArray& answer,
                          const KVTByteArray& request, CZovKVTDataResponse* result, bool addTimeStamp,
                          bool validityText, bool textTableMapping) const;

    // Appends the response's fixed bits to pattern and sets them in mask (same length); the
    // scratch response receives the nodes the pattern builders need. 0.
    int fn_AnalyzeResponse(const CZovODXDiagLayer* diagLayer, CZovODXResponse* response, const KVTByteArray& request,
                           KVTByteArray& pattern, KVTByteArray& mask, CZovKVTDataResponse* scratch) const;
};
