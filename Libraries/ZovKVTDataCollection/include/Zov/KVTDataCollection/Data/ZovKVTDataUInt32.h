/*
 * Keeps one unsigned number in native form and applies plain or BCD coding only while converting
 * to or from coded bits; the text and numeric accessors do not depend on the encoding.
 */
#pragma once
// A_UINT32: an unsigned 32-bit integer, coded plain (NONE), as packed BCD (BCD-P) or, when
// decoding, as unpacked BCD (BCD-UP: one digit per byte).

#include <Zov/KVTDataCollection/Data/ZovKVTDataValue.h>

class CZovKVTDataUInt32 : public CZovKVTDataValue {
public:
    CZovKVTDataUInt32() : CZovKVTDataValue(DATATYPE_A_UINT32) {}
    CZovKVTDataUInt32(const CZovKVTDataUInt32&) = default;
    CZovKVTDataUInt32& operator=(const CZovKVTDataUInt32&) = default;
    ~CZovKVTDataUInt32() override;

    CZovKVTDataValue& operator=(const CZovKVTDataValue& other) override;
    int fn_SetValueFromString(const std::u16string& text) override;
    int fn_Decode(const KVTByteArray& bits, int encoding) override;
    // BCD-P spends four bits on each decimal digit, so it needs more room than plain coding: 1234
    // fits into 11 bits plain but takes 16 as BCD-P (0x1234).
    int fn_Encode(KVTByteArray& bits, int encoding, uint32_t bitLength) const override;
    int fn_FormatValue(std::u16string& text) const override;
    std::u16string fn_GetValueText() const override;
    bool fn_WriteValueText(char16_t (&units)[kNumberTextUnits], std::u16string_view& text) const override;
    int fn_SetUnsigned(uint32_t value) override;
    int fn_SetSigned(int32_t value) override;
    int fn_SetDouble(double value) override;
    int fn_SetFloat(float value) override;
    int fn_GetUnsigned(uint32_t* out) const override;
    int fn_GetSigned(int32_t* out) const override;
    int fn_GetDouble(double* out) const override;
    int fn_GetFloat(float* out) const override;
    bool fn_IsEqual(const CZovKVTDataValue& other) const override;

private:
    // Ranges from 0 to 4294967295; values above 2147483647 have no int32_t equivalent, which
    // matters when changing fn_GetSigned.
    uint32_t m_value = 0;
};
