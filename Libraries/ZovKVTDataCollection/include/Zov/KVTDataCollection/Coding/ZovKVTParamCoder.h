#pragma once
// Codes one ODX parameter of a request or response, picked by its class (VALUE, CODED-CONST,
// PHYS-CONST, MATCHING-REQUEST-PARAM, TABLE-KEY, TABLE-STRUCT, LENGTH-KEY, RESERVED). Parameters
// with their own coded value go to the value packer; the others pass their DOP to the DOP
// coders, which come back here for the parameters of structures.
//
// structure is the data-tree node that holds the parameter: each handler first takes the
// parameter's node from it (the request node with the client's value, or a new one).
//
// Decoding decides whether a response matches: a constant that differs from its expected
// value, or that lies outside the response, throws the mismatch signal (KVTMismatchSignal). The
// service executor catches it and tries the next response; the coders never catch it.
//
// Failures: CZovKVTErrorODX DATA_DATA_PARAMTYPE_NOT_SUPPORTED (empty text) for a parameter class
// an operation does not code (a MATCHING-REQUEST-PARAM in a request among them); errors of the
// packer, the layout, the values and the DOP coders pass through.

#include <Zov/KVTDataCollection/Coding/ZovKVTMismatchSignal.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataValue.h>

class CZovKVTDataBase;
class CZovKVTPdu;
class CZovODXDiagLayer;
class CZovODXParam;

// Encodes one request parameter into the PDU; 0 or the code of a DOP coder.
int fn_EncodeRequestParam(const CZovODXDiagLayer* diagLayer, CZovODXParam* param, CZovKVTDataBase* structure,
                          CZovKVTPdu* pdu);

// Decodes one response parameter into the data tree; 0 or DATA_RUNTIME_PDU_SMALL (or another
// code of an inner coder). Throws the mismatch signal.
int fn_DecodeResponseParam(const CZovODXDiagLayer* diagLayer, CZovODXParam* param, const KVTByteArray& response,
                           const KVTByteArray& request, CZovKVTDataBase* structure, bool validityText,
                           bool textTableMapping);

// Adds the parameter's fixed bits to the expected-response pattern and sets them in the mask.
// Once *stop is set, parameters are passed over, unless resumeAtBytePosition is set and the
// parameter has a BYTE-POSITION: that one clears *stop and is added.
int fn_BuildResponsePattern(const CZovODXDiagLayer* diagLayer, CZovODXParam* param, const KVTByteArray& request,
                            KVTByteArray& pattern, KVTByteArray& mask, CZovKVTDataBase* structure, bool* stop,
                            bool resumeAtBytePosition);
