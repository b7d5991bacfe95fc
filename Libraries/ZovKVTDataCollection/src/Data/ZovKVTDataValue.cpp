/*
 * Supplies the do-nothing defaults of the value interface and the factory that picks a concrete
 * value class by data type. A concrete class overrides the operations it supports; the others fall
 * back to these defaults, whose int results are 0 just like a success.
 */
#include <Zov/KVTDataCollection/Data/ZovKVTDataValue.h>

#include <Zov/KVTDataCollection/Data/ZovKVTDataByteField.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataFloat32.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataFloat64.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataInt32.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataUInt32.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataUnicodeString.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>

CZovKVTDataValue::~CZovKVTDataValue() = default;

// Copies nothing; a derived class has to bring over its own content.
CZovKVTDataValue& CZovKVTDataValue::operator=(const CZovKVTDataValue& /*other*/) { return *this; }

int CZovKVTDataValue::fn_SetValueFromString(const std::u16string&) { return 0; }
int CZovKVTDataValue::fn_Decode(const KVTByteArray&, int) { return 0; }
// The bit array stays as the caller passed it, neither filled nor cleared.
int CZovKVTDataValue::fn_Encode(KVTByteArray&, int, uint32_t) const { return 0; }
int CZovKVTDataValue::fn_FormatValue(std::u16string&) const { return 0; }
// Unlike the int defaults, false tells the caller that no text was written.
bool CZovKVTDataValue::fn_WriteValueText(char16_t (&)[kNumberTextUnits], std::u16string_view&) const { return false; }
int CZovKVTDataValue::fn_SetString(const std::u16string&) { return 0; }
int CZovKVTDataValue::fn_SetUnsigned(uint32_t) { return 0; }
int CZovKVTDataValue::fn_SetSigned(int32_t) { return 0; }
int CZovKVTDataValue::fn_SetDouble(double) { return 0; }
int CZovKVTDataValue::fn_SetFloat(float) { return 0; }
int CZovKVTDataValue::fn_GetString(std::u16string&) const { return 0; }
// The getters here leave the target unwritten, so a caller should initialise it before asking.
int CZovKVTDataValue::fn_GetUnsigned(uint32_t*) const { return 0; }
int CZovKVTDataValue::fn_GetSigned(int32_t*) const { return 0; }
int CZovKVTDataValue::fn_GetDouble(double*) const { return 0; }
int CZovKVTDataValue::fn_GetFloat(float*) const { return 0; }

// An unknown type ends in an exception, so a null pointer is never returned.
std::unique_ptr<CZovKVTDataValue> fn_CreateDataValue(int dataType) {
    switch (dataType) {
        case DATATYPE_A_INT32: return std::make_unique<CZovKVTDataInt32>();
        case DATATYPE_A_UINT32: return std::make_unique<CZovKVTDataUInt32>();
        case DATATYPE_A_FLOAT32: return std::make_unique<CZovKVTDataFloat32>();
        case DATATYPE_A_FLOAT64: return std::make_unique<CZovKVTDataFloat64>();
        case DATATYPE_A_UNICODE2STRING: return std::make_unique<CZovKVTDataUnicodeString>();
        case DATATYPE_A_BYTEFIELD: return std::make_unique<CZovKVTDataByteField>();
        default: throw CZovKVTErrorODX(DATA_DATA_TYP_NOT_SUPPORTED, u"");
    }
}

// Ownership passes to the caller through the raw pointer. If creation throws, the pointer keeps
// its previous value; on success it is overwritten without deleting what it pointed to.
int fn_CreateDataValue(int dataType, CZovKVTDataValue*& value) {
    value = fn_CreateDataValue(dataType).release();
    return 0;
}
