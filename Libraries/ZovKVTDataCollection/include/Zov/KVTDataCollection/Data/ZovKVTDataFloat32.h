/*
 * Keeps one single-precision number and converts it between coded bits, value text and the other
 * numeric types through the virtual operations of CZovKVTDataValue, so callers need not know the
 * class.
 */
#pragma once
// A_FLOAT32: an IEEE 754 single, coded as its 32-bit pattern.

#include <Zov/KVTDataCollection/Data/ZovKVTDataValue.h>

class CZovKVTDataFloat32 : public CZovKVTDataValue {
public:
    CZovKVTDataFloat32() : CZovKVTDataValue(DATATYPE_A_FLOAT32) {}
    CZovKVTDataFloat32(const CZovKVTDataFloat32&) = default;
    CZovKVTDataFloat32& operator=(const CZovKVTDataFloat32&) = default;
    ~CZovKVTDataFloat32() override;

    CZovKVTDataValue& operator=(const CZovKVTDataValue& other) override;
    int fn_SetValueFromString(const std::u16string& text) override;
    int fn_Decode(const KVTByteArray& bits, int encoding) override;
    int fn_Encode(KVTByteArray& bits, int encoding, uint32_t bitLength) const override;
    int fn_FormatValue(std::u16string& text) const override;
    std::u16string fn_GetValueText() const override;
    // On success text refers to the caller's units, so that buffer must outlive each use of text.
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

    // The first 32 bits become the single's bit pattern (missing bits count as 0).
    void fn_SetRawBits(const KVTByteArray& bits);

private:
    // Element 0 of the bit array is the pattern's lowest bit: 1.0 is 0x3F800000, so elements 23 to
    // 29 are 1 and the rest 0. Integers beyond 16777216 may not be held exactly; 16777217 has no
    // single of its own.
    float m_value = 0;
};
