/*
 * Works out how many bits one coded value occupies and which bytes accompany it, so that the value
 * can be cut out of a PDU or written into one. The constructor copies the attributes common to
 * every coded type, then hands over to one of four resolvers, which leave their results in the
 * members. Fixed and key-given lengths are the same in every mode. Min-max and leading-length
 * types read the PDU when decoding and measure the value text when encoding; in pattern mode their
 * length stays 0.
 */
#include <Zov/KVTDataCollection/Coding/ZovKVTDiagCodedType.h>

#include "Coding/ZovKVTBitMaskOrder.h"

#include <Zov/KVTDataCollection/Coding/ZovKVTPduPrimitives.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataUInt32.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <ZovKVTOdxReader/ZovODXLeadingLengthInfoType.h>
#include <ZovKVTOdxReader/ZovODXLengthKey.h>
#include <ZovKVTOdxReader/ZovODXMinMaxLengthType.h>
#include <ZovKVTOdxReader/ZovODXParamLengthInfoType.h>
#include <ZovKVTOdxReader/ZovODXStandardLengthType.h>

#include <algorithm>

namespace {

// Stands in for an absent maximum. Every shorter length compares as below it, so a value without a
// maximum still gets its terminator.
constexpr uint32_t kNoMaximum = 0xFFFFFFFFu;
// The largest bit length that still counts whole bytes.
constexpr uint64_t kLargestBitLength = 0xFFFFFFF8u;

[[noreturn]] void ThrowDataSize(const char16_t* text) { throw CZovKVTErrorRuntime(DATA_DATA_SIZE, text); }

// Terminator unit of a min-max length value: one byte, two for UCS-2 strings.
uint32_t TerminatorUnit(int dataType) { return dataType == DATATYPE_A_UNICODE2STRING ? 2u : 1u; }

// Anything but HEX_FF yields 0x00, end-of-PDU included, so callers must rule that one out first.
uint8_t TerminatorByte(enumTermination termination) { return termination == TERMINATION_HEX_FF ? 0xFF : 0x00; }

// The whole unit must lie inside the PDU: a single zero byte at the very end does not terminate a
// UCS-2 string. The 64-bit position keeps the sum from wrapping.
bool IsTerminatorAt(const KVTByteArray& pdu, uint64_t position, uint32_t unit, uint8_t fill) {
    if (position + unit > pdu.size()) return false;
    for (uint32_t k = 0; k < unit; ++k)
        if (pdu[size_t(position + k)] != fill) return false;
    return true;
}

}  // namespace

CZovKVTDiagCodedType::CZovKVTDiagCodedType(const CZovODXDiagCodedType* codedType, const KVTByteArray& pdu,
                                           uint32_t bytePosition, const std::u16string& valueText, int mode,
                                           const CZovKVTDataBase* structureNode) {
    if (!codedType) throw CZovKVTErrorODX(DATA_DATA_DIAGCODEDTYPE_NOT_SUPPORTED, u"");
    // Must be set before any resolver runs: the min-max and leading-length resolvers read the data
    // type, and the latter also the byte order.
    m_nEncoding = codedType->GetBaseTypeEncoding();
    m_nDataType = codedType->GetBaseDataType();
    m_bHighLowByteOrder = codedType->GetIsHighLowByteOrder();
    // Told by the class id first: every coded value resolves its type, and a run-time cast
    // across the libraries would cost more than the coding. Types derived outside the model
    // have ids of their own and are told by their type.
    switch (codedType->GetClassId()) {
        case CZovODXStandardLengthType::CLASS_ID:
            ResolveStandardLength(*static_cast<const CZovODXStandardLengthType*>(codedType));
            return;
        case CZovODXMinMaxLengthType::CLASS_ID:
            ResolveMinMaxLength(*static_cast<const CZovODXMinMaxLengthType*>(codedType), pdu, bytePosition, valueText,
                                mode);
            return;
        case CZovODXLeadingLengthInfoType::CLASS_ID:
            ResolveLeadingLength(*static_cast<const CZovODXLeadingLengthInfoType*>(codedType), pdu, bytePosition,
                                 valueText, mode);
            return;
        case CZovODXParamLengthInfoType::CLASS_ID:
            ResolveParamLength(*static_cast<const CZovODXParamLengthInfoType*>(codedType), structureNode);
            return;
        default: break;
    }
    if (auto* standard = dynamic_cast<const CZovODXStandardLengthType*>(codedType))
        ResolveStandardLength(*standard);
    else if (auto* minMax = dynamic_cast<const CZovODXMinMaxLengthType*>(codedType))
        ResolveMinMaxLength(*minMax, pdu, bytePosition, valueText, mode);
    else if (auto* leading = dynamic_cast<const CZovODXLeadingLengthInfoType*>(codedType))
        ResolveLeadingLength(*leading, pdu, bytePosition, valueText, mode);
    else if (auto* paramLength = dynamic_cast<const CZovODXParamLengthInfoType*>(codedType))
        ResolveParamLength(*paramLength, structureNode);
    else
        throw CZovKVTErrorODX(DATA_DATA_DIAGCODEDTYPE_NOT_SUPPORTED, u"");
}

