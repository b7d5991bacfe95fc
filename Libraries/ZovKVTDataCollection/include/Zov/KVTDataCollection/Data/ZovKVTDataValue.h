#pragma once
// A typed value: one value of an ODX base data type while the engine converts between the PDU
// and a value text. The PDU packer hands a value coded bits to decode or asks it for the coded
// bits of its value; the conversion reads and writes it through the numeric accessors; the
// parameter coders parse request texts into values and format decoded values into texts.
//
// Coded bits travel as a bit array: one element per bit, each 0 or 1, element 0 the least
// significant bit of the value (for strings and byte fields bit 0 of the first character or
// byte; element 8k+j is bit j of byte k).
//
// Data types and encodings are numbered as the ODX model numbers them (enumDataType,
// enumEncoding). Numbers follow the 32-bit `long` of the platform the values were defined on:
// signed and unsigned 32-bit. Every operation answers 0; failures are raised as
// CZovKVTErrorODX. A failing parse leaves the value unchanged; a failing encode leaves the
// bit array unspecified.

#include <ZovKVTOdxReader/ZovODXEnums.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A framework byte array: coded bits (one element per bit) or the bytes of a byte field.
using KVTByteArray = std::vector<uint8_t>;

class CZovKVTDataValue {
public:
    virtual ~CZovKVTDataValue();

    // Copies the value (not the validity) of another object of the same class; an object of
    // another class changes nothing.
    virtual CZovKVTDataValue& operator=(const CZovKVTDataValue& other);

    // Parses a physical or coded value text.
    virtual int fn_SetValueFromString(const std::u16string& text);
    // Sets the value from coded bits in the given encoding.
    virtual int fn_Decode(const KVTByteArray& bits, int encoding);
    // Writes the value as coded bits, checking that it fits into bitLength bits.
    virtual int fn_Encode(KVTByteArray& bits, int encoding, uint32_t bitLength) const;
    // The value as text.
    virtual int fn_FormatValue(std::u16string& text) const;
    // The same text as a new string; the number classes make it directly, which costs less
    // than filling a string (every decoded parameter's node text is a new string).
    virtual std::u16string fn_GetValueText() const {
        std::u16string text;
        fn_FormatValue(text);
        return text;
    }
    // Room for the text of any number.
    static constexpr size_t kNumberTextUnits = 32;
    // The text fn_GetValueText makes, written into units instead of a new string; text then
    // points into units. False, with nothing written, where a class writes no such text (every
    // class but the numbers, and the rare doubles beyond the plain digits): then
    // fn_GetValueText.
    virtual bool fn_WriteValueText(char16_t (&units)[kNumberTextUnits], std::u16string_view& text) const;

    virtual int fn_SetString(const std::u16string& text);  // the Unicode string only
    virtual int fn_SetUnsigned(uint32_t value);
    virtual int fn_SetSigned(int32_t value);
    virtual int fn_SetDouble(double value);
    virtual int fn_SetFloat(float value);
    // The getters leave their out-argument unchanged where a class has no such value.
    virtual int fn_GetString(std::u16string& text) const;  // the string classes only
    virtual int fn_GetUnsigned(uint32_t* out) const;
    virtual int fn_GetSigned(int32_t* out) const;
    virtual int fn_GetDouble(double* out) const;
    virtual int fn_GetFloat(float* out) const;

    // True when the other value (of the same class) holds an equal value.
    virtual bool fn_IsEqual(const CZovKVTDataValue& other) const = 0;

    int fn_GetDataType() const { return m_nDataType; }
    // Validity of a decoded coded value, as the conversion found it: 0 VALID, 1 NOT-VALID,
    // 2 NOT-DEFINED, 3 NOT-AVAILABLE.
    int fn_GetValidity() const { return m_nValidity; }
    void fn_SetValidity(int validity) { m_nValidity = validity; }

protected:
    explicit CZovKVTDataValue(int dataType) : m_nDataType(dataType) {}
    CZovKVTDataValue(const CZovKVTDataValue&) = default;

private:
    int m_nDataType;
    int m_nValidity = 0;
};

// Creates a value of the class of an ODX data type (A_INT32, A_UINT32, A_FLOAT32, A_FLOAT64,
// A_UNICODE2STRING, A_BYTEFIELD) and answers 0; the caller owns it. Other data types, the
// ASCII and UTF-8 strings among them, raise DATA_DATA_TYP_NOT_SUPPORTED.
int fn_CreateDataValue(int dataType, CZovKVTDataValue*& value);
std::unique_ptr<CZovKVTDataValue> fn_CreateDataValue(int dataType);
