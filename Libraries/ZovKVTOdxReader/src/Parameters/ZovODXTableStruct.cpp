/*
 * Describes a parameter tied to a table key parameter by reference. setTableKeyRef or ReadObject
 * gives the numeric id, and PostProcess resolves it against the element table so that GetTableKey
 * can hand out the object.
 */
#include "ZovKVTOdxReader/ZovODXTableStruct.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXTableStruct)

CZovODXTableStruct::CZovODXTableStruct() = default;
CZovODXTableStruct::~CZovODXTableStruct() = default;

CZovODXTableStruct& CZovODXTableStruct::operator=(const CZovODXTableStruct& other) {
    CZovODXPositionableParam::operator=(other);
    m_tableKey = other.m_tableKey;
    return *this;
}

void CZovODXTableStruct::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    // Base class data follows the reference, and ReadObject relies on that order.
    m_tableKey.Write(odx);
    CZovODXPositionableParam::WriteObject(storage);
}

void CZovODXTableStruct::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    m_tableKey.Read(odx);
    CZovODXPositionableParam::ReadObject(storage);
}

// The answer is fixed and does not look at the table key, so callers get DATATYPE_NONE even when
// the reference is resolved.
enumDataType CZovODXTableStruct::fn_GetDiagCodedType() const { return DATATYPE_NONE; }
Zov::Pointer::CPtrUse<CZovODXTableKey> CZovODXTableStruct::GetTableKey() const { return m_tableKey.Get(); }

void CZovODXTableStruct::PostProcess(const CZovODXElementTable& elements, uint32_t& /*failure*/) {
    m_tableKey.Resolve(elements, this);
}

void CZovODXTableStruct::setTableKeyRef(uint32_t numericId) { m_tableKey.SetId(numericId); }
