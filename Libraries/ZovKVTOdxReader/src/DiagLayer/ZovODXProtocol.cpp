/*
 * Adds a comparam spec reference to the diag layer: an id that is stored, and a pointer that
 * PostProcess finds from it. The id is written before the layer part and must be read there too.
 */
#include "ZovKVTOdxReader/ZovODXProtocol.h"

#include "ZovKVTOdxReader/ZovODXComparamSpec.h"
#include "ZovKVTOdxReader/ZovODXResolveNumericRef.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXProtocol)

CZovODXProtocol::CZovODXProtocol() = default;
CZovODXProtocol::~CZovODXProtocol() = default;

void CZovODXProtocol::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    if (!odx.GetFile()) return;
    odx.WriteVersion(1);
    odx.Write(uint32_t(m_comparamSpec ? m_comparamSpec->getNumericId() : m_comparamSpecId));
    CZovODXDiagLayer::WriteObject(storage);
}

void CZovODXProtocol::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    if (!odx.GetFile()) return;
    odx.ReadVersion();
    m_comparamSpec = {};
    odx.Read(m_comparamSpecId);
    CZovODXDiagLayer::ReadObject(storage);
}

void CZovODXProtocol::PostProcess(const CZovODXElementTable& elements, uint32_t& failure) {
    // The layer part is resolved first. It alone receives failure; the spec lookup below does not
    // report through it.
    CZovODXDiagLayer::PostProcess(elements, failure);
    m_comparamSpec = ResolveNumericRef<CZovODXComparamSpec>(elements, m_comparamSpecId, this);
}

void CZovODXProtocol::setComparamSpecRef(uint32_t numericId) {
    m_comparamSpecId = numericId;
    m_comparamSpec = {};
}
