/*
 * Holds a parameter made of a coded value, a bit length and a coded type it owns, on top of the
 * position kept by its base class, and moves them to and from storage. WriteObject and ReadObject
 * mirror each other field by field. The three setters end by dropping what is kept for the engine,
 * so that no layout built from old values stays behind.
 */
#include "ZovKVTOdxReader/ZovODXReserved.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

#include <utility>

ZOV_ODX_REGISTER_STORABLE(CZovODXReserved)

CZovODXReserved::CZovODXReserved() = default;
CZovODXReserved::~CZovODXReserved() = default;

CZovODXReserved& CZovODXReserved::operator=(const CZovODXReserved& other) {
    CZovODXPositionableParam::operator=(other);
    m_codedValue = other.m_codedValue;
    m_bitLength = other.m_bitLength;
    m_diagCodedType = other.m_diagCodedType;
    return *this;
}

void CZovODXReserved::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.WriteString(m_codedValue);
    odx.Write(m_bitLength);
    odx.WriteOwned(m_diagCodedType);
    CZovODXPositionableParam::WriteObject(storage);
}

void CZovODXReserved::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    // The version is read to get past it and its value is not used; a new field order would need a
    // branch here.
    odx.ReadVersion();
    odx.ReadString(m_codedValue);
    odx.Read(m_bitLength);
    odx.ReadOwned(m_diagCodedType);
    CZovODXPositionableParam::ReadObject(storage);
}

enumDataType CZovODXReserved::fn_GetDiagCodedType() const {
    // Without a coded type there is no base type to ask for, so a null pointer gives
    // DATATYPE_NONE.
    return m_diagCodedType ? m_diagCodedType->GetBaseDataType() : DATATYPE_NONE;
}

Zov::Pointer::CPtrUse<CZovODXDiagCodedType> CZovODXReserved::GetDiagCodedType() const { return m_diagCodedType; }
std::u16string CZovODXReserved::GetCodedValue() const { return m_codedValue; }
uint32_t CZovODXReserved::GetBitLength() const { return m_bitLength; }

void CZovODXReserved::setDiagCodedType(Zov::Pointer::CPtrOwn<CZovODXDiagCodedType> codedType) {
    m_diagCodedType = std::move(codedType);
    // A kept layout points at the coded type this one replaces.
    ForgetEngineCache();
}
void CZovODXReserved::setBitLength(uint32_t bitLength) {
    m_bitLength = bitLength;
    ForgetEngineCache();
}
void CZovODXReserved::setCodedValue(const CZovODXText& codedValue) {
    m_codedValue = codedValue;
    ForgetEngineCache();
}
