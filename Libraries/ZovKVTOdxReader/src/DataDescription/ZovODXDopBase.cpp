/*
 * Forms the common base of the DOP classes, adding to the element ID part only a version number in
 * the record.
 */
#include "ZovKVTOdxReader/ZovODXDopBase.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"

CZovODXDopBase::CZovODXDopBase() = default;
CZovODXDopBase::~CZovODXDopBase() = default;

CZovODXDopBase& CZovODXDopBase::operator=(const CZovODXDopBase& other) {
    CZovODXElementId::operator=(other);
    return *this;
}

void CZovODXDopBase::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2::From(storage).WriteVersion(1);
    CZovODXElementId::WriteObject(storage);
}

void CZovODXDopBase::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2::From(storage).ReadVersion();
    CZovODXElementId::ReadObject(storage);
}

// The answer for DOPs without a physical type; CZovODXDataObjectProp and CZovODXDtcDop answer from
// theirs.
enumDataType CZovODXDopBase::fn_GetDiagCodedType() const { return DATATYPE_NONE; }
