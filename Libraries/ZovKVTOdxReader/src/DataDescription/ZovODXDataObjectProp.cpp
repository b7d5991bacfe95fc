/*
 * Describes a simple data object: it owns its physical type, internal constraint, coded type and
 * compu method, but merely refers to its unit. The unit is kept twice, as the numeric ID in
 * m_unitId and as the resolved pointer m_unit. ReadObject and setUnitRef set the ID and clear the
 * pointer, and PostProcess then looks the pointer up in the element table. Until that has run,
 * GetUnit returns null.
 */
#include "ZovKVTOdxReader/ZovODXDataObjectProp.h"

#include "ZovKVTOdxReader/ZovODXResolveNumericRef.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

#include <utility>

ZOV_ODX_REGISTER_STORABLE(CZovODXDataObjectProp)

CZovODXDataObjectProp::CZovODXDataObjectProp() = default;
CZovODXDataObjectProp::~CZovODXDataObjectProp() = default;

CZovODXDataObjectProp& CZovODXDataObjectProp::operator=(const CZovODXDataObjectProp& other) {
    CZovODXDopBase::operator=(other);
    m_physicalType = other.m_physicalType;
    m_internalConstr = other.m_internalConstr;
    m_diagCodedType = other.m_diagCodedType;
    m_compuMethod = other.m_compuMethod;
    // Pointer and ID are copied together, so the copy can be written or resolved again just like
    // the source.
    m_unit = other.m_unit;
    m_unitId = other.m_unitId;
    return *this;
}

void CZovODXDataObjectProp::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.WriteOwned(m_physicalType);
    odx.WriteOwned(m_internalConstr);
    odx.WriteOwned(m_diagCodedType);
    odx.WriteOwned(m_compuMethod);
    // A resolved unit's current ID wins over the stored one: with m_unitId 7 and a unit now
    // numbered 12, 12 is written.
    odx.Write(uint32_t(m_unit ? m_unit->getNumericId() : m_unitId));
    CZovODXDopBase::WriteObject(storage);
}

void CZovODXDataObjectProp::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.ReadOwned(m_physicalType);
    odx.ReadOwned(m_internalConstr);
    odx.ReadOwned(m_diagCodedType);
    odx.ReadOwned(m_compuMethod);
    if (odx.GetFile()) {
        odx.Read(m_unitId);
        // A pointer left from earlier would override the ID just read the next time the object is
        // written.
        m_unit = {};
    }
    CZovODXDopBase::ReadObject(storage);
}

// Answers with the base type of the physical type, not that of m_diagCodedType, and with
// DATATYPE_NONE if no physical type is set.
enumDataType CZovODXDataObjectProp::fn_GetDiagCodedType() const {
    return m_physicalType ? m_physicalType->GetBaseDataType() : DATATYPE_NONE;
}

Zov::Pointer::CPtrUse<CZovODXInternalConstr> CZovODXDataObjectProp::GetInternalConstr() const { return m_internalConstr; }
Zov::Pointer::CPtrUse<CZovODXDiagCodedType> CZovODXDataObjectProp::GetDiagCodedType() const { return m_diagCodedType; }
Zov::Pointer::CPtrUse<CZovODXCompuMethod> CZovODXDataObjectProp::GetCompuMethod() const { return m_compuMethod; }
Zov::Pointer::CPtrUse<CZovODXPhysicalType> CZovODXDataObjectProp::GetPhysicalType() const { return m_physicalType; }
Zov::Pointer::CPtrUse<CZovODXUnit> CZovODXDataObjectProp::GetUnit() const { return m_unit; }

void CZovODXDataObjectProp::PostProcess(const CZovODXElementTable& elements, uint32_t& /*failure*/) {
    m_unit = ResolveNumericRef<CZovODXUnit>(elements, m_unitId, this);
}

void CZovODXDataObjectProp::setPhysicalType(Zov::Pointer::CPtrOwn<CZovODXPhysicalType> physicalType) {
    m_physicalType = std::move(physicalType);
}
void CZovODXDataObjectProp::setDiagCodedType(Zov::Pointer::CPtrOwn<CZovODXDiagCodedType> codedType) {
    m_diagCodedType = std::move(codedType);
}
void CZovODXDataObjectProp::setCompuMethod(Zov::Pointer::CPtrOwn<CZovODXCompuMethod> compuMethod) {
    m_compuMethod = std::move(compuMethod);
}
void CZovODXDataObjectProp::setInternalConstr(Zov::Pointer::CPtrOwn<CZovODXInternalConstr> constraint) {
    m_internalConstr = std::move(constraint);
}
// Only records the reference; PostProcess must run before GetUnit can return the new unit.
void CZovODXDataObjectProp::setUnitRef(uint32_t numericId) {
    m_unitId = numericId;
    m_unit = {};
}
