/*
 * Supplies the shared storage layer beneath CZovODXSd and CZovODXSdg. It adds just a version
 * number before the CZovODXBase data, and that number must be read back or the reads after it
 * would be misaligned.
 */
#include "ZovKVTOdxReader/ZovODXSdBase.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"

CZovODXSdBase::CZovODXSdBase() = default;
CZovODXSdBase::CZovODXSdBase(const CZovODXSdBase& other) = default;
CZovODXSdBase& CZovODXSdBase::operator=(const CZovODXSdBase& other) = default;
CZovODXSdBase::~CZovODXSdBase() = default;

void CZovODXSdBase::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2::From(storage).WriteVersion(1);
    CZovODXBase::WriteObject(storage);
}

void CZovODXSdBase::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2::From(storage).ReadVersion();
    CZovODXBase::ReadObject(storage);
}
