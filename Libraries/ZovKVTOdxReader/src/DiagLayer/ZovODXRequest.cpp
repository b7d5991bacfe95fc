/*
 * Stores a request as three parts in a row: a version number, the element id data and the
 * parameter container.
 */
#include "ZovKVTOdxReader/ZovODXRequest.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXRequest)

CZovODXRequest::CZovODXRequest() = default;
CZovODXRequest::~CZovODXRequest() = default;

void CZovODXRequest::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    CZovODXElementId::WriteObject(storage);
    CZovODXParamContainer::WriteObject(storage);
}

void CZovODXRequest::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    // The two bases must be read in the order they were written, id first, then parameters.
    CZovODXElementId::ReadObject(storage);
    CZovODXParamContainer::ReadObject(storage);
}
