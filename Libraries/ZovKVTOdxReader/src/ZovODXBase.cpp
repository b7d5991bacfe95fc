/*
 * Stores and reads back a version and nothing else, so derived classes save their own members
 * themselves.
 */
#include "ZovKVTOdxReader/ZovODXBase.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"

CZovODXBase::~CZovODXBase() = default;

void CZovODXBase::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2::From(storage).WriteVersion(1);
}

void CZovODXBase::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2::From(storage).ReadVersion();
}
