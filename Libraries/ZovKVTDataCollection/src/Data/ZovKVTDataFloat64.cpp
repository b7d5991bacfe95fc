/*
 * Keeps a double-precision value and converts it to and from text, coded bits and the other number
 * types. Coded bits are taken over as the 64-bit pattern, while the setters and getters convert
 * the number. What comes in by a setter is stored exactly; digits can be lost only on the way out,
 * in the getters for narrower types and in the text.
 */
#include <Zov/KVTDataCollection/Data/ZovKVTDataFloat64.h>

#include "Data/ZovKVTBits.h"
#include "Data/ZovKVTFloatCoding.h"
#include "Data/ZovKVTNumberConversions.h"
#include "Data/ZovKVTNumberText.h"
#include "Data/ZovKVTValueErrors.h"

#include <bit>

using namespace ZovKVTData;

CZovKVTDataFloat64::~CZovKVTDataFloat64() = default;

CZovKVTDataValue& CZovKVTDataFloat64::operator=(const CZovKVTDataValue& other) {
    if (auto* same = dynamic_cast<const CZovKVTDataFloat64*>(&other)) m_value = same->m_value;
    return *this;
}

int CZovKVTDataFloat64::fn_SetValueFromString(const std::u16string& text) {
    if (!IsFloatSyntax(text)) ThrowInvalidValue(u"FLOAT64 Syntax");
    m_value = ReadFloatText(text);
    return 0;
}

void CZovKVTDataFloat64::fn_SetRawBits(const KVTByteArray& bits) {
    // Takes a pattern of 64 bits: 0x3FF0000000000000 becomes 1.0. A 32-bit pattern is not widened
    // as a float; its missing upper half counts as 0, which gives a different number.
    m_value = std::bit_cast<double>(ReadBits(bits, 0, 64));
}

int CZovKVTDataFloat64::fn_Decode(const KVTByteArray& bits, int /*encoding*/) {
    fn_SetRawBits(bits);
    return 0;
}

int CZovKVTDataFloat64::fn_Encode(KVTByteArray& bits, int encoding, uint32_t bitLength) const {
    // The pattern goes along with its width, 64, and with the value itself; encoding and bitLength
    // are passed on unchecked.
    EncodeFloatPattern(bits, encoding, bitLength, std::bit_cast<uint64_t>(m_value), 64, m_value);
    return 0;
}

int CZovKVTDataFloat64::fn_FormatValue(std::u16string& text) const {
    AssignFixed6(text, m_value);
    return 0;
}

std::u16string CZovKVTDataFloat64::fn_GetValueText() const { return Fixed6Text(m_value); }

bool CZovKVTDataFloat64::fn_WriteValueText(char16_t (&units)[kNumberTextUnits], std::u16string_view& text) const {
    static_assert(kNumberTextUnits == ZovKVTData::kNumberUnits);
    text = ZovKVTData::Fixed6Units(units, m_value);
    // An empty text is reported as false, so the caller must look at the result before using the
    // text.
    return !text.empty();
}

// A double has 53 significant bits, so each 32-bit integer, signed or unsigned, and each finite
// float fits without rounding.
int CZovKVTDataFloat64::fn_SetUnsigned(uint32_t value) { m_value = double(value); return 0; }
int CZovKVTDataFloat64::fn_SetSigned(int32_t value) { m_value = double(value); return 0; }
int CZovKVTDataFloat64::fn_SetDouble(double value) { m_value = value; return 0; }
int CZovKVTDataFloat64::fn_SetFloat(float value) { m_value = double(value); return 0; }

int CZovKVTDataFloat64::fn_GetUnsigned(uint32_t* out) const { if (out) *out = TruncateToLow32(m_value); return 0; }
// Reads the low 32 bits that fn_GetUnsigned gives as two's complement, so 0xFFFFFFFE becomes -2.
int CZovKVTDataFloat64::fn_GetSigned(int32_t* out) const { if (out) *out = int32_t(TruncateToLow32(m_value)); return 0; }
int CZovKVTDataFloat64::fn_GetDouble(double* out) const { if (out) *out = m_value; return 0; }
int CZovKVTDataFloat64::fn_GetFloat(float* out) const { if (out) *out = NarrowToFloat(m_value); return 0; }

// Exact comparison without a tolerance: values that print the same six decimals can still be
// unequal. 0.0 and -0.0 are equal.
bool CZovKVTDataFloat64::fn_IsEqual(const CZovKVTDataValue& other) const {
    auto* same = dynamic_cast<const CZovKVTDataFloat64*>(&other);
    return same && same->m_value == m_value;  // NaN equals nothing
}
