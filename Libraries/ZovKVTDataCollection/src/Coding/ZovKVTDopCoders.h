#pragma once
// The coders of the complex DOP kinds, called by the DOP dispatchers. Arguments as there:
// param refers to the DOP, node holds param.

#include <Zov/KVTDataCollection/Data/ZovKVTDataValue.h>

class CZovKVTDataBase;
class CZovKVTDataStructure;
class CZovKVTParamPlan;
class CZovKVTPdu;
class CZovODXBasicStructure;
class CZovODXDiagLayer;
class CZovODXDtcDop;
class CZovODXDynamicEndmarkerField;
class CZovODXDynamicLengthField;
class CZovODXEndOfPduField;
class CZovODXEnvData;
class CZovODXEnvDataDesc;
class CZovODXMux;
class CZovODXParam;
class CZovODXStaticField;

namespace KVTDopCoders {

// What a decoder passes on to the parameters it contains.
struct Response {
    const CZovODXDiagLayer* diagLayer;
    const KVTByteArray& response;
    const KVTByteArray& request;
    bool validityText;
    bool textTableMapping;
};

// A VALUE without a default value whose simple DOP codes a plain number (its plan's Plain()),
// decoded as the simple-DOP decoder does but with the plan at hand; the caller checked that no
// text-table mapping applies.
int DecodePlainValue(const Response& in, const CZovODXParam* param, const CZovKVTParamPlan& plan,
                     CZovKVTDataBase* node);

// The pattern of a parameter coded by a simple DOP: its node in the structure node, the fixed
// value packed; the node goes again where the pattern stops. Nothing without a structure node.
int PatternSimple(const CZovODXDiagLayer* diagLayer, CZovODXParam* param, KVTByteArray& pattern, KVTByteArray& mask,
                  CZovKVTDataBase* node, bool* stop);

int EncodeStructure(const CZovODXDiagLayer* diagLayer, CZovODXParam* param, const CZovODXBasicStructure& structure,
                    CZovKVTDataBase* node, CZovKVTPdu* pdu);
int DecodeStructure(const Response& in, CZovODXParam* param, const CZovODXBasicStructure& structure,
                    CZovKVTDataBase* node);
int PatternStructure(const CZovODXDiagLayer* diagLayer, CZovODXParam* param, const CZovODXBasicStructure& structure,
                     const KVTByteArray& request, KVTByteArray& pattern, KVTByteArray& mask,
                     CZovKVTDataStructure& node, bool* stop, bool resumeAtBytePosition);

int EncodeEnvData(const CZovODXDiagLayer* diagLayer, CZovODXParam* param, const CZovODXEnvData& envData,
                  CZovKVTDataBase* node, CZovKVTPdu* pdu);
// positionBase: the node a BYTE-POSITION of param counts from (the structure that holds param).
int DecodeEnvData(const Response& in, CZovODXParam* param, const CZovODXEnvData& envData, CZovKVTDataBase* node,
                  const CZovKVTDataBase* positionBase);
int DecodeEnvDataDesc(const Response& in, CZovODXParam* param, const CZovODXEnvDataDesc& desc, CZovKVTDataBase* node);
int DecodeDtc(const Response& in, CZovODXParam* param, const CZovODXDtcDop& dop, CZovKVTDataStructure& node);

int EncodeEndOfPduField(const CZovODXDiagLayer* diagLayer, CZovODXParam* param, const CZovODXEndOfPduField& field,
                        CZovKVTDataStructure& node, CZovKVTPdu* pdu);
int DecodeEndOfPduField(const Response& in, CZovODXParam* param, const CZovODXEndOfPduField& field,
                        CZovKVTDataStructure& node);
int DecodeEndmarkerField(const Response& in, CZovODXParam* param, const CZovODXDynamicEndmarkerField& field,
                         CZovKVTDataStructure& node);
int DecodeDynamicLengthField(const Response& in, CZovODXParam* param, const CZovODXDynamicLengthField& field,
                             CZovKVTDataStructure& node);
int DecodeStaticField(const Response& in, CZovODXParam* param, const CZovODXStaticField& field,
                      CZovKVTDataStructure& node);

int DecodeMux(const Response& in, CZovODXParam* param, const CZovODXMux& mux, CZovKVTDataStructure& node);

}  // namespace KVTDopCoders
