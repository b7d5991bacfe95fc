/*
 * Holds one unsigned 32-bit number and moves it between coded bits, decimal text and the C++
 * number types. Everything goes through m_value: decoding, parsing and the setters replace it,
 * while encoding, formatting and the getters only read it. Decoding takes plain binary, packed BCD
 * and unpacked BCD, but encoding writes only the first two. Failures leave by exception, so the
 * int results are 0 throughout.
 */
#include <Zov/KVTDataCollection/Data/ZovKVTDataUInt32.h>

#include "Coding/ZovKVTHotPath.h"
#include "Data/ZovKVTBits.h"
#include "Data/ZovKVTNumberConversions.h"
#include "Data/ZovKVTNumberText.h"
#include "Data/ZovKVTValueErrors.h"

#include <Zov/Platform/Text.h>

#include <algorithm>

using namespace ZovKVTData;

namespace {

constexpr uint32_t kLargestBcdP = 99999999;  // eight packed digits in 32 bits

// Sums digits of `digitBits` bits each, lowest digit first, digit k weighing 10^k. Packed
// digits are summed as they are, one above 9 included; an unpacked digit above 9 is refused.
// A sum beyond 32 bits (more digits than 32 bits of packed BCD hold) is no UINT32.
uint32_t DecodeDecimalDigits(const KVTByteArray& bits, size_t digitBits, bool refuseNonDigits) {
    uint64_t value = 0;
    uint64_t weight = 1;
    // Bits left over after the last whole digit are ignored. Packed digits 3, 2, 1 in this order
    // give 3 + 20 + 100 = 123.
    for (size_t first = 0; first + digitBits <= bits.size(); first += digitBits) {
        const uint64_t digit = ReadBits(bits, first, digitBits);
        if (refuseNonDigits && digit > 9) ThrowInvalidValue(u"UINT32 BCD");
        // Zero digits skip the range checks, so a long field with zeros in its high digits still
        // decodes.
        if (digit != 0) {
            if (weight > UINT32_MAX) ThrowValueLength();
            value += digit * weight;
            if (value > UINT32_MAX) ThrowValueLength();
        }
        // The weight stops growing at 10^10, the first power of ten beyond 32 bits, so neither it
        // nor the product can overflow 64 bits however many digits follow.
        if (weight <= UINT32_MAX) weight *= 10;
    }
    return uint32_t(value);
}

}  // namespace

CZovKVTDataUInt32::~CZovKVTDataUInt32() = default;

// A value of another class leaves m_value as it was.
CZovKVTDataValue& CZovKVTDataUInt32::operator=(const CZovKVTDataValue& other) {
    if (auto* same = dynamic_cast<const CZovKVTDataUInt32*>(&other)) m_value = same->m_value;
    return *this;
}

int CZovKVTDataUInt32::fn_SetValueFromString(const std::u16string& text) {
    // Signs and blanks are refused here, before the lenient parser could accept them; an empty
    // text passes this loop.
    for (char16_t c : text)
        if (c < u'0' || c > u'9') ThrowInvalidValue(u"UINT Syntax");
    // Read as a 32-bit unsigned long: too large a number saturates.
    const int64_t read = Zov::Platform::ParseInt64Lenient(text);
    // For example, 5000000000 is stored as 4294967295.
    m_value = uint32_t(std::min<int64_t>(read, UINT32_MAX));
    return 0;
}

int CZovKVTDataUInt32::fn_Decode(const KVTByteArray& bits, int encoding) {
    switch (encoding) {
        // Binary input longer than 32 bits is cut to its first 32. In every case m_value is
        // assigned last, so a decode that throws keeps the old number.
        case ENCODING_NONE: m_value = uint32_t(ReadBits(bits, 0, std::min<size_t>(bits.size(), 32))); break;
        case ENCODING_BCD_P: m_value = DecodeDecimalDigits(bits, 4, false); break;
        case ENCODING_BCD_UP: m_value = DecodeDecimalDigits(bits, 8, true); break;  // one digit per byte
        default: ThrowUnsupportedEncoding(u"UINT32 - NONE");
    }
    return 0;
}