CZovKVTDiagCodedType::~CZovKVTDiagCodedType() = default;

// Counts the bytes the text will take once coded, not its characters. A byte field spends two
// characters on each byte, so "0A1B" gives 2, while the same text as UCS-2 gives 8. Other data
// types throw, which limits encoding with min-max and leading-length types to these three.
uint32_t CZovKVTDiagCodedType::fn_ByteLengthOfText(int dataType, const std::u16string& valueText) {
    uint64_t length = 0;
    switch (dataType) {
        case DATATYPE_A_ASCIISTRING: length = valueText.size(); break;
        case DATATYPE_A_UNICODE2STRING: length = uint64_t(valueText.size()) * 2; break;
        case DATATYPE_A_BYTEFIELD: length = uint64_t(valueText.size()) / 2; break;
        default: throw CZovKVTErrorODX(DATA_DATA_TYP_NOT_SUPPORTED, u"");
    }
    return uint32_t(std::min<uint64_t>(length, UINT32_MAX));
}

// Takes the length from the current value of another parameter in the same structure. That value
// counts bits, so 16 means two bytes. A null node, a node that is no structure and an unknown name
// all end in the same error.
uint32_t CZovKVTDiagCodedType::fn_BitLengthFromLengthKey(const CZovKVTDataBase* structureNode,
                                                         const std::u16string& lengthKeyName) {
    const CZovKVTDataStructure* structure = structureNode ? structureNode->fn_AsStructure() : nullptr;
    const CZovKVTDataBase* key = structure ? structure->fn_GetParameterBySName(lengthKeyName) : nullptr;
    if (!key) throw CZovKVTErrorODX(DATA_DATA_MISSING_ODX_COMPONENT, u"LENGTH-KEY not found.");
    CZovKVTDataUInt32 length;
    length.fn_SetValueFromString(key->fn_GetValueAsString());
    uint32_t bits = 0;
    length.fn_GetUnsigned(&bits);
    return bits;
}

// Three bytes become 24 bits. 0x20000000 bytes would need 0x100000000 bits, which a plain 32-bit
// cast would turn into 0; the cap gives 0xFFFFFFF8 instead.
void CZovKVTDiagCodedType::SetBitLengthFromBytes(uint64_t byteLength) {
    // A length beyond what 32 bits count stays beyond every PDU instead of wrapping into a
    // small one; the extraction then reports the short PDU.
    m_ulBitLength = uint32_t(std::min<uint64_t>(byteLength * 8, kLargestBitLength));
}

void CZovKVTDiagCodedType::ResolveStandardLength(const CZovODXStandardLengthType& type) {
    m_ulBitLength = type.GetBitLength();
    // Most coded types have no mask; the model's own class says so without copying it.
    if (type.GetClassId() == CZovODXStandardLengthType::CLASS_ID && !type.HasOwnBitMask()) {
        m_bitMask.clear();
        return;
    }
    // Also reached by classes derived from the standard type, whatever HasOwnBitMask says, because
    // they may supply a mask of their own through GetBitMask.
    CZovODXStandardLengthType::BitMask mask;
    type.GetBitMask(mask);
    m_bitMask = ZovKVTCoding::MaskInValueOrder(mask);
}

