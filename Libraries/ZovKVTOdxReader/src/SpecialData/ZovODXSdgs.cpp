/*
 * Keeps a list of top-level groups, filled in two steps: addSdg collects them in m_pending, and
 * finalizeLoading puts them into m_sdgs. The getters and WriteObject use m_sdgs, so groups still
 * pending are neither counted nor saved.
 */
#include "ZovKVTOdxReader/ZovODXSdgs.h"

#include "ZovODXOwnedLists.h"

#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXSdgs)

CZovODXSdgs::CZovODXSdgs() = default;
CZovODXSdgs::~CZovODXSdgs() { m_pending.reset(); }

void CZovODXSdgs::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.WriteOwnedArray(m_sdgs);
    CZovODXBase::WriteObject(storage);
}

void CZovODXSdgs::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.ReadOwnedArraySingle(m_sdgs);
    CZovODXBase::ReadObject(storage);
}

uint32_t CZovODXSdgs::GetSdgCount() const { return ZovODXLists::Count(m_sdgs); }

Zov::Pointer::CPtrUse<CZovODXSdg> CZovODXSdgs::GetSdgByIndex(uint32_t index) const {
    return ZovODXLists::At<CZovODXSdg>(m_sdgs, index);
}

void CZovODXSdgs::addSdg(Zov::Pointer::CPtrOwn<CZovODXSdg> sdg) {
    if (!m_pending) m_pending = std::make_unique<GroupList>();
    m_pending->AddTail(sdg);
}

// Replaces the earlier groups instead of extending them. With nothing pending the result is an
// empty list, also when an earlier call had filled it.
void CZovODXSdgs::finalizeLoading() {
    m_sdgs.RemoveAll();
    if (!m_pending) return;
    ZovODXLists::Replace(m_sdgs, *m_pending);
    m_pending.reset();
}
