/*
 * Keeps one text as UTF-16 code units and converts it to and from coded bits, with the string
 * accessors of CZovKVTDataValue giving access to it through a base reference.
 */
#pragma once
// A_UNICODE2STRING: a string coded as UTF-16 code units, 16 bits each.

#include <Zov/KVTDataCollection/Data/ZovKVTDataValue.h>

class CZovKVTDataUnicodeString : public CZovKVTDataValue {
public:
    CZovKVTDataUnicodeString() : CZovKVTDataValue(DATATYPE_A_UNICODE2STRING) {}
    CZovKVTDataUnicodeString(const CZovKVTDataUnicodeString&) = default;
    CZovKVTDataUnicodeString& operator=(const CZovKVTDataUnicodeString&) = default;
    ~CZovKVTDataUnicodeString() override;

    CZovKVTDataValue& operator=(const CZovKVTDataValue& other) override;
    int fn_SetValueFromString(const std::u16string& text) override;
    int fn_Decode(const KVTByteArray& bits, int encoding) override;
    int fn_Encode(KVTByteArray& bits, int encoding, uint32_t bitLength) const override;
    int fn_FormatValue(std::u16string& text) const override;
    int fn_SetString(const std::u16string& text) override;
    int fn_GetString(std::u16string& text) const override;
    bool fn_IsEqual(const CZovKVTDataValue& other) const override;

private:
    // Lengths count code units, not characters: one outside the Basic Multilingual Plane is a
    // surrogate pair and takes 32 coded bits instead of 16.
    std::u16string m_value;
};
