#pragma once
// Encodes the request of a service: every parameter of the ODX request, in order, from the
// caller's data tree into one PDU, which ends where the furthest parameter ended.

#include <cstdint>

class CZovKVTDataStructure;
class CZovKVTPdu;
class CZovODXDiagLayer;
class CZovODXRequest;

class CZovKVTRequest {
public:
    CZovKVTRequest() = default;
    virtual ~CZovKVTRequest();

    // diagLayer is the executed service's layer (it resolves DOPs by short name). Coding
    // failures are thrown as engine errors; 0 otherwise.
    int fn_EncodeRequest(const CZovODXDiagLayer* diagLayer, CZovODXRequest* request, CZovKVTDataStructure* structure,
                         CZovKVTPdu* pdu) const;
};
