/*
 * Holds one case of a multiplexer: an upper limit, a lower limit and a reference to a structure.
 * The limits are handed over as objects, whereas setStructureRef records only a numeric id that
 * PostProcess later resolves against the element table.
 */
#include "ZovKVTOdxReader/ZovODXCase.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXStructure.h"

#include <utility>

using Zov::Pointer::CPtrOwn;
using Zov::Pointer::CPtrUse;

ZOV_ODX_REGISTER_STORABLE(CZovODXCase)

CZovODXCase::CZovODXCase() { setNumericId(NO_TABLE_ENTRY); }
CZovODXCase::~CZovODXCase() = default;

// The order is the storage format: upper limit before lower limit, then the structure reference,
// and the base class data last. ReadObject has to follow every change made here.
void CZovODXCase::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.WriteOwned(m_upperLimit);
    odx.WriteOwned(m_lowerLimit);
    m_structure.Write(odx);
    CZovODXElementId::WriteObject(storage);
}

void CZovODXCase::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.ReadOwned(m_upperLimit);
    odx.ReadOwned(m_lowerLimit);
    m_structure.Read(odx);
    CZovODXElementId::ReadObject(storage);
}

CPtrUse<CZovODXLimit> CZovODXCase::GetUpperLimit() const { return m_upperLimit; }
CPtrUse<CZovODXLimit> CZovODXCase::GetLowerLimit() const { return m_lowerLimit; }
CPtrUse<CZovODXStructure> CZovODXCase::GetStructure() const { return m_structure.Get(); }
uint32_t CZovODXCase::GetStructureId() const { return m_structure.GetId(); }

// finishDocument runs ResolveNumericId over all objects before the first PostProcess, so the
// structure may stand later in the document than the case that refers to it.
void CZovODXCase::PostProcess(const CZovODXElementTable& elements, uint32_t& /*failure*/) {
    m_structure.Resolve(elements, this);
}

void CZovODXCase::setLowerLimit(CPtrOwn<CZovODXLimit> limit) { m_lowerLimit = std::move(limit); }
void CZovODXCase::setUpperLimit(CPtrOwn<CZovODXLimit> limit) { m_upperLimit = std::move(limit); }
void CZovODXCase::setStructureRef(uint32_t numericId) { m_structure.SetId(numericId); }
