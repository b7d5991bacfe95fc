/*
 * Saves and loads a shared-data layer as a version number of its own followed by the whole diag
 * layer record, to which it adds no field.
 */
#include "ZovKVTOdxReader/ZovODXEcuSharedData.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXEcuSharedData)

CZovODXEcuSharedData::CZovODXEcuSharedData() = default;
CZovODXEcuSharedData::~CZovODXEcuSharedData() = default;

void CZovODXEcuSharedData::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    if (!odx.GetFile()) return;
    odx.WriteVersion(1);
    CZovODXDiagLayer::WriteObject(storage);
}

void CZovODXEcuSharedData::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    if (!odx.GetFile()) return;
    // The number is read to move past it; the layout read here does not depend on it.
    odx.ReadVersion();
    CZovODXDiagLayer::ReadObject(storage);
}
