/*
 * Stores a global negative response as its own version number in front of the common response
 * record. That record begins with a version again, so two numbers stand in a row and both must be
 * read.
 */
#include "ZovKVTOdxReader/ZovODXGlobalNegResponse.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXGlobalNegResponse)

CZovODXGlobalNegResponse::CZovODXGlobalNegResponse() = default;
CZovODXGlobalNegResponse::~CZovODXGlobalNegResponse() = default;

void CZovODXGlobalNegResponse::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2::From(storage).WriteVersion(1);
    CZovODXResponse::WriteObject(storage);
}

void CZovODXGlobalNegResponse::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2::From(storage).ReadVersion();
    CZovODXResponse::ReadObject(storage);
}
