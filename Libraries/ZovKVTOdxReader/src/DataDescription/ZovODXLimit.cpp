/*
 * Keeps one limit value with its interval type and stores both through the ODX storage.
 * WriteObject puts a version, the value and the interval type ahead of the base class data, and
 * ReadObject takes them back in that same order, so the two must change together.
 */
#include "ZovKVTOdxReader/ZovODXLimit.h"

#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXLimit)

CZovODXLimit::CZovODXLimit() = default;
CZovODXLimit::CZovODXLimit(const CZovODXLimit& other) = default;
CZovODXLimit& CZovODXLimit::operator=(const CZovODXLimit& other) = default;
CZovODXLimit::~CZovODXLimit() = default;

void CZovODXLimit::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.Write(m_value);
    odx.Write(m_intervalType);
    CZovODXBase::WriteObject(storage);
}

void CZovODXLimit::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    // No field below depends on the version: a single layout is read.
    odx.ReadVersion();
    odx.Read(m_value);
    odx.Read(m_intervalType);
    CZovODXBase::ReadObject(storage);
}

double CZovODXLimit::GetLimit() const { return m_value; }
enumIntervalType CZovODXLimit::GetIntervalType() const { return m_intervalType; }
void CZovODXLimit::setLimit(double value) { m_value = value; }
void CZovODXLimit::setIntervalType(enumIntervalType intervalType) { m_intervalType = intervalType; }
