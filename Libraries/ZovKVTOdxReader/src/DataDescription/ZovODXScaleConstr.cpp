/*
 * Joins a validity kind with an upper and a lower limit, which are CZovODXLimit objects held
 * through owning pointers. Storing writes the validity and then both limits as owned objects ahead
 * of the CZovODXBase data, and reading mirrors that.
 */
#include "ZovKVTOdxReader/ZovODXScaleConstr.h"

#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

#include <utility>

ZOV_ODX_REGISTER_STORABLE(CZovODXScaleConstr)

CZovODXScaleConstr::CZovODXScaleConstr() = default;
CZovODXScaleConstr::CZovODXScaleConstr(const CZovODXScaleConstr& other) = default;
CZovODXScaleConstr& CZovODXScaleConstr::operator=(const CZovODXScaleConstr& other) = default;
CZovODXScaleConstr::~CZovODXScaleConstr() = default;

void CZovODXScaleConstr::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.Write(m_validity);
    // The upper limit goes first. Both limits have the same type, so swapping the order on one
    // side alone would exchange them without any type error.
    odx.WriteOwned(m_upperLimit);
    odx.WriteOwned(m_lowerLimit);
    CZovODXBase::WriteObject(storage);
}

void CZovODXScaleConstr::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.Read(m_validity);
    odx.ReadOwned(m_upperLimit);
    odx.ReadOwned(m_lowerLimit);
    CZovODXBase::ReadObject(storage);
}

enumValidType CZovODXScaleConstr::GetValidity() const { return m_validity; }
// Callers get a CPtrUse, while the owning pointer stays in this object.
Zov::Pointer::CPtrUse<CZovODXLimit> CZovODXScaleConstr::GetUpperLimit() const { return m_upperLimit; }
Zov::Pointer::CPtrUse<CZovODXLimit> CZovODXScaleConstr::GetLowerLimit() const { return m_lowerLimit; }

// The pointer comes in by value and is moved on, which replaces the limit held before.
void CZovODXScaleConstr::setLowerLimit(Zov::Pointer::CPtrOwn<CZovODXLimit> limit) { m_lowerLimit = std::move(limit); }
void CZovODXScaleConstr::setUpperLimit(Zov::Pointer::CPtrOwn<CZovODXLimit> limit) { m_upperLimit = std::move(limit); }
void CZovODXScaleConstr::setValidity(enumValidType validity) { m_validity = validity; }
