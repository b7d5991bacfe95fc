#pragma once
// A_BYTEFIELD: raw bytes, written as hexadecimal text, coded plain or checked as BCD.

#include <Zov/KVTDataCollection/Data/ZovKVTDataValue.h>

class CZovKVTDataByteField : public CZovKVTDataValue {
public:
    CZovKVTDataByteField() : CZovKVTDataValue(DATATYPE_A_BYTEFIELD) {}
    CZovKVTDataByteField(const CZovKVTDataByteField&) = default;
    CZovKVTDataByteField& operator=(const CZovKVTDataByteField&) = default;
    ~CZovKVTDataByteField() override;

    CZovKVTDataValue& operator=(const CZovKVTDataValue& other) override;
    int fn_SetValueFromString(const std::u16string& text) override;
    int fn_Decode(const KVTByteArray& bits, int encoding) override;
    int fn_Encode(KVTByteArray& bits, int encoding, uint32_t bitLength) const override;
    int fn_FormatValue(std::u16string& text) const override;
    // Byte fields compare after the shorter one is zero-extended to the longer one's length.
    bool fn_IsEqual(const CZovKVTDataValue& other) const override;

    void fn_SetBytes(const KVTByteArray& bytes) { m_value = bytes; }
    void fn_GetBytes(KVTByteArray& bytes) const { bytes = m_value; }

private:
    KVTByteArray m_value;
};
