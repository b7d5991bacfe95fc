/*
 * Writes and reads the record shared by the positive, negative and global negative responses: a
 * version number, the element id data, then the parameters. Those classes put their own version in
 * front and then call this one.
 */
#include "ZovKVTOdxReader/ZovODXResponse.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"

CZovODXResponse::CZovODXResponse() = default;
CZovODXResponse::~CZovODXResponse() = default;

void CZovODXResponse::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    CZovODXElementId::WriteObject(storage);
    CZovODXParamContainer::WriteObject(storage);
}

void CZovODXResponse::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    CZovODXElementId::ReadObject(storage);
    CZovODXParamContainer::ReadObject(storage);
}
