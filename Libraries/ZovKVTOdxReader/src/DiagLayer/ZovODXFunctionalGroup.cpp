/*
 * Saves and loads a functional group as a version number of its own followed by the diag layer
 * record, to which it adds no field.
 */
#include "ZovKVTOdxReader/ZovODXFunctionalGroup.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXFunctionalGroup)

CZovODXFunctionalGroup::CZovODXFunctionalGroup() = default;
CZovODXFunctionalGroup::~CZovODXFunctionalGroup() = default;

void CZovODXFunctionalGroup::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    // Without a file, neither the version nor the layer part is written.
    if (!odx.GetFile()) return;
    odx.WriteVersion(1);
    CZovODXDiagLayer::WriteObject(storage);
}

void CZovODXFunctionalGroup::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    if (!odx.GetFile()) return;
    odx.ReadVersion();
    CZovODXDiagLayer::ReadObject(storage);
}
