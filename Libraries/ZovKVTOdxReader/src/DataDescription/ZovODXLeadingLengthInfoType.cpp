/*
 * Extends the coded type with the bit length of a leading length field, which tells how wide that
 * field is rather than how long the data is.
 */
#include "ZovKVTOdxReader/ZovODXLeadingLengthInfoType.h"

#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXLeadingLengthInfoType)

CZovODXLeadingLengthInfoType::CZovODXLeadingLengthInfoType() = default;
CZovODXLeadingLengthInfoType::CZovODXLeadingLengthInfoType(const CZovODXLeadingLengthInfoType& other) = default;
CZovODXLeadingLengthInfoType& CZovODXLeadingLengthInfoType::operator=(const CZovODXLeadingLengthInfoType& other) =
    default;
CZovODXLeadingLengthInfoType::~CZovODXLeadingLengthInfoType() = default;

void CZovODXLeadingLengthInfoType::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    // Goes ahead of the encoding, data type and byte order, which the base appends with a version
    // number of its own.
    odx.Write(m_bitLength);
    CZovODXDiagCodedType::WriteObject(storage);
}

void CZovODXLeadingLengthInfoType::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.Read(m_bitLength);
    CZovODXDiagCodedType::ReadObject(storage);
}

// Stores the length as given, with no range check.
void CZovODXLeadingLengthInfoType::setBitLength(uint32_t bitLength) { m_bitLength = bitLength; }
