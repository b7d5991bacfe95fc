/*
 * Persists a field that ends at a termination value, kept as text, and refers to the data object
 * property for that value by number. The number comes from setDataObjectPropRef or from storage.
 * PostProcess then resolves it against the element table, and GetTerminationDop returns the
 * result. Storage holds this class's version and members first, then the CZovODXField part.
 */
#include "ZovKVTOdxReader/ZovODXDynamicEndmarkerField.h"

#include "ZovKVTOdxReader/ZovODXDataObjectProp.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXDynamicEndmarkerField)

CZovODXDynamicEndmarkerField::CZovODXDynamicEndmarkerField() = default;
CZovODXDynamicEndmarkerField::~CZovODXDynamicEndmarkerField() = default;

CZovODXDynamicEndmarkerField& CZovODXDynamicEndmarkerField::operator=(const CZovODXDynamicEndmarkerField& other) {
    // A hand-written assignment does not copy the base by itself, so without this call the field's
    // own references and visibility would stay unchanged.
    CZovODXField::operator=(other);
    m_terminationValue = other.m_terminationValue;
    m_terminationDop = other.m_terminationDop;
    return *this;
}

void CZovODXDynamicEndmarkerField::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.WriteString(m_terminationValue);
    m_terminationDop.Write(odx);
    CZovODXField::WriteObject(storage);
}

void CZovODXDynamicEndmarkerField::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.ReadString(m_terminationValue);
    // Must stay between the text and the base part, where WriteObject put it.
    m_terminationDop.Read(odx);
    CZovODXField::ReadObject(storage);
}

std::u16string CZovODXDynamicEndmarkerField::GetTerminationValue() const { return m_terminationValue; }

Zov::Pointer::CPtrUse<CZovODXDataObjectProp> CZovODXDynamicEndmarkerField::GetTerminationDop() const {
    return m_terminationDop.Get();
}

void CZovODXDynamicEndmarkerField::PostProcess(const CZovODXElementTable& elements, uint32_t& failure) {
    // The base resolves the basic structure and environment data references; this class adds only
    // its own.
    CZovODXField::PostProcess(elements, failure);
    m_terminationDop.Resolve(elements, this);
}

void CZovODXDynamicEndmarkerField::setDataObjectPropRef(uint32_t numericId) { m_terminationDop.SetId(numericId); }
uint32_t CZovODXDynamicEndmarkerField::GetTerminationDopId() const { return m_terminationDop.GetId(); }
