/*
 * Stores a negative response as its own version number in front of the common response record. A
 * service lists these itself, while the global ones reach it through its layer.
 */
#include "ZovKVTOdxReader/ZovODXNegResponse.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXNegResponse)

CZovODXNegResponse::CZovODXNegResponse() = default;
CZovODXNegResponse::~CZovODXNegResponse() = default;

void CZovODXNegResponse::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2::From(storage).WriteVersion(1);
    CZovODXResponse::WriteObject(storage);
}

void CZovODXNegResponse::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2::From(storage).ReadVersion();
    CZovODXResponse::ReadObject(storage);
}
