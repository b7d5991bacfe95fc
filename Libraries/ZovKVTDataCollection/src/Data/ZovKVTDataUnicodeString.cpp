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
    // Every whole 16 bits are one code unit of the text, a zero unit too; a partial unit at the
    // end is none.
    std::u16string text;
    text.reserve(bits.size() / 16);
    for (size_t first = 0; first + 16 <= bits.size(); first += 16) text.push_back(char16_t(ReadBits(bits, first, 16)));
    m_value = std::move(text);
    return 0;
}

int CZovKVTDataUnicodeString::fn_Encode(KVTByteArray& bits, int /*encoding*/, uint32_t bitLength) const {
    const uint64_t textBits = uint64_t(m_value.size()) * 16;
    if (textBits > bitLength) ThrowValueLength();
    bits.clear();
    bits.reserve(textBits + 16);
    for (char16_t unit : m_value) AppendBits(bits, unit, 16);
    // A closing zero unit follows the text, also where the bit length leaves no room for it: the
    // packer keeps it only for a value whose length the text decides (MIN-MAX-LENGTH), and
    // writes nothing of it beyond the value's bytes otherwise.
    AppendBits(bits, 0, 16);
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
