#pragma once
// Resolves the diag coded type of one parameter at one place of one PDU: the bit length of the
// coded value, what the packer needs of the coded type (data type, encoding, byte order, bit
// mask) and, for the dynamic kinds, the bytes around the value (length prefix or terminator).
// Built, read once by the parameter layout, destroyed.
//
// Modes: 0 decoding (the length is read from the received PDU), 1 encoding (the length follows
// from the value text), 2 pattern building (a dynamic length is unknown: 0).
//
// Failures are raised by the constructor: CZovKVTErrorRuntime DATA_DATA_SIZE for a length
// below MIN-LENGTH or, when encoding, above MAX-LENGTH; CZovKVTErrorODX DATA_DATA_TYP_NOT_SUPPORTED
// for a length taken from the text of a data type that has no text length,
// DATA_DATA_MISSING_ODX_COMPONENT "LENGTH-KEY not found.", DATA_DATA_DIAGCODEDTYPE_NOT_SUPPORTED
// for a coded type it cannot resolve.

#include <Zov/KVTDataCollection/Data/ZovKVTDataValue.h>

#include <cstdint>
#include <string>

class CZovKVTDataBase;
class CZovODXDiagCodedType;
class CZovODXStandardLengthType;
class CZovODXMinMaxLengthType;
class CZovODXLeadingLengthInfoType;
class CZovODXParamLengthInfoType;

enum : int { KVT_CODING_DECODE = 0, KVT_CODING_ENCODE = 1, KVT_CODING_PATTERN = 2 };

class CZovKVTDiagCodedType {
public:
    // codedType must not be null. pdu is the PDU being decoded or built; bytePosition is where
    // the value, or its length prefix, starts; valueText is the text to be encoded (mode 1);
    // structureNode is the data-tree structure that holds the parameter (PARAM-LENGTH-INFO).
    CZovKVTDiagCodedType(const CZovODXDiagCodedType* codedType, const KVTByteArray& pdu, uint32_t bytePosition,
                         const std::u16string& valueText, int mode, const CZovKVTDataBase* structureNode);
    CZovKVTDiagCodedType(const CZovKVTDiagCodedType&) = default;
    CZovKVTDiagCodedType& operator=(const CZovKVTDiagCodedType&) = default;
    virtual ~CZovKVTDiagCodedType();

    uint32_t fn_GetBitLength() const { return m_ulBitLength; }
    int32_t fn_GetEncoding() const { return m_nEncoding; }
    int32_t fn_GetDataType() const { return m_nDataType; }
    bool fn_IsHighLowByteOrder() const { return m_bHighLowByteOrder; }
    // STANDARD-LENGTH only: element k set when bit k of the value is used; empty otherwise.
    const KVTByteArray& fn_GetBitMask() const { return m_bitMask; }
    // LEADING-LENGTH-INFO only: bytes of the length prefix.
    uint32_t fn_GetPrefixByteCount() const { return m_ulPrefixBytes; }
    // MIN-MAX-LENGTH only: terminator bytes that follow the value (0, 1 or 2).
    uint32_t fn_GetTerminatorByteCount() const { return m_ulTerminatorBytes; }
    bool fn_IsDynamicLength() const { return m_bDynamicLength; }
    // Encoding only: the terminator (MIN-MAX-LENGTH) or the length prefix, high byte first
    // (LEADING-LENGTH-INFO), that the packer writes around the value.
    const KVTByteArray& fn_GetExtraBytes() const { return m_extraBytes; }

    // Byte length of a value text when encoded: characters for ASCII, two bytes per character
    // for UCS-2, two hex digits per byte for byte fields (an odd count rounded down: the value
    // itself then has a byte more than the length gives it, and its encoding refuses it).
    // Other data types raise DATA_DATA_TYP_NOT_SUPPORTED.
    static uint32_t fn_ByteLengthOfText(int dataType, const std::u16string& valueText);
    // Bit length given by the LENGTH-KEY parameter of that short name in a structure node.
    static uint32_t fn_BitLengthFromLengthKey(const CZovKVTDataBase* structureNode, const std::u16string& lengthKeyName);

private:
    void ResolveStandardLength(const CZovODXStandardLengthType& type);
    void ResolveMinMaxLength(const CZovODXMinMaxLengthType& type, const KVTByteArray& pdu, uint32_t bytePosition,
                             const std::u16string& valueText, int mode);
    void ResolveLeadingLength(const CZovODXLeadingLengthInfoType& type, const KVTByteArray& pdu,
                              uint32_t bytePosition, const std::u16string& valueText, int mode);
    void ResolveParamLength(const CZovODXParamLengthInfoType& type, const CZovKVTDataBase* structureNode);
    void SetBitLengthFromBytes(uint64_t byteLength);

    uint32_t m_ulBitLength = 0;
    int32_t m_nEncoding = -1;
    int32_t m_nDataType = -1;
    bool m_bHighLowByteOrder = true;
    KVTByteArray m_bitMask;
    uint32_t m_ulPrefixBytes = 0;
    uint32_t m_ulTerminatorBytes = 0;
    bool m_bDynamicLength = false;
    KVTByteArray m_extraBytes;
};
