/*
 * Decodes integers of up to 32 bits straight from PDU bytes and writes their physical text and
 * unit into a data node, without building a layout object. Read takes the place and bit layout
 * from the plan and yields the raw number through ReadBits; WritePhysical then converts that
 * number by the plan's direct conversion. Both dereference plan.Plain() unchecked, so the plan
 * must hold a plain number.
 */
#include "Coding/ZovKVTPlainNumber.h"

#include "Coding/ZovKVTCodingNodes.h"
#include "Coding/ZovKVTCompuArithmetic.h"
#include "Coding/ZovKVTHotPath.h"
#include "Coding/ZovKVTPduArithmetic.h"
#include "Data/ZovKVTNumberText.h"

#include <Zov/KVTDataCollection/Coding/ZovKVTParam.h>
#include <Zov/KVTDataCollection/Coding/ZovKVTParamPlan.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataFloat64.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <ZovKVTOdxReader/ZovODXUnit.h>

namespace KVTPlainNumber {

// Returns false and leaves number untouched when the layout is out of range or the PDU ends too
// early. Mask entry k governs bit k, counted from the lowest; bits beyond a short mask stay as
// read.
ZOV_KVT_HOT_PATH
bool ReadBits(const KVTByteArray& pdu, uint32_t bytePosition, uint32_t bitLength, uint32_t bitPosition, bool highLow,
              const KVTByteArray& mask, uint64_t& number) {
    if (bitLength == 0 || bitLength > 32 || bitPosition >= 8) return false;
    // At most 5 bytes (32 bits from position 7), hence the 64-bit accumulator.
    const uint32_t span = (bitLength + bitPosition + 7) / 8;
    const uint64_t first = bytePosition;
    if (first + span > pdu.size()) return false;
    const uint8_t* bytes = pdu.data() + first;
    uint64_t value = 0;
    if (highLow)
        for (uint32_t k = 0; k < span; ++k) value = value << 8 | bytes[k];
    else
        for (uint32_t k = span; k-- > 0;) value = value << 8 | bytes[k];
    // With 12 bits at position 4, bytes 12 34 (hex) give 0x1234 and then 0x123 in high-low order,
    // or 0x3412 and then 0x341 otherwise.
    value = (value >> bitPosition) & ((uint64_t(1) << bitLength) - 1);
    for (size_t k = 0; k < mask.size() && k < bitLength; ++k)
        if (!mask[k]) value &= ~(uint64_t(1) << k);
    number = value;
    return true;
}

// Sign-extends two's complement: 0xFFE in 12 bits becomes 0xFFFFFFFE, that is -2. bitLength must
// be at least 1.
int32_t Signed(uint64_t number, uint32_t bitLength) {
    // The top bit carries the sign.
    uint32_t value = uint32_t(number);
    // At 32 bits there is nothing to extend, and shifting a 32-bit value by 32 would be undefined.
    if (bitLength < 32 && (number >> (bitLength - 1)) & 1u) value |= ~uint32_t(0) << bitLength;
    return int32_t(value);
}

ZOV_KVT_HOT_PATH
int Read(const CZovKVTParamPlan& plan, const KVTByteArray& pdu, CZovKVTDataBase* node, uint64_t& number) {
    const CZovKVTParamPlan::PlainNumber& plain = *plan.Plain();
    // A sum past 32 bits stays at 0xFFFFFFFF instead of wrapping to a place inside the PDU.
    const uint32_t bytePosition =
        KVTPduArithmetic::Add(CZovKVTParam::fn_StartOf(plan.Source(), node), plain.itemsBytePosition);
    // Recorded before reading, so the node has its place even when the PDU is too small.
    CZovKVTParam::fn_RecordPlace(node, bytePosition, plain.byteLength);
    if (!ReadBits(pdu, bytePosition, plain.bitLength, plain.bitPosition, plain.highLow,
                  plan.FixedCodedType()->fn_GetBitMask(), number))
        return int(DATA_RUNTIME_PDU_SMALL);
    return 0;
}

// Direct::None is not told apart from Identical: both write the unconverted decimal number.
ZOV_KVT_HOT_PATH
void WritePhysical(const CZovKVTParamPlan& plan, uint64_t number, CZovKVTDataParameter& node, bool validityText) {
    const CZovKVTParamPlan::PlainNumber& plain = *plan.Plain();
    const bool isSigned = plain.dataType == DATATYPE_A_INT32;
    // The texts the packer's physical value would write (a fresh value is valid, so the
    // validity texts never apply), straight into the node.
    char16_t units[ZovKVTData::kNumberUnits];
    // Views units or stays empty, so units must live until the text is set below.
    std::u16string_view text;
    if (plain.direct == CZovKVTParamPlan::PlainNumber::Direct::Linear) {
        const CZovKVTConversion::LinearCoefficients& f = *plan.Linear();
        ZovKVTCoding::Linear linear;
        linear.n0 = f.n0;
        linear.n1 = f.n1;
        linear.d0 = f.d0;
        const double x = isSigned ? double(Signed(number, plain.bitLength)) : double(uint32_t(number));
        const double y = ZovKVTCoding::EvaluateDouble(linear, x);
        text = ZovKVTData::Fixed6Units(units, y);
        if (text.empty()) {
            // Huge values, infinities and NaN: the value object's own text.
            CZovKVTDataFloat64 physical;
            physical.fn_SetDouble(y);
            KVTCodingNodes::SetValueText(node, physical, validityText);
        }
    } else if (plain.direct == CZovKVTParamPlan::PlainNumber::Direct::TextTable) {
        const double x = isSigned ? double(Signed(number, plain.bitLength)) : double(uint32_t(number));
        // No scale and no default for the value: the new string value stays empty.
        const std::u16string* scaleText = CZovKVTConversion::fn_TextOf(*plan.TextTable(), x);
        node.fn_SetValueText(scaleText ? std::u16string_view(*scaleText) : std::u16string_view());
    } else if (isSigned) {
        text = ZovKVTData::DecimalUnits(units, Signed(number, plain.bitLength));
    } else {
        text = ZovKVTData::DecimalUnits(units, uint32_t(number));
    }
    // Empty here means that the branch above has already set the node's text.
    if (!text.empty()) node.fn_SetValueText(text);
    const CZovODXUnit* unit = plan.Dop().m_pUnit;
    // Without a display name, a unit left in the node from before is cleared.
    if (unit && !unit->GetDisplayName().empty())
        node.fn_SetUnit(unit->GetDisplayName());
    else if (!node.fn_GetUnit().empty())
        node.fn_SetUnit(std::u16string());
}

}  // namespace KVTPlainNumber
