/*
 * Keeps a signed 32-bit integer and converts it to and from decimal text, coded bits and the other
 * number types. Decoding takes two's complement, one's complement and sign-magnitude patterns of
 * varying length, with the last bit as the sign; encoding writes the first two and throws for the
 * rest. Encoding checks the range before the encoding, so a value that doesn't fit is reported
 * first.
 */
#include <Zov/KVTDataCollection/Data/ZovKVTDataInt32.h>

#include "Data/ZovKVTBits.h"
#include "Data/ZovKVTNumberConversions.h"
#include "Data/ZovKVTNumberText.h"
#include "Data/ZovKVTValueErrors.h"

#include <Zov/Platform/Text.h>

#include <algorithm>

using namespace ZovKVTData;

CZovKVTDataInt32::~CZovKVTDataInt32() = default;

CZovKVTDataValue& CZovKVTDataInt32::operator=(const CZovKVTDataValue& other) {
    if (auto* same = dynamic_cast<const CZovKVTDataInt32*>(&other)) m_value = same->m_value;
    return *this;
}

int CZovKVTDataInt32::fn_SetValueFromString(const std::u16string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // A minus is accepted only as the first character, and a plus or a blank nowhere. An empty
        // text passes this loop and goes to the parser.
        if (!(c >= u'0' && c <= u'9') && !(c == u'-' && i == 0)) ThrowInvalidValue(u"INT Syntax");
    }
    m_value = Zov::Platform::ParseInt32Lenient(text);  // saturates like a 32-bit long
    return 0;
}

int CZovKVTDataInt32::fn_Decode(const KVTByteArray& bits, int encoding) {
    const size_t n = bits.size();
    const size_t low = std::min<size_t>(n, 32);
    const bool signBit = n > 0 && BitAt(bits, n - 1);
    uint32_t value = 0;
    switch (encoding) {
        case ENCODING_2C:
        case ENCODING_1C:
            value = uint32_t(ReadBits(bits, 0, low));
            // Fills the bits above the sign: 1101 in 4 bits is 0x0000000D, and with 0xFFFFFFF0 it
            // becomes 0xFFFFFFFD, which is -3. The test n < 32 is needed because shifting a 32-bit
            // number by 32 is undefined.
            if (signBit && n < 32) value |= ~uint32_t(0) << n;  // sign extension
            // A negative one's complement pattern lies one below its two's complement reading:
            // 1100 extends to -4, and adding 1 gives -3.
            if (encoding == ENCODING_1C && signBit) value += 1;
            break;
        case ENCODING_SM:
            // The sign bit is left out of the magnitude: 1101 gives -(101), which is -5. The set
            // sign bit means n is at least 1, so n - 1 can't wrap, and the unsigned subtraction is
            // defined for each magnitude.
            if (signBit) value = 0u - uint32_t(ReadBits(bits, 0, std::min<size_t>(n - 1, 32)));
            else value = uint32_t(ReadBits(bits, 0, low));
            break;
        default: ThrowUnsupportedEncoding(u"INT32 - NONE");
    }
    m_value = int32_t(value);
    return 0;
}

int CZovKVTDataInt32::fn_Encode(KVTByteArray& bits, int encoding, uint32_t bitLength) const {
    // One's complement has no room for -2^(n-1): its pattern would read back as minus zero.
    const int64_t n = bitLength;
    const int64_t value = m_value;
    // The limits for n bits: 8 bits allow -128 to 127, or -127 to 127 in one's complement. From 33
    // bits on each 32-bit value fits, and the shift is skipped. For 0 bits the limits 0 and -1
    // leave an empty range, so each value throws.
    const int64_t highest = n >= 33 ? INT64_MAX : (n == 0 ? -1 : (int64_t(1) << (n - 1)) - 1);
    int64_t lowest = n >= 33 ? INT64_MIN : (n == 0 ? 0 : -(int64_t(1) << (n - 1)));
    if (encoding == ENCODING_1C && n > 0 && n < 33) lowest += 1;
    if (value < lowest || value > highest) ThrowValueLength();

    int64_t pattern = 0;
    switch (encoding) {
        case ENCODING_2C: pattern = value; break;
        // The reverse of the step in fn_Decode: -3 becomes -4, whose low 4 bits 1100 are the
        // complement of 0011. In 64 bits the subtraction can't overflow, even for the lowest
        // 32-bit value.
        case ENCODING_1C: pattern = value < 0 ? value - 1 : value; break;
        case ENCODING_SM: ThrowUnsupportedEncoding(u"INT32 - SM");
        default: ThrowUnsupportedEncoding(u"INT32 - NONE");
    }
    // n bits of the pattern; above bit 63 the sign repeats.
    bits.clear();
    bits.reserve(bitLength);
    AppendBits(bits, uint64_t(pattern), std::min<size_t>(bitLength, 64));
    bits.resize(bitLength, uint8_t(pattern < 0 ? 1 : 0));
    return 0;
}

int CZovKVTDataInt32::fn_FormatValue(std::u16string& text) const {
    AssignDecimal(text, m_value);
    return 0;
}

std::u16string CZovKVTDataInt32::fn_GetValueText() const { return DecimalText(m_value); }

bool CZovKVTDataInt32::fn_WriteValueText(char16_t (&units)[kNumberTextUnits], std::u16string_view& text) const {
    static_assert(kNumberTextUnits == ZovKVTData::kNumberUnits);
    text = ZovKVTData::DecimalUnits(units, m_value);
    return true;
}

// Keeps the bits: 4294967295 is stored as -1, and fn_GetUnsigned gives 4294967295 back.
int CZovKVTDataInt32::fn_SetUnsigned(uint32_t value) { m_value = int32_t(value); return 0; }
int CZovKVTDataInt32::fn_SetSigned(int32_t value) { m_value = value; return 0; }
// Goes through RoundToLow32, whereas the floating-point types use TruncateToLow32 when asked for
// an integer, so the same fraction can end up as a different integer depending on the direction.
int CZovKVTDataInt32::fn_SetDouble(double value) { m_value = int32_t(RoundToLow32(value)); return 0; }
int CZovKVTDataInt32::fn_SetFloat(float value) { m_value = int32_t(RoundToLow32(value)); return 0; }

int CZovKVTDataInt32::fn_GetUnsigned(uint32_t* out) const { if (out) *out = uint32_t(m_value); return 0; }
int CZovKVTDataInt32::fn_GetSigned(int32_t* out) const { if (out) *out = m_value; return 0; }
int CZovKVTDataInt32::fn_GetDouble(double* out) const { if (out) *out = double(m_value); return 0; }
// Beyond 24 significant bits the float is rounded: 16777217 reads as 16777216. fn_GetDouble is
// exact.
int CZovKVTDataInt32::fn_GetFloat(float* out) const { if (out) *out = float(m_value); return 0; }

bool CZovKVTDataInt32::fn_IsEqual(const CZovKVTDataValue& other) const {
    auto* same = dynamic_cast<const CZovKVTDataInt32*>(&other);
    return same && same->m_value == m_value;
}
