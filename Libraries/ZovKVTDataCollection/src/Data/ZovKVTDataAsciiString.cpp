#include <Zov/KVTDataCollection/Data/ZovKVTDataAsciiString.h>

#include "Data/ZovKVTBits.h"
#include "Data/ZovKVTCodePages.h"
#include "Data/ZovKVTValueErrors.h"

using namespace ZovKVTData;

CZovKVTDataAsciiString::~CZovKVTDataAsciiString() = default;

CZovKVTDataValue& CZovKVTDataAsciiString::operator=(const CZovKVTDataValue& other) {
    if (auto* same = dynamic_cast<const CZovKVTDataAsciiString*>(&other)) m_value = same->m_value;
    return *this;
}

int CZovKVTDataAsciiString::fn_SetValueFromString(const std::u16string& text) {
    m_value = text;
    return 0;
}

int CZovKVTDataAsciiString::fn_Decode(const KVTByteArray& bits, int encoding) {
    if (!HasCodePage(encoding)) ThrowUnsupportedEncoding(u"UINT32 - NONE");
    // Every whole byte is one character of the text, a byte the code page maps to 0 too; a
    // partial byte at the end is none.
    std::u16string text;
    text.reserve(bits.size() / 8);
    for (size_t first = 0; first + 8 <= bits.size(); first += 8)
        text.push_back(CodePageCharacter(encoding, uint8_t(ReadBits(bits, first, 8))));
    m_value = std::move(text);
    return 0;
}

int CZovKVTDataAsciiString::fn_Encode(KVTByteArray& bits, int encoding, uint32_t bitLength) const {
    if (uint64_t(m_value.size()) * 8 > bitLength) ThrowValueLength();
    bits.clear();
    bits.reserve(m_value.size() * 8);
    for (char16_t c : m_value) {
        // The byte the code page gives the character; without a code page the character
        // must be a byte already. Cutting a character to its low byte would send another one.
        const int byte = HasCodePage(encoding) ? CodePageByte(encoding, c) : (c <= 0xFF ? int(c) : -1);
        if (byte < 0) ThrowInvalidValue(u"ASCIISTRING Character");
        AppendBits(bits, uint64_t(byte), 8);
    }
    return 0;
}

int CZovKVTDataAsciiString::fn_FormatValue(std::u16string& text) const {
    text = m_value;
    return 0;
}

int CZovKVTDataAsciiString::fn_GetString(std::u16string& text) const {
    text = m_value;
    return 0;
}

bool CZovKVTDataAsciiString::fn_IsEqual(const CZovKVTDataValue& other) const {
    auto* same = dynamic_cast<const CZovKVTDataAsciiString*>(&other);
    return same && same->m_value == m_value;
}
