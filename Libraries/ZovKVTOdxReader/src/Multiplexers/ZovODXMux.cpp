/*
 * Stores a multiplexer: a byte position, a switch key, a default case and the list of its other
 * cases. The setters take over finished parts, the getters lend them out as use pointers, and
 * WriteObject and ReadObject carry the whole through storage together with the complex DOP base.
 * Selecting a case for a key value is left to the caller.
 */
#include "ZovKVTOdxReader/ZovODXMux.h"

#include "ZovODXOwnedLists.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

#include <utility>

using Zov::Pointer::CPtrOwn;
using Zov::Pointer::CPtrUse;

ZOV_ODX_REGISTER_STORABLE(CZovODXMux)

CZovODXMux::CZovODXMux() = default;
CZovODXMux::~CZovODXMux() = default;

void CZovODXMux::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.Write(m_bytePosition);
    odx.WriteOwned(m_switchKey);
    odx.WriteOwned(m_defaultCase);
    odx.WriteOwnedArray(m_cases);
    CZovODXComplexDop::WriteObject(storage);
}

void CZovODXMux::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.Read(m_bytePosition);
    odx.ReadOwned(m_switchKey);
    odx.ReadOwned(m_defaultCase);
    // Counterpart of WriteOwnedArray in WriteObject. The base class data follows directly in the
    // storage, so the array has to be consumed completely before the base reads.
    odx.ReadOwnedArraySingle(m_cases);
    CZovODXComplexDop::ReadObject(storage);
}

uint32_t CZovODXMux::GetBytePosition() const { return m_bytePosition; }
CPtrUse<CZovODXSwitchKey> CZovODXMux::GetSwitchKey() const { return m_switchKey; }
// Kept apart from m_cases, so the default case is not part of the count or the index range: three
// cases and a default give a GetCaseCount of 3.
CPtrUse<CZovODXCase> CZovODXMux::GetDefaultCase() const { return m_defaultCase; }
uint32_t CZovODXMux::GetCaseCount() const { return ZovODXLists::Count(m_cases); }
CPtrUse<CZovODXCase> CZovODXMux::GetCaseByIndex(uint32_t index) const { return ZovODXLists::At<CZovODXCase>(m_cases, index); }

void CZovODXMux::setBytePosition(uint32_t bytePosition) { m_bytePosition = bytePosition; }
void CZovODXMux::setSwitchKey(CPtrOwn<CZovODXSwitchKey> switchKey) { m_switchKey = std::move(switchKey); }
void CZovODXMux::setDefaultCase(CPtrOwn<CZovODXCase> defaultCase) { m_defaultCase = std::move(defaultCase); }
void CZovODXMux::setCases(const CaseList& cases) { ZovODXLists::Replace(m_cases, cases); }
