/*
 * Keeps a byte string and converts it to and from hex text and coded bits. Decoding packs the bits
 * eight at a time, least significant first, and encoding spreads them out the same way; both hold
 * the bytes to decimal digits under a BCD encoding. Reading text or bits builds the new bytes
 * aside and moves them in last, so a throw leaves the former value in place.
 */
#include <Zov/KVTDataCollection/Data/ZovKVTDataByteField.h>

#include "Data/ZovKVTBits.h"
#include "Data/ZovKVTNumberText.h"
#include "Data/ZovKVTValueErrors.h"

#include <algorithm>

using namespace ZovKVTData;

namespace {

bool IsByteFieldEncoding(int encoding) {
    return encoding == ENCODING_NONE || encoding == ENCODING_BCD_P || encoding == ENCODING_BCD_UP;
}

// Both halves of each byte must be 0 to 9 for either BCD encoding: 0x1A throws because its low
// half is 10. Other encodings pass unchecked.
void CheckBcd(const KVTByteArray& bytes, int encoding) {
    if (encoding != ENCODING_BCD_P && encoding != ENCODING_BCD_UP) return;
    for (uint8_t byte : bytes)
        if ((byte & 0x0F) > 9 || (byte >> 4) > 9) ThrowInvalidValue(u"BYTEFIELD BCD");
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

}  // namespace

CZovKVTDataByteField::~CZovKVTDataByteField() = default;

CZovKVTDataValue& CZovKVTDataByteField::operator=(const CZovKVTDataValue& other) {
    if (auto* same = dynamic_cast<const CZovKVTDataByteField*>(&other)) m_value = same->m_value;
    return *this;
}

int CZovKVTDataByteField::fn_SetValueFromString(const std::u16string& text) {
    for (char16_t c : text)
        if (HexDigit(c) < 0) ThrowInvalidValue(u"BYTE FIELD Syntax");
    // An odd number of digits reads as if led by a '0'.
    const std::u16string digits = text.size() % 2 ? u"0" + text : text;
    KVTByteArray bytes;
    bytes.reserve(digits.size() / 2);
    // The first digit of a pair is the high half: "1AF" has become "01AF" and gives the bytes 01
    // AF.
    for (size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(uint8_t(HexDigit(digits[i]) << 4 | HexDigit(digits[i + 1])));
    m_value = std::move(bytes);
    return 0;
}

int CZovKVTDataByteField::fn_Decode(const KVTByteArray& bits, int encoding) {
    if (!IsByteFieldEncoding(encoding)) ThrowUnsupportedEncoding(u"BYTEFIELD - OTHERS");
    // Rounds up, so a partial last byte is kept: 12 bits give 2 bytes, the second with its upper
    // four bits 0.
    KVTByteArray bytes((bits.size() + 7) / 8);
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = uint8_t(ReadBits(bits, 8 * k, 8));
    CheckBcd(bytes, encoding);
    m_value = std::move(bytes);
    return 0;
}

int CZovKVTDataByteField::fn_Encode(KVTByteArray& bits, int encoding, uint32_t bitLength) const {
    if (uint64_t(m_value.size()) * 8 > bitLength) ThrowValueLength();
    if (!IsByteFieldEncoding(encoding)) ThrowUnsupportedEncoding(u"BYTEFIELD - OTHER");
    CheckBcd(m_value, encoding);
    bits.clear();
    bits.reserve(bitLength);
    for (uint8_t byte : m_value) AppendBits(bits, byte, 8);
    // A shorter value is filled up with zero bits: 2 bytes in 24 bits end in 8 zeros.
    bits.resize(bitLength, 0);
    return 0;
}

int CZovKVTDataByteField::fn_FormatValue(std::u16string& text) const {
    text.clear();
    text.reserve(m_value.size() * 2);
    for (uint8_t byte : m_value) AppendHexByte(text, byte);
    return 0;
}

// Zero bytes at the end don't count: 01 02 equals 01 02 00 but not 01 02 03. The common part must
// match exactly, and the rest of the longer value must be zero.
bool CZovKVTDataByteField::fn_IsEqual(const CZovKVTDataValue& other) const {
    auto* same = dynamic_cast<const CZovKVTDataByteField*>(&other);
    if (!same) return false;
    const KVTByteArray& a = m_value;
    const KVTByteArray& b = same->m_value;
    const size_t common = std::min(a.size(), b.size());
    if (!std::equal(a.begin(), a.begin() + std::ptrdiff_t(common), b.begin())) return false;
    const KVTByteArray& longer = a.size() > b.size() ? a : b;
    return std::all_of(longer.begin() + std::ptrdiff_t(common), longer.end(), [](uint8_t x) { return x == 0; });
}
