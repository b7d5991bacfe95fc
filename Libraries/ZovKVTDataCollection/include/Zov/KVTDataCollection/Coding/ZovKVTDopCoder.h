#pragma once
// Codes the DOP a VALUE, LENGTH-KEY or TABLE-KEY parameter refers to: request encoding,
// response decoding and the expected-response pattern. A simple DOP (or DTC DOP) ends in the
// value packer; a structure, environment data, a field or a multiplexer becomes a node of the
// data tree and codes the parameters it contains through the parameter coders.
//
// param is the parameter that refers to the DOP; node is the data-tree node of the structure
// (or field) that holds that parameter. The coders keep no state.
//
// Results: 0, DATA_RUNTIME_PDU_SMALL from a decoder whose value lies beyond the response, or a
// code passed up from an inner coder. Data trees that are not shaped as the DOP needs and DOP
// kinds an operation does not support raise a CZovKVTError; a constant that does not fit the
// response throws the mismatch signal (KVTMismatchSignal) through these coders.

#include <Zov/KVTDataCollection/Data/ZovKVTDataValue.h>

class CZovKVTDataBase;
class CZovKVTPdu;
class CZovODXDiagLayer;
class CZovODXDopBase;
class CZovODXParam;

int fn_EncodeRequestDop(const CZovODXDiagLayer* diagLayer, CZovODXParam* param, CZovODXDopBase* dop,
                        CZovKVTDataBase* node, CZovKVTPdu* pdu);

// validityText: a physical value that is not VALID is written as "NOT-VALID", "NOT-DEFINED" or
// "NOT-AVAILABLE". textTableMapping: a TEXTTABLE value is delivered as its coded number under
// the parameter's short name and its text under the short name followed by "__Mappings__".
int fn_DecodeResponseDop(const CZovODXDiagLayer* diagLayer, CZovODXParam* param, CZovODXDopBase* dop,
                         const KVTByteArray& response, const KVTByteArray& request, CZovKVTDataBase* node,
                         bool validityText, bool textTableMapping);

// *stop is set where the place of what follows is not known in advance.
int fn_BuildResponsePatternDop(const CZovODXDiagLayer* diagLayer, CZovODXParam* param, CZovODXDopBase* dop,
                               const KVTByteArray& request, KVTByteArray& pattern, KVTByteArray& mask,
                               CZovKVTDataBase* node, bool* stop, bool resumeAtBytePosition);
