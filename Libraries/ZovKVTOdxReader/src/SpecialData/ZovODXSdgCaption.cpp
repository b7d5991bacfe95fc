/*
 * Adds no stored fields to CZovODXElementId, just a version number of its own ahead of that
 * class's data.
 */
#include "ZovKVTOdxReader/ZovODXSdgCaption.h"

#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXSdgCaption)

CZovODXSdgCaption::CZovODXSdgCaption() = default;
CZovODXSdgCaption::~CZovODXSdgCaption() = default;

// Assigns the CZovODXElementId part alone, so a field added to this class would have to be copied
// here as well.
CZovODXSdgCaption& CZovODXSdgCaption::operator=(const CZovODXSdgCaption& other) {
    CZovODXElementId::operator=(other);
    return *this;
}

void CZovODXSdgCaption::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2::From(storage).WriteVersion(1);
    CZovODXElementId::WriteObject(storage);
}

void CZovODXSdgCaption::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2::From(storage).ReadVersion();
    CZovODXElementId::ReadObject(storage);
}
