/*
 * Keeps one signed number in native form and applies the sign representation only while converting
 * to or from coded bits, so the text and numeric accessors work without knowing the encoding.
 */
#pragma once
// A_INT32: a signed 32-bit integer, coded in two's complement (2C), one's complement (1C) or
// sign-magnitude (SM).

#include <Zov/KVTDataCollection/Data/ZovKVTDataValue.h>

class CZovKVTDataInt32 : public CZovKVTDataValue {
public:
    CZovKVTDataInt32() : CZovKVTDataValue(DATATYPE_A_INT32) {}
    CZovKVTDataInt32(const CZovKVTDataInt32&) = default;
    CZovKVTDataInt32& operator=(const CZovKVTDataInt32&) = default;
    ~CZovKVTDataInt32() override;

    CZovKVTDataValue& operator=(const CZovKVTDataValue& other) override;
    int fn_SetValueFromString(const std::u16string& text) override;
    int fn_Decode(const KVTByteArray& bits, int encoding) override;
    // The same value gives different bits per encoding: -5 in 8 bits is 0xFB in 2C, 0xFA in 1C and
    // 0x85 in SM. The range differs too: 8 bits reach down to -128 in 2C, but only to -127 in 1C
    // and SM.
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
    int32_t m_value = 0;
};
