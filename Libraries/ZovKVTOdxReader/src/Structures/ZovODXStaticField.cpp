/*
 * Persists a field with a fixed number of items, each of a given byte size, on top of what
 * CZovODXField holds. Both numbers are stored after the version and before the base part, and the
 * class leaves resolving references to its base.
 */
#include "ZovKVTOdxReader/ZovODXStaticField.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXStaticField)

CZovODXStaticField::CZovODXStaticField() = default;
CZovODXStaticField::~CZovODXStaticField() = default;

void CZovODXStaticField::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.Write(m_fixedNumberOfItems);
    odx.Write(m_itemByteSize);
    CZovODXField::WriteObject(storage);
}

void CZovODXStaticField::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    // Item count before item size, as in WriteObject.
    odx.Read(m_fixedNumberOfItems);
    odx.Read(m_itemByteSize);
    CZovODXField::ReadObject(storage);
}

uint32_t CZovODXStaticField::GetFixedNumberOfItems() const { return m_fixedNumberOfItems; }
uint32_t CZovODXStaticField::GetItemByteSize() const { return m_itemByteSize; }
