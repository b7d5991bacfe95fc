/*
 * Stores a positive response as its own version number in front of the common response record, to
 * which it adds no field. Both version numbers must be read before the response data.
 */
#include "ZovKVTOdxReader/ZovODXPosResponse.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXPosResponse)

CZovODXPosResponse::CZovODXPosResponse() = default;
CZovODXPosResponse::~CZovODXPosResponse() = default;

void CZovODXPosResponse::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2::From(storage).WriteVersion(1);
    CZovODXResponse::WriteObject(storage);
}

void CZovODXPosResponse::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2::From(storage).ReadVersion();
    CZovODXResponse::ReadObject(storage);
}
