#include <Zov/KVTDataCollection/Data/ZovKVTDataUnicodeString.h>

#include "Data/ZovKVTBits.h"
#include "Data/ZovKVTValueErrors.h"

using namespace ZovKVTData;

CZovKVTDataUnicodeString::~CZovKVTDataUnicodeString() = default;

CZovKVTDataValue& CZovKVTDataUnicodeString::operator=(const CZovKVTDataValue& other) {
    if (auto* same = dynamic_cast<const CZovKVTDataUnicodeString*>(&other)) m_value = same->m_value;
    return *this;
}

int CZovKVTDataUnicodeString::fn_SetValueFromString(const std::u16string& text) {
    m_value = text;
    return 0;
}

int CZovKVTDataUnicodeString::fn_Decode(const KVTByteArray& bits, int /*encoding*/) {
    // Whole code units only; the text ends at its first zero unit (terminator or padding).
    std::u16string text;
    for (size_t first = 0; first + 16 <= bits.size(); first += 16) {
        const char16_t unit = char16_t(ReadBits(bits, first, 16));
        if (unit == 0) break;
        text.push_back(unit);
    }
    m_value = std::move(text);
    return 0;
}

int CZovKVTDataUnicodeString::fn_Encode(KVTByteArray& bits, int /*encoding*/, uint32_t bitLength) const {
    const uint64_t textBits = uint64_t(m_value.size()) * 16;
    if (textBits > bitLength) ThrowValueLength();
    bits.clear();
    bits.reserve(textBits + 16);
    for (char16_t unit : m_value) AppendBits(bits, unit, 16);
    // The zero terminator follows where the coded length leaves room for it; it never makes
    // the coded value longer than its bit length.
    if (textBits + 16 <= bitLength) AppendBits(bits, 0, 16);
    return 0;
}

int CZovKVTDataUnicodeString::fn_FormatValue(std::u16string& text) const {
    text = m_value;
    return 0;
}

int CZovKVTDataUnicodeString::fn_SetString(const std::u16string& text) {
    m_value = text;
    return 0;
}

int CZovKVTDataUnicodeString::fn_GetString(std::u16string& text) const {
    text = m_value;
    return 0;
}

bool CZovKVTDataUnicodeString::fn_IsEqual(const CZovKVTDataValue& other) const {
    auto* same = dynamic_cast<const CZovKVTDataUnicodeString*>(&other);
    return same && same->m_value == m_value;
}
