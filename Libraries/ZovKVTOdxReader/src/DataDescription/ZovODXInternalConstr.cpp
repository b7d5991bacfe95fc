/*
 * Holds the constraint on internal values: an overall lower and upper limit plus a list of scale
 * constraints that refine it. The object only owns and stores these parts; it neither tests a
 * value against them nor checks that the limits and scale constraints agree. A caller reads the
 * limits and walks the list by index up to GetScaleConstrCount.
 */
#include "ZovKVTOdxReader/ZovODXInternalConstr.h"

#include "ZovODXOwnedLists.h"

#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

#include <utility>

ZOV_ODX_REGISTER_STORABLE(CZovODXInternalConstr)

CZovODXInternalConstr::CZovODXInternalConstr() = default;
CZovODXInternalConstr::CZovODXInternalConstr(const CZovODXInternalConstr& other) = default;
CZovODXInternalConstr& CZovODXInternalConstr::operator=(const CZovODXInternalConstr& other) = default;
CZovODXInternalConstr::~CZovODXInternalConstr() = default;

void CZovODXInternalConstr::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    // Upper before lower, as in CZovODXCompuScale; the two limits have the same type, so only
    // their order in the record identifies them.
    odx.WriteOwned(m_upperLimit);
    odx.WriteOwned(m_lowerLimit);
    odx.WriteOwnedArray(m_scaleConstrs);
    CZovODXBase::WriteObject(storage);
}

void CZovODXInternalConstr::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.ReadOwned(m_upperLimit);
    odx.ReadOwned(m_lowerLimit);
    odx.ReadOwnedArraySingle(m_scaleConstrs);
    CZovODXBase::ReadObject(storage);
}

Zov::Pointer::CPtrUse<CZovODXLimit> CZovODXInternalConstr::GetUpperLimit() const { return m_upperLimit; }
uint32_t CZovODXInternalConstr::GetScaleConstrCount() const { return ZovODXLists::Count(m_scaleConstrs); }

Zov::Pointer::CPtrUse<CZovODXScaleConstr> CZovODXInternalConstr::GetScaleConstrByIndex(uint32_t index) const {
    return ZovODXLists::At<CZovODXScaleConstr>(m_scaleConstrs, index);
}

Zov::Pointer::CPtrUse<CZovODXLimit> CZovODXInternalConstr::GetLoweLimit() const { return m_lowerLimit; }

// A limit is replaced on its own, without being compared with the other one, so both can be set in
// either order.
void CZovODXInternalConstr::setLowerLimit(Zov::Pointer::CPtrOwn<CZovODXLimit> limit) { m_lowerLimit = std::move(limit); }
void CZovODXInternalConstr::setUpperLimit(Zov::Pointer::CPtrOwn<CZovODXLimit> limit) { m_upperLimit = std::move(limit); }
// Exchanges the complete list; the overall limits stay as they are.
void CZovODXInternalConstr::setScaleConstrs(const ScaleConstrList& constrs) {
    ZovODXLists::Replace(m_scaleConstrs, constrs);
}
