/*
 * Represents a group whose children are single values or further groups, which makes it a tree.
 * Children collect in m_pending while loading and become visible to the getters once
 * finalizeLoading runs. Storage holds the finalized children, then the caption, then the base
 * part.
 */
#include "ZovKVTOdxReader/ZovODXSdg.h"

#include "ZovODXOwnedLists.h"

#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

#include <utility>

ZOV_ODX_REGISTER_STORABLE(CZovODXSdg)

using Zov::Pointer::CPtrOwn;

CZovODXSdg::CZovODXSdg() = default;
// Releases children that were added but never finalized, ahead of the other members.
CZovODXSdg::~CZovODXSdg() { m_pending.reset(); }

void CZovODXSdg::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.WriteOwnedArray(m_children);
    odx.WriteOwned(m_caption);
    CZovODXSdBase::WriteObject(storage);
}

void CZovODXSdg::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.ReadOwnedArraySingle(m_children);
    odx.ReadOwned(m_caption);
    CZovODXSdBase::ReadObject(storage);
}

uint32_t CZovODXSdg::GetSdBaseCount() const { return ZovODXLists::Count(m_children); }

Zov::Pointer::CPtrUse<CZovODXSdBase> CZovODXSdg::GetSdBaseByIndex(uint32_t index) const {
    return ZovODXLists::At<CZovODXSdBase>(m_children, index);
}

void CZovODXSdg::setSdgCaption(CPtrOwn<CZovODXSdgCaption> caption) { m_caption = std::move(caption); }

// Values and groups join the same list, so adding a value, a group and another value keeps them in
// that mixed order.
void CZovODXSdg::addSd(CPtrOwn<CZovODXSd> sd) { addChild(CPtrOwn<CZovODXSdBase>(sd)); }
void CZovODXSdg::addSdg(CPtrOwn<CZovODXSdg> sdg) { addChild(CPtrOwn<CZovODXSdBase>(sdg)); }

void CZovODXSdg::addChild(CPtrOwn<CZovODXSdBase> child) {
    if (!m_pending) m_pending = std::make_unique<ChildList>();
    m_pending->AddTail(child);
}

void CZovODXSdg::finalizeLoading() {
    // Done even when nothing is pending, so a second call without new children leaves the group
    // empty.
    m_children.RemoveAll();
    if (!m_pending) return;
    ZovODXLists::Replace(m_children, *m_pending);
    m_pending.reset();
}
