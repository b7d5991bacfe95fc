/*
 * Stands for the physical-to-internal side of a compu method and stores no data of its own beyond
 * a version number and the base part.
 */
#include "ZovKVTOdxReader/ZovODXCompuPhysToInternal.h"

#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXCompuPhysToInternal)

CZovODXCompuPhysToInternal::CZovODXCompuPhysToInternal() = default;
CZovODXCompuPhysToInternal::CZovODXCompuPhysToInternal(const CZovODXCompuPhysToInternal& other) = default;
CZovODXCompuPhysToInternal& CZovODXCompuPhysToInternal::operator=(const CZovODXCompuPhysToInternal& other) = default;
CZovODXCompuPhysToInternal::~CZovODXCompuPhysToInternal() = default;

void CZovODXCompuPhysToInternal::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2::From(storage).WriteVersion(1);
    CZovODXBase::WriteObject(storage);
}

void CZovODXCompuPhysToInternal::ReadObject(Zov::Storage::CStorage& storage) {
    // The version has to be consumed even though its value is not used, or the base would start
    // reading at the wrong place.
    CZovODXStorage2::From(storage).ReadVersion();
    CZovODXBase::ReadObject(storage);
}
