/*
 * Keeps a single-precision value and converts it to and from text, coded bits and the other number
 * types. Coded bits are taken over as the float's bit pattern, while the setters and getters
 * convert the number itself. Text and doubles both pass through NarrowToFloat, so the two are
 * narrowed alike.
 */
#include <Zov/KVTDataCollection/Data/ZovKVTDataFloat32.h>

#include "Data/ZovKVTBits.h"
#include "Data/ZovKVTFloatCoding.h"
#include "Data/ZovKVTNumberConversions.h"
#include "Data/ZovKVTNumberText.h"
#include "Data/ZovKVTValueErrors.h"

#include <bit>

using namespace ZovKVTData;

CZovKVTDataFloat32::~CZovKVTDataFloat32() = default;

CZovKVTDataValue& CZovKVTDataFloat32::operator=(const CZovKVTDataValue& other) {
    if (auto* same = dynamic_cast<const CZovKVTDataFloat32*>(&other)) m_value = same->m_value;
    return *this;
}

int CZovKVTDataFloat32::fn_SetValueFromString(const std::u16string& text) {
    if (!IsFloatSyntax(text)) ThrowInvalidValue(u"FLOAT32 Syntax");
    m_value = NarrowToFloat(ReadFloatText(text));
    return 0;
}

void CZovKVTDataFloat32::fn_SetRawBits(const KVTByteArray& bits) {
    // The bits are a pattern, not an integer to convert: 0x3F800000 becomes 1.0. Missing bits
    // count as 0, and bits from the 33rd on are ignored.
    m_value = std::bit_cast<float>(uint32_t(ReadBits(bits, 0, 32)));
}

int CZovKVTDataFloat32::fn_Decode(const KVTByteArray& bits, int /*encoding*/) {
    fn_SetRawBits(bits);
    return 0;
}

int CZovKVTDataFloat32::fn_Encode(KVTByteArray& bits, int encoding, uint32_t bitLength) const {
    // Neither encoding nor bitLength is checked here; both go on to EncodeFloatPattern with the
    // pattern and its width.
    EncodeFloatPattern(bits, encoding, bitLength, std::bit_cast<uint32_t>(m_value), 32, m_value);
    return 0;
}

int CZovKVTDataFloat32::fn_FormatValue(std::u16string& text) const {
    AssignFixed6(text, double(m_value));
    return 0;
}

std::u16string CZovKVTDataFloat32::fn_GetValueText() const { return Fixed6Text(double(m_value)); }

bool CZovKVTDataFloat32::fn_WriteValueText(char16_t (&units)[kNumberTextUnits], std::u16string_view& text) const {
    // Ties the public buffer size to that of the text helpers, as the caller's array is handed
    // straight to them.
    static_assert(kNumberTextUnits == ZovKVTData::kNumberUnits);
    text = ZovKVTData::Fixed6Units(units, double(m_value));
    return !text.empty();
}

// A float has 24 significant bits, so larger integers can be rounded: 16777217 becomes 16777216.
int CZovKVTDataFloat32::fn_SetUnsigned(uint32_t value) { m_value = float(value); return 0; }
int CZovKVTDataFloat32::fn_SetSigned(int32_t value) { m_value = float(value); return 0; }
int CZovKVTDataFloat32::fn_SetDouble(double value) { m_value = NarrowToFloat(value); return 0; }
int CZovKVTDataFloat32::fn_SetFloat(float value) { m_value = value; return 0; }

int CZovKVTDataFloat32::fn_GetUnsigned(uint32_t* out) const { if (out) *out = TruncateToLow32(m_value); return 0; }
// The same 32 bits as from fn_GetUnsigned, read as two's complement: 0xFFFFFFFF gives -1.
int CZovKVTDataFloat32::fn_GetSigned(int32_t* out) const { if (out) *out = int32_t(TruncateToLow32(m_value)); return 0; }
int CZovKVTDataFloat32::fn_GetDouble(double* out) const { if (out) *out = double(m_value); return 0; }
int CZovKVTDataFloat32::fn_GetFloat(float* out) const { if (out) *out = m_value; return 0; }

// Compares numbers, not patterns, so 0.0 equals -0.0; a value of another type is unequal even when
// its number is the same.
bool CZovKVTDataFloat32::fn_IsEqual(const CZovKVTDataValue& other) const {
    auto* same = dynamic_cast<const CZovKVTDataFloat32*>(&other);
    return same && same->m_value == m_value;  // NaN equals nothing
}