ZOV_KVT_HOT_PATH
int CZovKVTDataUInt32::fn_Encode(KVTByteArray& bits, int encoding, uint32_t bitLength) const {
    // The length test comes first because shifting a 32-bit one by 32 or more is undefined. With 8
    // bits the largest accepted value is 255.
    if (bitLength < 32 && m_value > (uint32_t(1) << bitLength) - 1) ThrowValueLength();
    uint32_t pattern = 0;
    switch (encoding) {
        case ENCODING_NONE:
            pattern = m_value;
            break;
        case ENCODING_BCD_P: {
            if (m_value > kLargestBcdP) ThrowUnsupportedEncoding(u"UINT32 - BCD_P");
            // Every digit needs its nibble: a number of more digits than fit would lose its
            // leading digits when cut to the bit length.
            uint32_t digitsThatFit = bitLength / 4;
            uint32_t largest = 0;
            // For 12 bits three digits fit and the limit becomes 999; stopping at eight digits
            // keeps it within 32 bits.
            for (uint32_t i = 0; i < digitsThatFit && i < 8; ++i) largest = largest * 10 + 9;
            if (m_value > largest) ThrowValueLength();
            // 123 becomes 0x123, the lowest digit in the lowest nibble.
            for (uint32_t rest = m_value, shift = 0; rest != 0; rest /= 10, shift += 4)
                pattern |= (rest % 10) << shift;
            break;
        }
        case ENCODING_BCD_UP: ThrowUnsupportedEncoding(u"UINT32 - BCD_UP");
        default: ThrowUnsupportedEncoding(u"UINT32 - NONE");
    }
    // The output is touched only after all checks, so a refused value leaves the caller's bits
    // alone. Lengths above 32 are filled with zeros behind the pattern.
    bits.clear();
    bits.reserve(bitLength);
    AppendBits(bits, pattern, std::min<size_t>(bitLength, 32));
    bits.resize(bitLength, 0);
    return 0;
}

int CZovKVTDataUInt32::fn_FormatValue(std::u16string& text) const {
    AssignDecimal(text, m_value);
    return 0;
}

std::u16string CZovKVTDataUInt32::fn_GetValueText() const { return DecimalText(m_value); }

bool CZovKVTDataUInt32::fn_WriteValueText(char16_t (&units)[kNumberTextUnits], std::u16string_view& text) const {
    // Ties the buffer size in the class interface to the one the formatter expects; changing only
    // one stops the build.
    static_assert(kNumberTextUnits == ZovKVTData::kNumberUnits);
    text = ZovKVTData::DecimalUnits(units, m_value);
    return true;
}

int CZovKVTDataUInt32::fn_SetUnsigned(uint32_t value) { m_value = value; return 0; }
// Negative numbers wrap modulo 2^32: -1 is stored as 4294967295.
int CZovKVTDataUInt32::fn_SetSigned(int32_t value) { m_value = uint32_t(value); return 0; }
int CZovKVTDataUInt32::fn_SetDouble(double value) { m_value = RoundToLow32(value); return 0; }
int CZovKVTDataUInt32::fn_SetFloat(float value) { m_value = RoundToLow32(value); return 0; }

int CZovKVTDataUInt32::fn_GetUnsigned(uint32_t* out) const { if (out) *out = m_value; return 0; }
// Numbers above 2147483647 come out negative, which gives back what fn_SetSigned stored.
int CZovKVTDataUInt32::fn_GetSigned(int32_t* out) const { if (out) *out = int32_t(m_value); return 0; }
int CZovKVTDataUInt32::fn_GetDouble(double* out) const { if (out) *out = double(m_value); return 0; }
// A float has 24 significant bits, so larger numbers may be rounded: 16777217 reads back as
// 16777216.
int CZovKVTDataUInt32::fn_GetFloat(float* out) const { if (out) *out = float(m_value); return 0; }

bool CZovKVTDataUInt32::fn_IsEqual(const CZovKVTDataValue& other) const {
    auto* same = dynamic_cast<const CZovKVTDataUInt32*>(&other);
    return same && same->m_value == m_value;
}
