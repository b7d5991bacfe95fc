/*
 * Gives the value classes a common storage layer without fields of its own: a version followed by
 * the CZovODXBase data.
 */
#include "ZovKVTOdxReader/ZovODXVal.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"

CZovODXVal::CZovODXVal() = default;
CZovODXVal::CZovODXVal(const CZovODXVal& other) = default;
CZovODXVal& CZovODXVal::operator=(const CZovODXVal& other) = default;
CZovODXVal::~CZovODXVal() = default;

void CZovODXVal::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2::From(storage).WriteVersion(1);
    CZovODXBase::WriteObject(storage);
}

void CZovODXVal::ReadObject(Zov::Storage::CStorage& storage) {
    // The version has to be consumed even with no fields behind it, or the base class would start
    // reading at the wrong place.
    CZovODXStorage2::From(storage).ReadVersion();
    CZovODXBase::ReadObject(storage);
}
