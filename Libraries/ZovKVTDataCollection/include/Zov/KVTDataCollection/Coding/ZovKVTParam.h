#pragma once
// Where one ODX parameter's coded value lies in a PDU, how long it is, how it is coded and how
// it converts to a physical value, for one coding mode (KVT_CODING_DECODE, _ENCODE, _PATTERN).
// Everything is computed by the constructor; the packer and the parameter coders read the
// result and discard the object. What depends on the model alone comes from the parameter's
// plan (ZovKVTParamPlan.h), computed once per parameter.
//
// The byte position is absolute in the PDU: the ODX BYTE-POSITION counts from the start of
// the parameter's structure; a parameter without one follows its previous sibling. While the
// node's analyse-position flag is 1 the layout also records the node's PDU position and size
// (value plus terminator) and grows its ancestors, so that later parameters follow it.
//
// Positions are computed without wrapping: a sum that 32 bits cannot hold stays at 0xFFFFFFFF,
// beyond every PDU, so the extraction reports the short PDU instead of reading elsewhere.
//
// Failures: CZovKVTErrorODX DATA_DATA_PARAMTYPE_NOT_SUPPORTED for a parameter kind that cannot
// be laid out; errors of the coded type resolution pass through.

#include <Zov/KVTDataCollection/Coding/ZovKVTDiagCodedType.h>  // the coding modes
#include <Zov/KVTDataCollection/Coding/ZovKVTParamSource.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataValue.h>

#include <cstdint>
#include <string>

class CZovKVTDataBase;
class CZovKVTDiagCodedType;
class CZovKVTDopBase;
class CZovKVTParamPlan;
class CZovODXCompuMethod;
class CZovODXDiagLayer;
class CZovODXParam;
class CZovODXDiagCodedType;
class CZovODXInternalConstr;
class CZovODXPhysicalType;
class CZovODXUnit;

class CZovKVTParam {
public:
    // node is the parameter's data-tree node (its parent is the structure that holds it) and
    // may be null: then the parameter is laid out at the start of the PDU and nothing is
    // recorded. pdu is the PDU being decoded (mode 0) or built (modes 1 and 2).
    CZovKVTParam(const CZovKVTParamSource& param, const KVTByteArray& pdu, CZovKVTDataBase* node, int mode);
    // The same from what the parameter's plan already took from the model.
    CZovKVTParam(const CZovKVTParamPlan& plan, const KVTByteArray& pdu, CZovKVTDataBase* node, int mode);
    // The same for a parameter of the ODX model; diagLayer resolves DOPs given by short name.
    CZovKVTParam(const CZovODXDiagLayer* diagLayer, const CZovODXParam* param, const KVTByteArray& pdu,
                 CZovKVTDataBase* node, int mode);
    CZovKVTParam(const CZovKVTParam&) = default;
    CZovKVTParam& operator=(const CZovKVTParam&) = default;
    // Not a base class: one is made and dropped for every coded value.
    ~CZovKVTParam() = default;

    // The texts encoding and pattern building write; a decoding layout leaves them empty.
    void fn_GetValueText(std::u16string& out) const { out = m_strValueText; }
    void fn_GetCodedValueText(std::u16string& out) const { out = m_strCodedValueText; }

    uint32_t fn_GetBitLength() const { return m_ulBitLength; }
    // Absolute PDU offset of the value's first byte (after a length prefix).
    uint32_t fn_GetBytePosition() const { return m_ulBytePosition; }
    uint32_t fn_GetBitPosition() const { return m_ulBitPosition; }
    const KVTByteArray& fn_GetBitMask() const { return m_bitMask; }
    int32_t fn_GetEncoding() const { return m_nEncoding; }
    // -1: nothing to code.
    int32_t fn_GetCodedDataType() const { return m_nCodedDataType; }
    int32_t fn_GetPhysicalDataType() const { return m_nPhysicalDataType; }
    bool fn_IsHighLowByteOrder() const { return m_bHighLowByteOrder; }
    // PDU bytes of the value: the byte span of (bit length, bit position), or the BYTE-LENGTH
    // of a MATCHING-REQUEST-PARAM.
    uint32_t fn_GetByteLength() const { return m_ulByteLength; }
    CZovODXCompuMethod* fn_GetCompuMethod() const { return m_pCompuMethod; }
    CZovODXInternalConstr* fn_GetInternalConstr() const { return m_pInternalConstr; }
    CZovODXUnit* fn_GetUnit() const { return m_pUnit; }
    const CZovODXDiagCodedType* fn_GetDiagCodedType() const { return m_pDiagCodedType; }
    uint32_t fn_GetPrefixByteCount() const { return m_ulPrefixByteCount; }
    uint32_t fn_GetTerminatorByteCount() const { return m_ulTerminatorByteCount; }
    bool fn_IsDynamicLength() const { return m_bDynamicLength; }
    // Encoding only: the length prefix (high byte first) or the terminator to write.
    const KVTByteArray& fn_GetExtraBytes() const { return m_extraBytes; }

    // Resolves the coded type at bytePosition and takes over what it yields; nothing when
    // codedType is null. structureNode is the structure that holds the parameter.
    void fn_SetCodedType(const CZovODXDiagCodedType* codedType, const KVTByteArray& pdu, uint32_t bytePosition,
                         const std::u16string& valueText, int mode, const CZovKVTDataBase* structureNode);
    // Physical data type = the type's base data type; nothing when null.
    void fn_SetPhysicalType(const CZovODXPhysicalType* type);

    // The two steps of the placement, for a coder that lays out a value of fixed length
    // without a layout object: where the parameter starts for node (see the constructor), and
    // recording the node's place and size (value plus terminator) while its analyse-position
    // flag is 1, growing its ancestors.
    static uint32_t fn_StartOf(const CZovKVTParamSource& param, const CZovKVTDataBase* node);
    static void fn_RecordPlace(CZovKVTDataBase* node, uint32_t bytePosition, uint32_t size);

private:
    void LayOutDopValue(const CZovKVTParamPlan& plan, const KVTByteArray& pdu, const CZovKVTDataBase* parent,
                        int mode, bool withNumberOfItems);
    // fn_SetCodedType with the plan's coded type, resolved once where it can be.
    void SetPlannedCodedType(const CZovKVTParamPlan& plan, const KVTByteArray& pdu, uint32_t bytePosition,
                             const std::u16string& valueText, int mode, const CZovKVTDataBase* structureNode);
    void TakeCodedType(const CZovODXDiagCodedType* codedType, const CZovKVTDiagCodedType& resolved);

    uint32_t m_ulBitLength = 0;
    uint32_t m_ulBytePosition = 0;
    uint32_t m_ulBitPosition = 0;
    KVTByteArray m_bitMask;
    int32_t m_nEncoding = -1;
    int32_t m_nCodedDataType = -1;
    int32_t m_nPhysicalDataType = -1;
    bool m_bHighLowByteOrder = true;
    uint32_t m_ulByteLength = 0;
    std::u16string m_strValueText;
    std::u16string m_strCodedValueText;
    CZovODXCompuMethod* m_pCompuMethod = nullptr;
    CZovODXInternalConstr* m_pInternalConstr = nullptr;
    CZovODXUnit* m_pUnit = nullptr;
    const CZovODXDiagCodedType* m_pDiagCodedType = nullptr;
    uint32_t m_ulPrefixByteCount = 0;
    uint32_t m_ulTerminatorByteCount = 0;
    bool m_bDynamicLength = false;
    KVTByteArray m_extraBytes;
};
