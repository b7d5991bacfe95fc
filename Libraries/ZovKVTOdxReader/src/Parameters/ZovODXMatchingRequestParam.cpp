/*
 * Implements a parameter described by a byte position in the request and a byte length instead of
 * a DOP or coded type. It has no reference of its own to resolve, and both numbers travel through
 * assignment and storage ahead of or after the positionable base.
 */
#include "ZovKVTOdxReader/ZovODXMatchingRequestParam.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXMatchingRequestParam)

CZovODXMatchingRequestParam::CZovODXMatchingRequestParam() = default;
CZovODXMatchingRequestParam::~CZovODXMatchingRequestParam() = default;

CZovODXMatchingRequestParam& CZovODXMatchingRequestParam::operator=(const CZovODXMatchingRequestParam& other) {
    CZovODXPositionableParam::operator=(other);
    m_byteLength = other.m_byteLength;
    m_requestBytePos = other.m_requestBytePos;
    return *this;
}

// Length first, then request position, then the base: ReadObject relies on this order.
void CZovODXMatchingRequestParam::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.Write(m_byteLength);
    odx.Write(m_requestBytePos);
    CZovODXPositionableParam::WriteObject(storage);
}

void CZovODXMatchingRequestParam::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.Read(m_byteLength);
    odx.Read(m_requestBytePos);
    CZovODXPositionableParam::ReadObject(storage);
}

// The type is fixed, so it needs no lookup and does not vary with m_byteLength.
enumDataType CZovODXMatchingRequestParam::fn_GetDiagCodedType() const { return DATATYPE_A_INT32; }
int32_t CZovODXMatchingRequestParam::GetRequestBytePos() const { return m_requestBytePos; }
