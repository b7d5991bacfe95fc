/*
 * Holds what coded types have in common: the base data type, its encoding and the byte order.
 * Derived types such as CZovODXLeadingLengthInfoType write their own fields first and then call
 * WriteObject here, so this part sits behind theirs in the record. The three fields are
 * independent, and setting the data type does not adjust the encoding.
 */
#include "ZovKVTOdxReader/ZovODXDiagCodedType.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"

CZovODXDiagCodedType::CZovODXDiagCodedType() = default;
CZovODXDiagCodedType::CZovODXDiagCodedType(const CZovODXDiagCodedType& other) = default;
CZovODXDiagCodedType& CZovODXDiagCodedType::operator=(const CZovODXDiagCodedType& other) = default;
CZovODXDiagCodedType::~CZovODXDiagCodedType() = default;

void CZovODXDiagCodedType::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    // The encoding is written before the data type; ReadObject depends on this order.
    odx.Write(m_baseTypeEncoding);
    odx.Write(m_baseDataType);
    odx.Write(m_isHighLowByteOrder);
    CZovODXBase::WriteObject(storage);
}

void CZovODXDiagCodedType::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.Read(m_baseTypeEncoding);
    odx.Read(m_baseDataType);
    odx.Read(m_isHighLowByteOrder);
    CZovODXBase::ReadObject(storage);
}

bool CZovODXDiagCodedType::GetIsHighLowByteOrder() const { return m_isHighLowByteOrder; }
enumEncoding CZovODXDiagCodedType::GetBaseTypeEncoding() const { return m_baseTypeEncoding; }
enumDataType CZovODXDiagCodedType::GetBaseDataType() const { return m_baseDataType; }

// Gives the encoding to use for a data type when none is specified. DATATYPE_A_FLOAT64 shares
// ENCODING_FLOAT_DEFAULT with the 32-bit float, while a type not listed gets ENCODING_NONE. The
// caller has to pass the result to setBaseTypeEncoding.
enumEncoding CZovODXDiagCodedType::DefaultEncoding(enumDataType dataType) {
    switch (dataType) {
        case DATATYPE_A_INT32: return ENCODING_2C;
        case DATATYPE_A_FLOAT32:
        case DATATYPE_A_FLOAT64: return ENCODING_FLOAT_DEFAULT;
        case DATATYPE_A_ASCIISTRING: return ENCODING_ISO_8859_1;
        case DATATYPE_A_UTF8STRING: return ENCODING_UTF8;
        case DATATYPE_A_UNICODE2STRING: return ENCODING_UCS2;
        default: return ENCODING_NONE;
    }
}

void CZovODXDiagCodedType::setBaseTypeEncoding(enumEncoding encoding) { m_baseTypeEncoding = encoding; }
void CZovODXDiagCodedType::setBaseDataType(enumDataType dataType) { m_baseDataType = dataType; }
void CZovODXDiagCodedType::setIsHighLowByteOrder(bool highLow) { m_isHighLowByteOrder = highLow; }
