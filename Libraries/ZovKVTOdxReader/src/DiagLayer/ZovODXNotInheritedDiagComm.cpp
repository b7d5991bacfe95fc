/*
 * Names one diag comm that a layer does not take over from a parent.
 * CZovODXParentRef::setNotInheritedDiagComms copies the short name as a key into its own table,
 * and that table is what the inheritance step asks.
 */
#include "ZovKVTOdxReader/ZovODXNotInheritedDiagComm.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXNotInheritedDiagComm)

CZovODXNotInheritedDiagComm::CZovODXNotInheritedDiagComm() = default;
CZovODXNotInheritedDiagComm::~CZovODXNotInheritedDiagComm() = default;

void CZovODXNotInheritedDiagComm::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.WriteString(m_diagCommSnref);
    CZovODXBase::WriteObject(storage);
}

void CZovODXNotInheritedDiagComm::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    if (!odx.GetFile()) return;
    odx.ReadVersion();
    // The name stands before the base data, as WriteObject puts it.
    odx.ReadString(m_diagCommSnref);
    CZovODXBase::ReadObject(storage);
}

void CZovODXNotInheritedDiagComm::setDiagCommSnref(const CZovODXText& shortName) { m_diagCommSnref = shortName; }
