/*
 * Keeps one text as UTF-16 in memory and turns it into coded bits or back, with the one-byte
 * character set passed as an argument to each fn_Encode or fn_Decode call rather than remembered
 * by the object.
 */
#pragma once
// A_ASCIISTRING: a string coded one byte per character in ISO-8859-1, ISO-8859-2 or
// WINDOWS-1252.

#include <Zov/KVTDataCollection/Data/ZovKVTDataValue.h>

class CZovKVTDataAsciiString : public CZovKVTDataValue {
public:
    CZovKVTDataAsciiString() : CZovKVTDataValue(DATATYPE_A_ASCIISTRING) {}
    CZovKVTDataAsciiString(const CZovKVTDataAsciiString&) = default;
    CZovKVTDataAsciiString& operator=(const CZovKVTDataAsciiString&) = default;
    ~CZovKVTDataAsciiString() override;

    CZovKVTDataValue& operator=(const CZovKVTDataValue& other) override;
    int fn_SetValueFromString(const std::u16string& text) override;
    int fn_Decode(const KVTByteArray& bits, int encoding) override;
    int fn_Encode(KVTByteArray& bits, int encoding, uint32_t bitLength) const override;
    int fn_FormatValue(std::u16string& text) const override;
    int fn_GetString(std::u16string& text) const override;
    bool fn_IsEqual(const CZovKVTDataValue& other) const override;

    // Not virtual, so it needs an object of this static type; a base pointer cannot reach it.
    void fn_AssignString(const std::u16string& text) { m_value = text; }

private:
    std::u16string m_value;
};
