/*
 * Persists a field bounded by a minimum and a maximum number of items, adding these two limits to
 * what CZovODXField holds. The limits are stored after this class's version and before the base
 * part, and are handed out as stored, with no check here that the minimum is below the maximum.
 */
#include "ZovKVTOdxReader/ZovODXEndOfPduField.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXEndOfPduField)

CZovODXEndOfPduField::CZovODXEndOfPduField() = default;
CZovODXEndOfPduField::~CZovODXEndOfPduField() = default;

CZovODXEndOfPduField& CZovODXEndOfPduField::operator=(const CZovODXEndOfPduField& other) {
    CZovODXField::operator=(other);
    m_minNumberOfItems = other.m_minNumberOfItems;
    m_maxNumberOfItems = other.m_maxNumberOfItems;
    return *this;
}

void CZovODXEndOfPduField::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.Write(m_minNumberOfItems);
    odx.Write(m_maxNumberOfItems);
    CZovODXField::WriteObject(storage);
}

void CZovODXEndOfPduField::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    // Minimum before maximum, as written; swapped reads would exchange the limits without any
    // error here.
    odx.Read(m_minNumberOfItems);
    odx.Read(m_maxNumberOfItems);
    CZovODXField::ReadObject(storage);
}

uint32_t CZovODXEndOfPduField::GetMinNumberOfItems() const { return m_minNumberOfItems; }
uint32_t CZovODXEndOfPduField::GetMaxNumberOfItems() const { return m_maxNumberOfItems; }
