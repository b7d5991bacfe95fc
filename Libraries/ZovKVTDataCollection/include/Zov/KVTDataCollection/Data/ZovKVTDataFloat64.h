/*
 * Keeps one double-precision number and converts it between coded bits, value text and the other
 * numeric types through the virtual operations of CZovKVTDataValue, with fn_SetRawBits as a direct
 * way in for a bit pattern.
 */
#pragma once
// A_FLOAT64: an IEEE 754 double, coded as its 64-bit pattern.

#include <Zov/KVTDataCollection/Data/ZovKVTDataValue.h>

class CZovKVTDataFloat64 : public CZovKVTDataValue {
public:
    CZovKVTDataFloat64() : CZovKVTDataValue(DATATYPE_A_FLOAT64) {}
    CZovKVTDataFloat64(const CZovKVTDataFloat64&) = default;
    CZovKVTDataFloat64& operator=(const CZovKVTDataFloat64&) = default;
    ~CZovKVTDataFloat64() override;

    CZovKVTDataValue& operator=(const CZovKVTDataValue& other) override;
    int fn_SetValueFromString(const std::u16string& text) override;
    int fn_Decode(const KVTByteArray& bits, int encoding) override;
    int fn_Encode(KVTByteArray& bits, int encoding, uint32_t bitLength) const override;
    int fn_FormatValue(std::u16string& text) const override;
    // Has to cover every value, because callers fall back to it when fn_WriteValueText answers
    // false.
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

    // The first 64 bits become the double's bit pattern (missing bits count as 0).
    void fn_SetRawBits(const KVTByteArray& bits);

private:
    // Wide enough to hold each signed or unsigned 32-bit integer and each single exactly. In the
    // bit array 1.0 is 0x3FF0000000000000, so elements 52 to 61 are 1 and the rest 0.
    double m_value = 0;
};
