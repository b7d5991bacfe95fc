/*
 * Keeps a reference to an imported layer in two forms: a numeric id that can be stored, and a
 * pointer that PostProcess looks up from it. Reading or setting an id empties the pointer until
 * PostProcess runs.
 */
#include "ZovKVTOdxReader/ZovODXImportRef.h"

#include "ZovKVTOdxReader/ZovODXDiagLayer.h"
#include "ZovKVTOdxReader/ZovODXResolveNumericRef.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXImportRef)

CZovODXImportRef::CZovODXImportRef() = default;
CZovODXImportRef::~CZovODXImportRef() = default;

void CZovODXImportRef::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    // A resolved target supplies the id; before that the kept one is used, so setImportRef(7)
    // followed by a write puts out 7.
    odx.Write(uint32_t(m_import ? m_import->getNumericId() : m_importId));
    CZovODXBase::WriteObject(storage);
}

void CZovODXImportRef::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    if (!odx.GetFile()) return;
    odx.ReadVersion();
    odx.Read(m_importId);
    m_import = {};
    CZovODXBase::ReadObject(storage);
}

void CZovODXImportRef::PostProcess(const CZovODXElementTable& elements, uint32_t& /*failure*/) {
    m_import = ResolveNumericRef<CZovODXDiagLayer>(elements, m_importId, this);
}

void CZovODXImportRef::setImportRef(uint32_t numericId) {
    m_importId = numericId;
    m_import = {};
}
