/*
 * Persists a basic structure with a visibility flag added, stored as a single byte between this
 * class's version and the base part.
 */
#include "ZovKVTOdxReader/ZovODXStructure.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXStructure)

CZovODXStructure::CZovODXStructure() = default;
CZovODXStructure::~CZovODXStructure() = default;

void CZovODXStructure::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.Write(uint8_t(m_isVisible ? 1 : 0));
    CZovODXBasicStructure::WriteObject(storage);
}

void CZovODXStructure::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    // The flag is replaced only when the storage has a file; otherwise it keeps its value rather
    // than falling to the local 0.
    if (odx.GetFile()) {
        uint8_t isVisible = 0;
        odx.Read(isVisible);
        m_isVisible = isVisible != 0;
    }
    CZovODXBasicStructure::ReadObject(storage);
}

bool CZovODXStructure::GetIsVisible() const { return m_isVisible; }