void CZovKVTDiagCodedType::ResolveMinMaxLength(const CZovODXMinMaxLengthType& type, const KVTByteArray& pdu,
                                               uint32_t bytePosition, const std::u16string& valueText, int mode) {
    const uint32_t* maxLength = type.GetMaxLength();
    const uint32_t max = maxLength ? *maxLength : kNoMaximum;
    const uint32_t min = type.GetMinLength();
    const enumTermination termination = type.GetTermination();
    const uint32_t unit = TerminatorUnit(m_nDataType);

    uint64_t byteLength = 0;
    // With end-of-PDU termination the value takes what is left, up to the maximum: 10 bytes,
    // position 4 and maximum 4 give min(6, 4) = 4.
    if (mode == KVT_CODING_DECODE) {
        if (termination == TERMINATION_END_OF_PDU) {
            // Unsigned as the PDU coders count: a position past the end leaves a length that
            // no PDU holds.
            byteLength = std::min(uint32_t(pdu.size()) - bytePosition, max);
        } else {
            const uint8_t fill = TerminatorByte(termination);
            // The search starts behind the minimum length, so bytes there that look like a
            // terminator count as data.
            byteLength = min;
            uint64_t position = uint64_t(bytePosition) + min;
            if (position < pdu.size()) {
                // With minimum 2, position 3 and 41 42 43 00 from there to the end, the test at 5
                // sees 43 and the length grows to 3; the test at 6 sees 00 and stops. UCS-2 moves
                // two bytes at a time, so a zero pair straddling two characters is not taken for
                // the end.
                while (byteLength < max) {
                    if (IsTerminatorAt(pdu, position, unit, fill)) break;
                    byteLength += unit;
                    position += unit;
                    // Reaching the end of the PDU also ends the value; a missing terminator is not
                    // an error here.
                    if (position >= pdu.size()) break;
                }
            }
        }
    } else if (mode == KVT_CODING_ENCODE) {
        byteLength = fn_ByteLengthOfText(m_nDataType, valueText);
    }
    // Pattern mode is exempt because its length is still 0 and would fail any non-zero minimum.
    if (mode != KVT_CODING_PATTERN && byteLength < min) ThrowDataSize(u"Data size below minimum length.");
    if (mode == KVT_CODING_ENCODE && byteLength > max) ThrowDataSize(u"Data size above maximum length.");

    SetBitLengthFromBytes(byteLength);
    // A value that fills the maximum carries no terminator, since the decoder stops there anyway.
    // With maximum 4, "ABC" is followed by one and "ABCD" is not. The terminator is counted apart
    // from the bit length.
    if (byteLength < max && mode != KVT_CODING_PATTERN && termination != TERMINATION_END_OF_PDU) {
        m_ulTerminatorBytes = unit;
        if (mode == KVT_CODING_ENCODE) m_extraBytes.assign(unit, TerminatorByte(termination));
    }
    m_bDynamicLength = true;
}

void CZovKVTDiagCodedType::ResolveLeadingLength(const CZovODXLeadingLengthInfoType& type, const KVTByteArray& pdu,
                                                uint32_t bytePosition, const std::u16string& valueText, int mode) {
    // This is the width of the length prefix, not of the value. The number in the prefix counts
    // bytes: 5 gives a value of 40 bits.
    const uint32_t prefixBits = type.GetBitLength();
    uint64_t byteLength = 0;
    if (mode == KVT_CODING_DECODE) {
        KVTByteArray prefix;
        // A prefix beyond the end of the PDU leaves the length 0; the value's extraction
        // reports the short PDU.
        if (fn_ExtractBytes(pdu, prefixBits, bytePosition, 0, prefix) == 0) {
            // Unpacking expects the high byte first, so a low-high prefix is turned round
            // beforehand.
            if (!m_bHighLowByteOrder) fn_ChangeByteOrder(prefix, false);
            KVTByteArray bits;
            fn_UnpackBits(prefix, 0, prefixBits, bits, {});
            CZovKVTDataUInt32 length;
            // The prefix is read as a plain unsigned number; the type's own encoding applies to
            // the value alone.
            length.fn_Decode(bits, ENCODING_NONE);
            uint32_t n = 0;
            length.fn_GetUnsigned(&n);
            byteLength = n;
        }
    } else if (mode == KVT_CODING_ENCODE) {
        byteLength = fn_ByteLengthOfText(m_nDataType, valueText);
        CZovKVTDataUInt32 length;
        length.fn_SetUnsigned(uint32_t(byteLength));
        KVTByteArray bits;
        length.fn_Encode(bits, ENCODING_NONE, prefixBits);
        // High byte first; the packer applies the byte order when it writes the prefix.
        m_extraBytes.assign(fn_GetByteSpan(prefixBits, 0), 0);
        fn_PackBits(bits, 0, m_extraBytes);
    }
    SetBitLengthFromBytes(byteLength);
    // Set in every mode, even when the prefix could not be read, and kept out of the bit length.
    m_ulPrefixBytes = fn_GetByteSpan(prefixBits, 0);
    m_bDynamicLength = true;
}

// Needs neither PDU nor text, but the length key must already hold its value in the structure. The
// key counts bits, so the conversion from bytes is bypassed.
void CZovKVTDiagCodedType::ResolveParamLength(const CZovODXParamLengthInfoType& type,
                                              const CZovKVTDataBase* structureNode) {
    const auto lengthKey = type.GetLengthKey();
    if (!lengthKey) throw CZovKVTErrorODX(DATA_DATA_MISSING_ODX_COMPONENT, u"LENGTH-KEY not found.");
    m_ulBitLength = fn_BitLengthFromLengthKey(structureNode, lengthKey->GetShortName());
}
